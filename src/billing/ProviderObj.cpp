/*
 * Gives a new provider one default rate and passes its stored fields through an archive, one after
 * another.
 */
#include "billing/ProviderObj.h"

#include "billing/Archive.h"

CProviderObj::CProviderObj() {
    m_rates.push_back(std::make_unique<CDailyBreakdownObj>());
}

void CProviderObj::Serialize(CArchive& archive) {
    // The order of these calls is the stored layout; changing it would misread existing files.
    archive.Exchange(m_graceHours);
    archive.Exchange(m_exceedHours);
    archive.Exchange(m_exceedRate);
    archive.Exchange(m_isNew);
    archive.Exchange(m_lastBilled);
    archive.Exchange(m_callElapsed);
    archive.Exchange(m_currentRate);
    archive.Exchange(m_callCost);
    archive.Exchange(m_cycleCost);
    archive.ExchangeList(m_rates);
    archive.ExchangeList(m_history);
    archive.Exchange(m_freeLeft);
    archive.Exchange(m_cycleTime);
    archive.ExchangeList(m_launchItems);
}
