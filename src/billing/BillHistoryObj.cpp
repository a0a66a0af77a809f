#include "billing/BillHistoryObj.h"

#include "billing/Archive.h"

void CBillHistoryObj::Serialize(CArchive& archive) {
    archive.Exchange(m_when, m_segmentTime, m_oldRate, m_kind, m_segmentCost, m_newRate,
                     m_callCost);
    archive.Exchange(m_entryName);
    archive.Exchange(m_description);
}
