#pragma once

#include "billing/ProviderObj.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <ctime>
#include <memory>

// Builds the calls the pricing tests run, in local time of the TZ in force.

// A local time; isdst -1 lets the system decide, 0 or 1 picks one pass of a repeated hour.
inline int32_t LocalTime(int year, int month, int day, int hour, int minute, int second,
                         int isdst = -1) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = isdst;
    return static_cast<int32_t>(std::mktime(&local));
}

inline void UseTimeZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

// Rates as "HH:MM-HH:MM rate [days]", separated by ";"; days are seven 0/1 flags, Monday
// first, all days when left out.
inline std::unique_ptr<CProviderObj> ProviderWithRates(const QString& rates) {
    auto provider = std::make_unique<CProviderObj>();
    provider->m_rates.clear();
    for (const QString& text : rates.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = text.simplified().split(QLatin1Char(' '));
        const QStringList span = parts.at(0).split(QLatin1Char('-'));
        auto rate = std::make_unique<CDailyBreakdownObj>();
        rate->m_fromHour = static_cast<uint16_t>(span.at(0).left(2).toUInt());
        rate->m_fromMinute = static_cast<uint16_t>(span.at(0).right(2).toUInt());
        rate->m_toHour = static_cast<uint16_t>(span.at(1).left(2).toUInt());
        rate->m_toMinute = static_cast<uint16_t>(span.at(1).right(2).toUInt());
        rate->m_rate = parts.at(1).toFloat();
        if (parts.size() > 2) {
            for (std::size_t day = 0; day < rate->m_days.size(); ++day)
                rate->m_days[day] = parts.at(2).at(static_cast<qsizetype>(day)) == QLatin1Char('1');
        }
        provider->m_rates.push_back(std::move(rate));
    }
    return provider;
}

// One call as the program makes it: the connection pane's update in every refresh, the last
// one at the hang-up time, then the hang-up's closing update.
class CallDriver {
public:
    CallDriver(CProviderObj& provider, int32_t connectTime,
               QString entryName = QStringLiteral("Home ISP"))
        : m_provider(provider), m_connectTime(connectTime), m_entryName(std::move(entryName)) {}

    void UpdateAt(int32_t now) {
        m_provider.m_now = now;
        m_provider.m_callElapsed = now - m_connectTime;
        m_provider.UpdateBilling(m_connectTime, m_entryName, BILLING_UPDATE,
                                 QStringLiteral("28800"));
    }
    // Updates from the connect on, refresh seconds apart, and at until itself.
    void RunUntil(int32_t until, int refresh) {
        for (int32_t now = m_connectTime; now < until; now += refresh)
            UpdateAt(now);
        UpdateAt(until);
    }
    void End(BillingEvent event) {
        m_provider.UpdateBilling(m_connectTime, m_entryName, event, QString());
    }

private:
    CProviderObj& m_provider;
    int32_t m_connectTime;
    QString m_entryName;
};

inline QList<int> HistoryKinds(const CProviderObj& provider) {
    QList<int> kinds;
    for (const auto& record : provider.m_history)
        kinds.append(record.m_kind);
    return kinds;
}

// Money as the program rounds it for display.
inline QString Cents(float value) {
    return QString::asprintf("%.2f", static_cast<double>(value));
}
