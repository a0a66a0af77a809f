/*
 * Exchanges a rate's fields with an archive; the call order is the stored layout, so keep it.
 */
#include "billing/DailyBreakdownObj.h"

#include "billing/Archive.h"

void CDailyBreakdownObj::Serialize(CArchive& archive) {
    archive.Exchange(m_fromHour);
    archive.Exchange(m_fromMinute);
    archive.Exchange(m_toHour);
    archive.Exchange(m_toMinute);
    archive.Exchange(m_rate);
    archive.Exchange(m_days);
}
