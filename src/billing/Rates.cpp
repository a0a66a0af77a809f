/*
 * Holds the arithmetic of billing: it splits a time into weekday and minute, finds where a piece
 * of constant price ends, and prices that piece. Nothing is kept between calls; times are seconds
 * since the epoch, read in the local time zone.
 */
#include "billing/Rates.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

constexpr int kLastMinuteOfDay = 23 * 60 + 59;

std::tm LocalTm(int32_t time) {
    const std::time_t when = time;
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

} // namespace

CLocalTime::CLocalTime(int32_t time) {
    const std::tm local = LocalTm(time);
    // The C library counts from Sunday = 0; this turns Sunday into 6 and Monday into 0.
    weekday = (local.tm_wday + 6) % 7;
    minuteOfDay = local.tm_hour * 60 + local.tm_min;
    minuteOfHour = local.tm_min;
    second = local.tm_sec;
}

int NextRateBoundary(const CRecordList<CDailyBreakdownObj>& rates, int weekday, int minute) {
    int boundary = kLastMinuteOfDay;
    for (const auto& rate : rates) {
        if (!rate->IsActiveOn(weekday))
            continue;
        if (rate->IsInForceAt(minute)) {
            // At minute 600, a rate in force until 720 and another starting at 660 give 660,
            // because the price changes there.
            boundary = std::min(boundary, rate->EndMinute());
        } else if (minute <= rate->StartMinute()) {
            boundary = std::min(boundary, rate->StartMinute());
        }
    }
    return boundary;
}

int32_t TimeOnSameDay(int32_t time, int minuteOfDay) {
    std::tm day = LocalTm(time);
    day.tm_hour = minuteOfDay / 60;
    day.tm_min = minuteOfDay % 60;
    day.tm_sec = 0;
    day.tm_isdst = -1; // the system decides daylight saving
    return static_cast<int32_t>(std::mktime(&day));
}

CPiecePrice ScheduledPrice(const CRecordList<CDailyBreakdownObj>& rates, int weekday, int minute,
                           int32_t seconds) {
    CPiecePrice price;
    for (const auto& rate : rates) {
        if (rate->IsActiveOn(weekday) && rate->IsInForceAt(minute)) {
            price.rate += rate->m_rate;
            // Rates of 0.03 and 0.02 over 120 seconds give a rate of 0.05 and a charge of 0.10.
            price.charge += rate->m_rate * kPerSecond * static_cast<float>(seconds);
        }
    }
    return price;
}

CPiecePrice FlatPrice(float rate, int32_t seconds) {
    return {rate, rate * kPerSecond * static_cast<float>(seconds)};
}

int32_t HoursToSpan(float hours) {
    // A seven-digit field holds more hours than a span can; keep the largest whole-minute span.
    constexpr int32_t kMostMinutes = std::numeric_limits<int32_t>::max() / 60;
    const float minutes = std::trunc(hours * 60.0f);
    // Written as a negation so that NaN also gives 0.
    if (!(minutes > 0.0f))
        return 0;
    // Tested before the multiplication, which would overflow for larger values. 1.51 hours are
    // 90.6 minutes, cut to 90, hence 5400 seconds.
    if (minutes >= static_cast<float>(kMostMinutes))
        return kMostMinutes * 60;
    return static_cast<int32_t>(minutes) * 60;
}
