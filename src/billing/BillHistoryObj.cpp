#include "billing/BillHistoryObj.h"

#include "billing/Archive.h"

void CBillHistoryObj::Serialize(CArchive& archive) {
    archive.Exchange(m_when);
    archive.Exchange(m_segmentTime);
    archive.Exchange(m_oldRate);
    archive.Exchange(m_kind);
    archive.Exchange(m_segmentCost);
    archive.Exchange(m_newRate);
    archive.Exchange(m_callCost);
    archive.Exchange(m_entryName);
    archive.Exchange(m_description);
}
