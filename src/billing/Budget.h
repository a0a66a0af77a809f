#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class CProviderObj;

// A provider's spending limit per billing cycle, kept in the registry under the provider's
// key; the provider file does not carry it.
struct CBudget {
    static constexpr int DefaultWarnPercent = 80;

    float amount = 0.0f; // 0: no budget
    int warnPercent = DefaultWarnPercent;
    bool hangUp = false;

    bool IsSet() const { return amount > 0.0f; }
    float WarnAmount() const { return amount * static_cast<float>(warnPercent) / 100.0f; }
};

CBudget ReadBudget(const QString& providerName);
bool WriteBudget(const QString& providerName, const CBudget& budget);

// What a provider's billing looked like before an update.
struct CBillingBefore {
    explicit CBillingBefore(const CProviderObj& provider);

    float cycleCost;
};

// What one update of a call brought that the user should hear about.
struct CBudgetNotices {
    QStringList warnings;
    bool hangUp = false;
    QString hangUpLine; // the trace line that goes with the hang-up
};

// Watches one call: the budget's warning share and the budget itself as the cycle's cost
// passes them, and, once a minute ahead, a rise of the rate and the end of free time.
class CBudgetWatch {
public:
    static constexpr int32_t LeadSeconds = 60;

    // provider is as the update left it; connectTime is the call's.
    CBudgetNotices AfterUpdate(const CBillingBefore& before, const CProviderObj& provider,
                               int32_t connectTime, const CBudget& budget);

private:
    void WarnAhead(const CProviderObj& provider, int32_t connectTime, QStringList& warnings);

    int32_t m_warnedRiseAt = 0; // the start of the piece whose higher rate was announced
    bool m_warnedFreeEnd = false;
    int32_t m_connectTime = 0;
};
