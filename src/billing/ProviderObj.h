#pragma once

#include "billing/BillHistoryObj.h"
#include "billing/DailyBreakdownObj.h"
#include "billing/LaunchObj.h"
#include "billing/RecordList.h"
#include "common/RecordRoot.h"

#include <cstdint>

// One provider: its billing arrangement and state, and the three lists it owns.
class CProviderObj : public CRecordRoot {
public:
    static constexpr uint16_t Schema = 0;
    static constexpr int32_t DefaultExceedAfter = 99 * 24 * 60 * 60;

    // A provider read from a file starts bare: the file supplies every list.
    enum BareTag { Bare };

    // Complete: one default rate, empty history, no launch items.
    CProviderObj();
    explicit CProviderObj(BareTag) {}

    const char* GetRuntimeClass() const override { return "CProviderObj"; }
    uint16_t GetSchema() const override { return Schema; }
    void Serialize(CArchive& archive) override;

    float m_graceHours = 0.0f;
    float m_exceedHours = 9999.0f;
    float m_exceedRate = 0.0f;
    float m_currentRate = -1.0f; // -1: no rate in force yet
    float m_segmentCost = 0.0f;  // not stored
    float m_callCost = 0.0f;
    float m_cycleCost = 0.0f;
    uint8_t m_isNew = 0;
    int32_t m_now = 0; // not stored
    int32_t m_lastBilled = 0;
    int32_t m_callElapsed = 0;
    int32_t m_segmentTime = 0; // not stored
    int32_t m_freeLeft = 0;
    int32_t m_cycleTime = 0;
    int32_t m_exceedAfter = DefaultExceedAfter; // not stored
    CRecordList<CDailyBreakdownObj> m_rates;
    CRecordList<CBillHistoryObj> m_history; // oldest first
    CRecordList<CLaunchObj> m_launchItems;  // in launch order
};
