/*
 * Keeps a provider's budget in the registry and turns billing updates into warnings and a hang-up
 * request. AfterUpdate compares the cycle cost saved in a CBillingBefore with the cost
 * UpdateBilling left, so the snapshot must come before the update and AfterUpdate after it. It
 * then bills a copy one minute further to see a rate rise or the end of free time coming. The
 * watch remembers what it announced ahead until the connect time changes.
 */
#include "billing/Budget.h"

#include "billing/ProviderObj.h"
#include "billing/Usage.h"
#include "common/Format.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "platform/registry/IRegistry.h"
#include "platform/services/PlatformServices.h"

#include <algorithm>

namespace {

const QString kBudget = QStringLiteral("Budget");
const QString kWarnPercent = QStringLiteral("Budget warn percent");
const QString kHangUp = QStringLiteral("Budget hang up");

QString ProviderKey(const QString& providerName) {
    return LoadStr(IDS_PRODUCT_KEY) + QStringLiteral("\\Providers\\") + providerName;
}

// True only for the update that reaches the mark: with a mark of 8, going from 7.5 to 8 passes it,
// going on from 8 to 8.5 does not.
bool Passed(float before, float after, float mark) {
    return before < mark && mark <= after;
}

} // namespace

CBudget ReadBudget(const QString& providerName) {
    CBudget budget;
    if (providerName.isEmpty())
        return budget;
    platform::IRegistry& registry = *platform::services().registry;
    const QString key = ProviderKey(providerName);
    if (const auto value = registry.readValue(key, kBudget)) {
        bool ok = false;
        // Text that is no number, a negative amount and NaN all end as 0, which means no budget.
        const float amount = value->toString().toFloat(&ok);
        budget.amount = ok && amount > 0.0f ? amount : 0.0f;
    }
    // A missing value keeps the default; a stored 0 becomes 1 and 250 becomes 100.
    if (const auto value = registry.readValue(key, kWarnPercent); value && value->toDword())
        budget.warnPercent = static_cast<int>(std::clamp<uint32_t>(*value->toDword(), 1, 100));
    if (const auto value = registry.readValue(key, kHangUp); value && value->toDword())
        budget.hangUp = *value->toDword() != 0;
    return budget;
}

bool WriteBudget(const QString& providerName, const CBudget& budget) {
    if (providerName.isEmpty())
        return false;
    platform::IRegistry& registry = *platform::services().registry;
    const QString key = ProviderKey(providerName);
    // The first failed write skips the rest and makes the transaction's function return false.
    return registry.runInTransaction([&] {
        return registry.writeValue(key, kBudget,
                                   platform::RegValue::fromString(QString::asprintf(
                                       "%.2f", static_cast<double>(budget.amount)))) &&
               registry.writeValue(
                   key, kWarnPercent,
                   platform::RegValue::fromDword(static_cast<uint32_t>(budget.warnPercent))) &&
               registry.writeValue(key, kHangUp, platform::RegValue::fromDword(budget.hangUp));
    });
}

CBillingBefore::CBillingBefore(const CProviderObj& provider) : cycleCost(provider.m_cycleCost) {}

CBudgetNotices CBudgetWatch::AfterUpdate(const CBillingBefore& before, const CProviderObj& provider,
                                         int32_t connectTime, const CBudget& budget) {
    if (connectTime != m_connectTime) {
        m_connectTime = connectTime;
        m_warnedRiseAt = 0;
        m_warnedFreeEnd = false;
    }
    CBudgetNotices notices;
    if (budget.IsSet()) {
        const float cost = provider.m_cycleCost;
        // At 100 percent both marks coincide, so only the message below is given. One large charge
        // can pass both marks and bring both warnings.
        if (budget.warnPercent < 100 && Passed(before.cycleCost, cost, budget.WarnAmount()))
            notices.warnings.append(QStringLiteral("Budget warning: %1 of the budget of %2 spent")
                                        .arg(CurrencyText(cost), CurrencyText(budget.amount)));
        if (Passed(before.cycleCost, cost, budget.amount))
            notices.warnings.append(
                QStringLiteral("Budget of %1 reached").arg(CurrencyText(budget.amount)));
        // Tests the level, not the passing: a call that starts with the budget already spent is
        // also asked to hang up.
        if (budget.hangUp && cost >= budget.amount) {
            notices.hangUp = true;
            notices.hangUpLine = QStringLiteral("*** Disconnected: budget of %1 reached")
                                     .arg(CurrencyText(budget.amount));
        }
    }
    WarnAhead(provider, connectTime, notices.warnings);
    return notices;
}

// Prices the coming minute on a copy: the pricing code alone knows where the next boundary is.
void CBudgetWatch::WarnAhead(const CProviderObj& provider, int32_t connectTime,
                             QStringList& warnings) {
    // UpdateBilling sets the rate to -1 when a call ends, so there is nothing to look ahead from.
    if (provider.m_currentRate < 0.0f)
        return;
    const std::unique_ptr<CProviderObj> ahead = BillingCopyOf(provider);
    ahead->m_now = provider.m_now + LeadSeconds;
    // The empty texts only reach history records of the copy, which is discarded on return.
    ahead->UpdateBilling(connectTime, QString(), BILLING_UPDATE, QString());
    // With 45 free seconds left the coming minute uses them up; with 90 left, 30 remain and
    // nothing is said.
    const bool freeEnds = provider.m_freeLeft > 0 && ahead->m_freeLeft == 0;
    if (freeEnds && !m_warnedFreeEnd) {
        m_warnedFreeEnd = true;
        warnings.append(QStringLiteral("Free time runs out in one minute"));
    }
    for (const auto& record : ahead->m_history) {
        if (record.m_kind != BILL_RATE_CHANGE || record.m_newRate <= record.m_oldRate)
            continue;
        // Updates within the same minute can foresee the same rise; its start time tells it from a
        // new one. It is noted even when the end of free time takes the place of its message, so
        // it is not announced later.
        if (record.m_when != m_warnedRiseAt) {
            m_warnedRiseAt = record.m_when;
            if (!freeEnds)
                warnings.append(QStringLiteral("Rate rises to %1/min in one minute")
                                    .arg(CurrencyText(record.m_newRate)));
        }
        break;
    }
}
