#include "billing/ProviderObj.h"
#include "billing/Rates.h"

#include <algorithm>
#include <cmath>
#include <limits>

void CProviderObj::UpdateBilling(int32_t connectTime, const QString& entryName, BillingEvent event,
                                 const QString& speedText) {
    if (connectTime == 0)
        return;
    // Day flags are those of the update's day, even for a piece before midnight.
    const int weekday = CLocalTime(m_now).weekday;
    for (;;) {
        if (m_lastBilled >= m_now && event == BILLING_UPDATE)
            return;
        if (m_lastBilled < connectTime)
            RecordConnect(connectTime, entryName, speedText);

        const int32_t start = m_lastBilled;
        const int minute = CLocalTime(start).minuteOfDay;
        const int32_t step = PieceLength(start, weekday);
        const CPiecePrice price = PricePiece(weekday, minute, step);
        m_lastBilled += step;
        if (m_currentRate == -1.0f)
            m_currentRate = price.rate;

        if (event != BILLING_UPDATE) {
            AddPiece(price.charge, step);
            CBillHistoryObj& end = AppendHistory(
                event == BILLING_DROP ? BILL_DROPPED : BILL_DISCONNECT, m_lastBilled, entryName);
            end.m_oldRate = m_currentRate;
            end.m_segmentCost = m_segmentCost;
            end.m_segmentTime = m_segmentTime;
            end.m_newRate = price.rate;
            end.m_callCost = m_callCost;
            m_currentRate = -1.0f;
            m_segmentCost = 0.0f;
            m_segmentTime = 0;
            return;
        }
        if (m_currentRate != price.rate) {
            CBillHistoryObj& change = AppendHistory(BILL_RATE_CHANGE, start, entryName);
            change.m_oldRate = m_currentRate;
            change.m_segmentCost = m_segmentCost;
            change.m_segmentTime = m_segmentTime;
            change.m_newRate = price.rate;
            m_currentRate = price.rate;
            m_segmentCost = 0.0f;
            m_segmentTime = 0;
        }
        AddPiece(price.charge, step);
    }
}

void CProviderObj::RecordExitWhileConnected(const QString& entryName) {
    CBillHistoryObj& exit = AppendHistory(BILL_EXIT_WHILE_CONNECTED, m_lastBilled, entryName);
    exit.m_segmentTime = m_segmentTime;
    exit.m_oldRate = m_currentRate;
    exit.m_segmentCost = m_segmentCost;
}

CBillHistoryObj& CProviderObj::AppendHistory(BillEventKind kind, int32_t when,
                                             const QString& entryName) {
    CBillHistoryObj& record = m_history.emplace_back();
    record.m_kind = kind;
    record.m_when = when;
    record.m_entryName.Set(entryName);
    return record;
}

void CProviderObj::RecordConnect(int32_t connectTime, const QString& entryName,
                                 const QString& speedText) {
    AppendHistory(BILL_CONNECT, connectTime, entryName)
        .m_description.Set(QStringLiteral("Connect @ %1 bps").arg(speedText));
    m_callCost = 0.0f;
    m_lastBilled = connectTime;
}

// A piece runs to the next rate boundary, with the boundary's minute, and no further than
// m_now; one that crosses into m_now's minute stops where that minute begins.
int32_t CProviderObj::PieceLength(int32_t start, int weekday) const {
    const CLocalTime local(start);
    const int64_t minuteStart = static_cast<int64_t>(start) - local.second;
    const int boundaryMinute = NextRateBoundary(m_rates, weekday, local.minuteOfDay);
    // When the clocks go back the system may place the boundary in the first pass of the
    // repeated hour, before the piece even starts.
    const int64_t boundary = std::max<int64_t>(TimeOnSameDay(start, boundaryMinute), minuteStart);
    const int64_t limit = boundary - start + 60;
    // A clock that went back leaves nothing to price.
    int64_t step = std::clamp<int64_t>(static_cast<int64_t>(m_now) - start, 0, limit);
    const CLocalTime now(m_now);
    if (CLocalTime(static_cast<int32_t>(m_now - step)).minuteOfHour != now.minuteOfHour)
        step -= now.second;
    return static_cast<int32_t>(step);
}

CPiecePrice CProviderObj::PricePiece(int weekday, int minute, int32_t seconds) {
    // Free time is taken first; the piece that uses up the last of it is already charged.
    if (m_freeLeft > 0)
        m_freeLeft = seconds <= m_freeLeft ? m_freeLeft - seconds : 0;
    if (m_freeLeft > 0)
        return {};
    if (m_cycleTime < m_exceedAfter)
        return ScheduledPrice(m_rates, weekday, minute, seconds);
    return FlatPrice(m_exceedRate, seconds);
}

namespace {

// Running totals stop at their largest value instead of wrapping round to a negative one.
int32_t SaturatingAdd(int32_t total, int32_t seconds) {
    const int64_t sum = static_cast<int64_t>(total) + seconds;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

float SaturatingAdd(float total, float charge) {
    const float sum = total + charge;
    return std::isinf(sum) ? std::copysign(std::numeric_limits<float>::max(), sum) : sum;
}

} // namespace

void CProviderObj::AddPiece(float charge, int32_t seconds) {
    m_segmentCost = SaturatingAdd(m_segmentCost, charge);
    m_segmentTime = SaturatingAdd(m_segmentTime, seconds);
    m_callCost = SaturatingAdd(m_callCost, charge);
    m_cycleCost = SaturatingAdd(m_cycleCost, charge);
    m_cycleTime = SaturatingAdd(m_cycleTime, seconds);
}
