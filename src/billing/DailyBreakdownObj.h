#pragma once

#include "common/RecordRoot.h"

#include <array>
#include <cstddef>
#include <cstdint>

// One daily billing rate: a span of the day, the weekdays it applies to, a rate per minute.
class CDailyBreakdownObj : public CRecordRoot {
public:
    static constexpr uint16_t Schema = 0;

    const char* GetRuntimeClass() const override { return "CDailyBreakdownObj"; }
    uint16_t GetSchema() const override { return Schema; }
    void Serialize(CArchive& archive) override;

    // Minutes of the day; both ends belong to the span.
    int StartMinute() const { return m_fromHour * 60 + m_fromMinute; }
    int EndMinute() const { return m_toHour * 60 + m_toMinute; }
    // weekday 0 is Monday, the order of the day flags.
    bool IsActiveOn(int weekday) const { return m_days.at(static_cast<std::size_t>(weekday)) != 0; }
    bool IsInForceAt(int minute) const { return StartMinute() <= minute && minute <= EndMinute(); }

    uint16_t m_fromHour = 0;
    uint16_t m_fromMinute = 0;
    uint16_t m_toHour = 23;
    uint16_t m_toMinute = 59;                           // included in the span
    std::array<uint8_t, 7> m_days{1, 1, 1, 1, 1, 1, 1}; // Monday first
    float m_rate = 0.0f;
};
