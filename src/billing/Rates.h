#pragma once

#include "billing/DailyBreakdownObj.h"
#include "billing/RecordList.h"

#include <cstdint>

// Rates are per minute and charged per second; the factor is a float like every total.
inline constexpr float kPerSecond = 1.0f / 60.0f;

struct CPiecePrice {
    float rate = 0.0f;   // per minute
    float charge = 0.0f; // for the whole piece
};

// Local time of the TZ in force, from the C library.
struct CLocalTime {
    explicit CLocalTime(int32_t time);

    int weekday = 0; // Monday = 0
    int minuteOfDay = 0;
    int minuteOfHour = 0;
    int second = 0;
};

// The minute of the day at which the piece starting at minute ends: the earliest end of a
// rate in force or start of a rate later today, 23:59 at the latest. Only rates active on
// weekday count.
int NextRateBoundary(const CRecordList<CDailyBreakdownObj>& rates, int weekday, int minute);

// The time of minuteOfDay, second 0, on the local calendar day of time.
int32_t TimeOnSameDay(int32_t time, int minuteOfDay);

// Every rate active on weekday and in force at minute adds to the price.
CPiecePrice ScheduledPrice(const CRecordList<CDailyBreakdownObj>& rates, int weekday, int minute,
                           int32_t seconds);
CPiecePrice FlatPrice(float rate, int32_t seconds);

// Hours as typed by the user to a span of whole minutes, the fraction of a minute dropped.
int32_t HoursToSpan(float hours);
