#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// A span of seconds as "%D %H:%M:%S": days, then two-digit hours, minutes, seconds.
// A negative span reads as its magnitude with a leading "-".
QString FormatSpan(int32_t seconds);

// Money as "%.2f" passed through the user's locale currency format, at most 29 characters.
QString CurrencyText(float value);

// The order of a sorted list of names: ignoring case, exact order on ties.
bool NameSortsBefore(const QString& a, const QString& b);

// A time (seconds since 1970) in the local time of the TZ in force, formatted by strftime.
QString FormatLocalTime(int32_t time, const char* strftimeFormat);

// Stores text as UTF-8 in a fixed buffer of capacity bytes: cut to capacity - 1 bytes
// without splitting a character, always terminated.
void StoreText(char* buffer, std::size_t capacity, const QString& text);

template <std::size_t N> void StoreText(char (&buffer)[N], const QString& text) {
    StoreText(buffer, N, text);
}

// The text of a fixed buffer, read no further than its capacity.
QString BufferText(const char* buffer, std::size_t capacity);

template <std::size_t N> QString BufferText(const char (&buffer)[N]) {
    return BufferText(buffer, N);
}
