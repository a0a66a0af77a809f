/*
 * Converts between numbers or day flags and the text of billing fields.
 */
#include "billing/FieldText.h"

#include <QByteArray>
#include <QStringList>
#include <charconv>
#include <cmath>

double ReadDecimal(const QString& text) {
    // from_chars keeps to ".", whatever decimal point the user's locale has.
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars does not accept a leading plus sign.
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const std::from_chars_result read =
        std::from_chars(first, last, value, std::chars_format::fixed);
    // Reading stops at the first character that does not fit, so "1.5x" gives 1.5 and "1e3" gives
    // 1; text without a number, "inf" and "nan" give 0.
    return read.ec == std::errc() && std::isfinite(value) ? value : 0.0;
}

QString TimeText(int hour, int minute) {
    return QString::asprintf("%02d:%02d", hour, minute);
}

QString RateText(float rate) {
    return QString::asprintf("%5.3f", static_cast<double>(rate));
}

QString HoursText(float hours) {
    // Pads to seven characters: 1.5 becomes three spaces and "1.50".
    return QString::asprintf("%7.2f", static_cast<double>(hours));
}

// Monday comes first: flags set for days 0 and 2 give "M,W", and no flags an empty text.
QString DaysText(const std::array<uint8_t, 7>& days) {
    static const std::array<const char*, 7> names{"M", "T", "W", "TH", "F", "SA", "SU"};
    QStringList active;
    for (std::size_t day = 0; day < days.size(); ++day)
        if (days.at(day) != 0)
            active << QLatin1String(names.at(day));
    return active.join(QLatin1Char(','));
}
