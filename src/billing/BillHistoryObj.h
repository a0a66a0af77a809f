#pragma once

#include "billing/FixedText.h"
#include "common/RecordRoot.h"

#include <cstdint>

// Kinds of billing events.
enum BillEventKind : uint8_t {
    BILL_CONNECT = 0,
    BILL_RATE_CHANGE = 1,
    BILL_DISCONNECT = 2,
    BILL_DROPPED = 3,
    BILL_EXIT_WHILE_CONNECTED = 5,
};

// One billing event of a provider's history.
class CBillHistoryObj final : public CRecordRoot {
public:
    static constexpr uint16_t Schema = 0;
    static constexpr const char* ClassName = "CBillHistoryObj";

    // Every field has its initialiser. Provided, so that a record made in a list is not
    // cleared whole first: a long history makes them by the thousand.
    CBillHistoryObj() {}

    const char* GetRuntimeClass() const override { return ClassName; }
    uint16_t GetSchema() const override { return Schema; }
    void Serialize(CArchive& archive) override;
    // The fields in file order, for the archive and for its readers of records in place.
    template <class Archive> void ExchangeFields(Archive& archive) {
        archive.Exchange(m_when, m_segmentTime, m_oldRate, m_kind, m_segmentCost, m_newRate,
                         m_callCost);
        archive.Exchange(m_entryName);
        archive.Exchange(m_description);
    }

    int32_t m_when = 0;
    int32_t m_segmentTime = 0;
    float m_oldRate = 0.0f;
    float m_newRate = 0.0f;
    float m_segmentCost = 0.0f;
    float m_callCost = 0.0f;
    uint8_t m_kind = BILL_CONNECT;
    CFixedText<101> m_entryName;
    CFixedText<40> m_description;
};
