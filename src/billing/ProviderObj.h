#pragma once

#include "billing/BillHistoryObj.h"
#include "billing/DailyBreakdownObj.h"
#include "billing/LaunchObj.h"
#include "billing/RecordList.h"
#include "common/RecordRoot.h"

#include <QString>
#include <cstdint>
#include <vector>

struct CPiecePrice;

// What ends an update of the call's billing.
enum BillingEvent : int {
    BILLING_UPDATE = 0,     // still connected
    BILLING_DISCONNECT = 1, // the call ended normally
    BILLING_DROP = 2,       // the line dropped
};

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

    // Prices the connected time from m_lastBilled up to m_now, which the caller sets, and
    // writes the call's events to the history. connectTime 0: no connection, nothing to do.
    // An ending event prices one last piece at most and closes the call.
    void UpdateBilling(int32_t connectTime, const QString& entryName, BillingEvent event,
                       const QString& speedText);
    // The program leaves while the call is still up: the call stays open, so the next
    // update after a restart goes on pricing it.
    void RecordExitWhileConnected(const QString& entryName);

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
    // Oldest first, held by value one after another: a long history is read without a heap
    // object per record. Appending may move the records, so no one keeps a record's address.
    std::vector<CBillHistoryObj> m_history;
    CRecordList<CLaunchObj> m_launchItems; // in launch order

private:
    CBillHistoryObj& AppendHistory(BillEventKind kind, int32_t when, const QString& entryName);
    void RecordConnect(int32_t connectTime, const QString& entryName, const QString& speedText);
    int32_t PieceLength(int32_t start, int weekday) const;
    CPiecePrice PricePiece(int weekday, int minute, int32_t seconds);
    void AddPiece(float charge, int32_t seconds);
};
