#pragma once

#include <QString>
#include <array>
#include <cstdint>

// Texts of the billing dialogs' fields and rate rows, and numbers read back from them.

// The decimal number a field starts with, as the C library reads one (leading blanks
// skipped, the rest after the number ignored); 0 when the text does not start with one.
double ReadDecimal(const QString& text);

// A time of day as "%02d:%02d".
QString TimeText(int hour, int minute);
// A rate per minute as "%5.3f".
QString RateText(float rate);
// Hours as "%7.2f".
QString HoursText(float hours);
// The active days, Monday first: "M", "T", "W", "TH", "F", "SA", "SU" joined by ",".
QString DaysText(const std::array<uint8_t, 7>& days);
