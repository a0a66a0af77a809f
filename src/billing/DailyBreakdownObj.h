#pragma once

#include "common/RecordRoot.h"

#include <array>
#include <cstdint>

// One daily billing rate: a span of the day, the weekdays it applies to, a rate per minute.
class CDailyBreakdownObj : public CRecordRoot {
public:
    static constexpr uint16_t Schema = 0;

    const char* GetRuntimeClass() const override { return "CDailyBreakdownObj"; }
    uint16_t GetSchema() const override { return Schema; }
    void Serialize(CArchive& archive) override;

    uint16_t m_fromHour = 0;
    uint16_t m_fromMinute = 0;
    uint16_t m_toHour = 23;
    uint16_t m_toMinute = 59;                           // included in the span
    std::array<uint8_t, 7> m_days{1, 1, 1, 1, 1, 1, 1}; // Monday first
    float m_rate = 0.0f;
};
