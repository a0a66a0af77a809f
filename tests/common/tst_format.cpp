/*
 * Checks the text made from time spans, times and amounts, and the pair StoreText() and
 * BufferText(), which write text into fixed char buffers as UTF-8 and read it back. Most tests
 * take their cases from a table in the matching _data function. Two results depend on state of the
 * whole process: local times on TZ, which the test sets itself, and amounts on the locale.
 */
#include "common/Format.h"
#include "tst_common.h"

#include <QTest>
#include <cstring>
#include <ctime>
#include <limits>

// The days are not padded, the other fields have two digits, and a minus sign stands once in front
// of everything, even when the days are 0.
void FormatTest::formatSpan_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "0 00:00:00";
    QTest::newRow("seconds") << 59 << "0 00:00:59";
    QTest::newRow("each field") << 3661 << "0 01:01:01";
    QTest::newRow("last second of a day") << 86399 << "0 23:59:59";
    QTest::newRow("one day") << 86400 << "1 00:00:00";
    QTest::newRow("days and time") << 12 * 86400 + 7 * 3600 + 5 * 60 + 9 << "12 07:05:09";
    QTest::newRow("largest") << std::numeric_limits<int32_t>::max() << "24855 03:14:07";
    QTest::newRow("negative") << -3661 << "-0 01:01:01";
    // The magnitude, 2147483648, does not fit in an int32_t, so the sign can't simply be flipped
    // in that type. It is one second more than the largest value, hence 14:08 after 14:07.
    QTest::newRow("smallest") << std::numeric_limits<int32_t>::min() << "-24855 03:14:08";
}

void FormatTest::formatSpan() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatSpan(seconds), text);
}

void FormatTest::formatLocalTime_data() {
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<int>("time");
    QTest::addColumn<QString>("text");
    const QByteArray newYork = "EST5EDT,M3.2.0,M11.1.0";
    QTest::newRow("epoch, UTC") << QByteArray("UTC0") << 0 << "1970-01-01 00:00:00";
    QTest::newRow("epoch, New York") << newYork << 0 << "1969-12-31 19:00:00";
    // 2021-07-01 12:00:00 UTC falls in daylight saving time.
    QTest::newRow("summer, New York") << newYork << 1625140800 << "2021-07-01 08:00:00";
    QTest::newRow("before 1970") << QByteArray("UTC0") << -86400 << "1969-12-31 00:00:00";
}

void FormatTest::formatLocalTime() {
    QFETCH(QByteArray, tz);
    QFETCH(int, time);
    QFETCH(QString, text);
    // A null array means that TZ was not set at all, which is restored by removing it rather than
    // by setting it to an empty value.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", tz);
    // The C library keeps the zone it has worked out, so tzset() has to follow each change of TZ.
    tzset();
    QCOMPARE(FormatLocalTime(time, "%Y-%m-%d %H:%M:%S"), text);
    if (previous.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", previous);
    }
    tzset();
}

// main() sets LC_ALL=en_US.UTF-8.
void FormatTest::currencyText_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0f << "$0.00";
    QTest::newRow("cents") << 1.5f << "$1.50";
    // The float nearest to 2.675 lies slightly below it, so two decimals give 2.67.
    QTest::newRow("rounded as printed") << 2.675f << "$2.67";
    QTest::newRow("grouping") << 1234567.0f << "$1,234,567.00";
    QTest::newRow("negative, as the locale writes it") << -3.5f << "($3.50)";
    // The full text would have 31 characters; the cut to 29 takes the two zeros and leaves the
    // point.
    QTest::newRow("cut to 29") << 1e20f << "$100,000,002,004,087,734,272.";
}

void FormatTest::currencyText() {
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(CurrencyText(value), text);
}

void FormatTest::storeTextCutsBetweenCharacters_data() {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("fits") << 5 << "abc" << QByteArray("abc");
    QTest::newRow("exactly capacity minus one") << 5 << "abcd" << QByteArray("abcd");
    QTest::newRow("cut") << 5 << "abcdef" << QByteArray("abcd");
    QTest::newRow("two-byte character at the cut") << 5 << "abc\u00e9" << QByteArray("abc");
    QTest::newRow("three-byte character fits") << 4 << "\u20ac" << QByteArray("\xe2\x82\xac");
    QTest::newRow("three-byte character too long") << 3 << "\u20acx" << QByteArray();
    QTest::newRow("four-byte character") << 6 << "a\U0001F600b" << QByteArray("a\xf0\x9f\x98\x80");
    QTest::newRow("empty") << 5 << "" << QByteArray();
    QTest::newRow("capacity one") << 1 << "abc" << QByteArray();
}

void FormatTest::storeTextCutsBetweenCharacters() {
    QFETCH(int, capacity);
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    char buffer[16];
    // The filling makes a missing terminator show up as trailing X characters.
    std::memset(buffer, 'X', sizeof buffer);
    StoreText(buffer, static_cast<std::size_t>(capacity), text);
    QCOMPARE(QByteArray(buffer), stored);
    QCOMPARE(BufferText(buffer, static_cast<std::size_t>(capacity)).toUtf8(), stored);
}

void FormatTest::storeTextStaysInsideCapacity() {
    char buffer[12];
    std::memset(buffer, 'X', sizeof buffer);
    StoreText(buffer, 8, QStringLiteral("a long text that does not fit"));
    QCOMPARE(QByteArray(buffer, 8), QByteArray("a long \0", 8));
    // The four bytes behind the given capacity must still hold the filling.
    QCOMPARE(QByteArray(buffer + 8, 4), QByteArray("XXXX"));

    char fixed[4];
    // Without a capacity argument the size of the array is used: three letters and the zero.
    StoreText(fixed, QStringLiteral("four"));
    QCOMPARE(QByteArray(fixed), QByteArray("fou"));
}

void FormatTest::bufferTextReadsNoFurtherThanCapacity() {
    // This array has no terminating zero, so only its size can stop the reading.
    const char full[4] = {'a', 'b', 'c', 'd'};
    QCOMPARE(BufferText(full), QStringLiteral("abcd"));
    const char terminated[6] = "ab";
    QCOMPARE(BufferText(terminated), QStringLiteral("ab"));
}
