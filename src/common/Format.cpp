/*
 * Turns times, spans and money into display text and moves text between QString and fixed char
 * buffers. StoreText and BufferText are a pair: one writes terminated UTF-8, the other reads it
 * back within the given capacity. The remaining functions work on their own.
 */
#include "common/Format.h"

#include "platform/text/Utf8Cut.h"

#include <QLocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
constexpr int kCurrencyTextMax = 29;
constexpr std::size_t kTimeTextSize = 256;
} // namespace

QString FormatSpan(int32_t seconds) {
    // Widened before the magnitude is taken, because -2147483648 has no positive int32_t
    // counterpart. 90061 seconds give "1 01:01:01".
    const int64_t magnitude = std::llabs(static_cast<int64_t>(seconds));
    const QString text = QString::asprintf(
        "%lld %02lld:%02lld:%02lld", static_cast<long long>(magnitude / 86400),
        static_cast<long long>(magnitude / 3600 % 24), static_cast<long long>(magnitude / 60 % 60),
        static_cast<long long>(magnitude % 60));
    return seconds < 0 ? QLatin1Char('-') + text : text;
}

QString CurrencyText(float value) {
    // asprintf formats in the C locale, so the text parses back whatever the user's locale.
    const QString plain = QString::asprintf("%.2f", static_cast<double>(value));
    return QLocale::system().toCurrencyString(plain.toDouble()).left(kCurrencyTextMax);
}

QString FormatLocalTime(int32_t time, const char* strftimeFormat) {
    const std::time_t when = time;
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return {};
    }
    char text[kTimeTextSize];
    // strftime returns 0 when the result does not fit, which gives an empty text.
    const std::size_t length = std::strftime(text, sizeof text, strftimeFormat, &local);
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(length));
}

void StoreText(char* buffer, std::size_t capacity, const QString& text) {
    // Without this check capacity - 1 would wrap round to a huge size.
    if (capacity == 0) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    const std::size_t length = platform::Utf8CutLength(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), capacity - 1);
    std::memcpy(buffer, bytes.constData(), length);
    buffer[length] = '\0';
}

QString BufferText(const char* buffer, std::size_t capacity) {
    return QString::fromUtf8(buffer, static_cast<qsizetype>(strnlen(buffer, capacity)));
}

bool NameSortsBefore(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    // The exact comparison keeps "Home" and "home" in a fixed order, so two names tie only when
    // identical.
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}
