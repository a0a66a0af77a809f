/*
 * Runs simulated calls against a provider's billing code and checks the history records, the
 * current rate and the call and cycle totals it leaves behind. A CallDriver sets the provider's
 * clock and calls UpdateBilling at chosen times; each update prices the time since m_lastBilled in
 * pieces, and a closing event writes the final record. No real time passes, so the refresh
 * interval is simply the distance between two updates. Times are local, so the zone has to be set
 * before a time is built. Some tests also send the provider through its file format to stand for a
 * restart.
 */
#include "BillingFixture.h"

#include "billing/ProviderFile.h"
#include "billing/Rates.h"

#include <QBuffer>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A Monday without any change of daylight saving in Berlin.
int32_t Monday(int hour, int minute, int second) {
    // Converted in the zone in force, which initTestCase and cleanup keep at Berlin outside the
    // daylight saving test.
    return LocalTime(2024, 3, 4, hour, minute, second);
}

// A number of a provider that its file holds, by the name the dialogs give it.
float& Number(CProviderObj& provider, const QString& name) {
    // Needs a provider with at least one rate, since front() of an empty list is undefined.
    if (name == QLatin1String("rate"))
        return provider.m_rates.front()->m_rate;
    if (name == QLatin1String("grace"))
        return provider.m_graceHours;
    if (name == QLatin1String("exceed hours"))
        return provider.m_exceedHours;
    if (name == QLatin1String("exceed rate"))
        return provider.m_exceedRate;
    // Any name not matched above ends here, so a misspelt one silently means the cycle cost.
    return provider.m_cycleCost;
}

const CBillHistoryObj& Last(const CProviderObj& provider) {
    // The history must hold a record; back() of an empty one is undefined. The reference is only
    // good until the history grows, so tests fetch it again after further updates.
    return provider.m_history.back();
}

// The provider as the next start reads it back from its file.
std::unique_ptr<CProviderObj> Restarted(CProviderObj& provider) {
    QBuffer file;
    // The bytes go in before the buffer is opened, because QBuffer ignores setData while it is
    // open.
    file.setData(StoreProvider(provider).bytes);
    file.open(QIODevice::ReadOnly);
    // The pointer may be null when reading fails, so callers check it before use.
    return ReadProvider(file).provider;
}

} // namespace

// Each slot builds its own provider, so only the time zone, which belongs to the whole process, is
// carried from one test to the next.
class TestBillingUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseTimeZone("Europe/Berlin"); }
    // Runs after every row. The daylight saving test leaves another zone behind, and later tables
    // build their times with Monday() before their test starts.
    void cleanup() { UseTimeZone("Europe/Berlin"); }

    void noConnectionDoesNothing();
    void defaultProviderCostsNothing();
    void connectRecord_data();
    void connectRecord();

    void rateChangesAtTheRateBoundary();
    void rateOfAMinute_data();
    void rateOfAMinute();
    void gapBetweenRatesWritesRateChanges();
    void pieceInTheLastGapMinuteIsPricedByItsStart();
    void dayFlagsAreThoseOfTheUpdatesDay_data();
    void dayFlagsAreThoseOfTheUpdatesDay();
    void daylightSavingChange_data();
    void daylightSavingChange();

    void freeTimeIsUsedFirst();
    void pieceLongerThanTheFreeTimeLeftIsPricedInFull();
    void exceededTimeSwitchesToTheFlatRate();
    void hoursToSpan_data();
    void hoursToSpan();

    void callEnds_data();
    void callEnds();
    void finalUpdatePricesOnePieceAtMost();
    void clockGoingBackPricesNothing();

    void exitWhileConnected_data();
    void exitWhileConnected();

    void nonFiniteNumbersOfAFileReadAsZero_data();
    void nonFiniteNumbersOfAFileReadAsZero();
    void runningTotalsStopAtTheirLargestValue();
};

void TestBillingUpdate::noConnectionDoesNothing() {
    CProviderObj provider;
    provider.m_now = Monday(10, 0, 0);
    provider.m_lastBilled = Monday(9, 0, 0);
    // A connect time of 0 means no connection: even with a closing event and an hour since the
    // last billing, nothing is recorded or counted.
    provider.UpdateBilling(0, QStringLiteral("Home ISP"), BILLING_DISCONNECT, QString());
    QVERIFY(provider.m_history.empty());
    QCOMPARE(provider.m_lastBilled, Monday(9, 0, 0));
    QCOMPARE(provider.m_cycleTime, 0);
}

void TestBillingUpdate::defaultProviderCostsNothing() {
    CProviderObj provider;
    const int32_t connect = Monday(10, 0, 0);
    CallDriver call(provider, connect);
    // The first update has no time to price and writes the connect record; the 600 after it add
    // one second each.
    call.RunUntil(Monday(10, 10, 0), 1);
    // End leaves the clock where the last update put it, so the closing update finds nothing new
    // to price and only writes the record.
    call.End(BILLING_DISCONNECT);

    QCOMPARE(HistoryKinds(provider), (QList<int>{BILL_CONNECT, BILL_DISCONNECT}));
    QCOMPARE(provider.m_history.front().m_when, connect);
    const CBillHistoryObj& end = Last(provider);
    QCOMPARE(end.m_when, Monday(10, 10, 0));
    QCOMPARE(end.m_segmentTime, 600);
    QCOMPARE(end.m_callCost, 0.0f);
    QCOMPARE(provider.m_callCost, 0.0f);
    QCOMPARE(provider.m_cycleCost, 0.0f);
    QCOMPARE(provider.m_cycleTime, 600);
    QCOMPARE(provider.m_lastBilled, Monday(10, 10, 0));
}

void TestBillingUpdate::connectRecord_data() {
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<QString>("storedEntry");
    QTest::addColumn<QString>("description");

    QTest::newRow("plain") << "Home ISP"
                           << "28800"
                           << "Home ISP"
                           << "Connect @ 28800 bps";
    // An empty speed leaves the fixed words around it, hence the two spaces.
    QTest::newRow("no speed") << "Home ISP"
                              << ""
                              << "Home ISP"
                              << "Connect @  bps";
    // The entry name keeps 100 characters. The description keeps 39: the 10 of "Connect @ " and 29
    // of the 50 digits.
    QTest::newRow("long texts are cut")
        << QString(120, QLatin1Char('e')) << QString(50, QLatin1Char('9'))
        << QString(100, QLatin1Char('e'))
        << QStringLiteral("Connect @ ") + QString(29, QLatin1Char('9'));
}

void TestBillingUpdate::connectRecord() {
    QFETCH(QString, entryName);
    QFETCH(QString, speedText);
    QFETCH(QString, storedEntry);
    QFETCH(QString, description);

    CProviderObj provider;
    provider.m_callCost = 4.5f; // the last call's cost stays until the next connect
    // The first update comes five seconds after the connect. The record takes the connect time,
    // while m_lastBilled moves on to the update.
    provider.m_now = Monday(10, 0, 5);
    provider.UpdateBilling(Monday(10, 0, 0), entryName, BILLING_UPDATE, speedText);

    QCOMPARE(HistoryKinds(provider), QList<int>{BILL_CONNECT});
    const CBillHistoryObj& connect = Last(provider);
    QCOMPARE(connect.m_when, Monday(10, 0, 0));
    QCOMPARE(connect.m_entryName.Text(), storedEntry);
    QCOMPARE(connect.m_description.Text(), description);
    QCOMPARE(connect.m_segmentTime, 0);
    QCOMPARE(connect.m_callCost, 0.0f);
    QCOMPARE(provider.m_callCost, 0.0f);
    QCOMPARE(provider.m_lastBilled, Monday(10, 0, 5));
}

void TestBillingUpdate::rateChangesAtTheRateBoundary() {
    auto provider = ProviderWithRates(QStringLiteral("08:00-17:59 0.10; 18:00-23:59 0.05"));
    CallDriver call(*provider, Monday(17, 58, 30));
    // The update at 18:00:00 prices the second that began at 17:59:59, so it still belongs to the
    // old rate.
    call.RunUntil(Monday(18, 0, 0), 1);
    QCOMPARE(HistoryKinds(*provider), QList<int>{BILL_CONNECT});

    // The change shows at the first update after the boundary.
    call.UpdateAt(Monday(18, 0, 1));
    QCOMPARE(HistoryKinds(*provider), (QList<int>{BILL_CONNECT, BILL_RATE_CHANGE}));
    const CBillHistoryObj& change = Last(*provider);
    // The change is dated at the start of the first piece with the new rate, not at the update
    // that noticed it.
    QCOMPARE(change.m_when, Monday(18, 0, 0));
    QCOMPARE(change.m_oldRate, 0.10f);
    QCOMPARE(change.m_newRate, 0.05f);
    // The record closes the old segment: 90 seconds at 0.10 a minute are 0.15. The call cost stays
    // 0 here, as only closing records carry it.
    QCOMPARE(change.m_segmentTime, 90);
    QCOMPARE(Cents(change.m_segmentCost), QStringLiteral("0.15"));
    QCOMPARE(change.m_callCost, 0.0f);

    // RunUntil starts over at the connect time. The repeated updates lie behind m_lastBilled and
    // price nothing, so only the seconds after 18:00:01 are added and the cycle time ends at 90 +
    // 60 = 150.
    call.RunUntil(Monday(18, 1, 0), 1);
    call.End(BILLING_DISCONNECT);
    QCOMPARE(HistoryKinds(*provider),
             (QList<int>{BILL_CONNECT, BILL_RATE_CHANGE, BILL_DISCONNECT}));
    const CBillHistoryObj& end = Last(*provider);
    QCOMPARE(end.m_oldRate, 0.05f);
    QCOMPARE(end.m_segmentTime, 60);
    QCOMPARE(Cents(end.m_segmentCost), QStringLiteral("0.05"));
    QCOMPARE(Cents(end.m_callCost), QStringLiteral("0.20"));
    QCOMPARE(provider->m_cycleTime, 150);
}

// The rate column is the one in force after the last update, which prices the second from
// 10:01:59, so it is the rate of minute 10:01 and not of 10:02.
void TestBillingUpdate::rateOfAMinute_data() {
    QTest::addColumn<QString>("rates");
    QTest::addColumn<float>("rate");
    QTest::addColumn<QString>("twoMinutes");

    // The call runs Monday 10:00 to 10:02.
    QTest::newRow("one rate") << "00:00-23:59 0.10" << 0.10f << "0.20";
    QTest::newRow("overlapping rates add up")
        << "00:00-23:59 0.10; 09:00-11:59 0.05" << 0.15f << "0.30";
    QTest::newRow("rate ending before") << "00:00-09:59 0.10" << 0.0f << "0.00";
    // The end minute belongs to the span: 10:00 is charged in full at 0.10, and 10:01 is free, so
    // the rate has already dropped to 0.
    QTest::newRow("one-minute span ends at its minute") << "10:00-10:00 0.10" << 0.0f << "0.10";
    // The flags start with Monday, so the leading 0 switches the rate off for this call.
    QTest::newRow("rate not active on Monday") << "00:00-23:59 0.10 0111111" << 0.0f << "0.00";
    QTest::newRow("rate active on Monday only") << "00:00-23:59 0.10 1000000" << 0.10f << "0.20";
    QTest::newRow("no rates") << "" << 0.0f << "0.00";
}

void TestBillingUpdate::rateOfAMinute() {
    QFETCH(QString, rates);
    QFETCH(float, rate);
    QFETCH(QString, twoMinutes);

    auto provider = ProviderWithRates(rates);
    CallDriver call(*provider, Monday(10, 0, 0));
    call.RunUntil(Monday(10, 2, 0), 1);
    // QCOMPARE allows floats a small relative difference, so a sum such as 0.10f + 0.05f may match
    // 0.15f without being equal to the last bit.
    QCOMPARE(provider->m_currentRate, rate);
    QCOMPARE(Cents(provider->m_callCost), twoMinutes);
    QCOMPARE(Cents(provider->m_cycleCost), twoMinutes);
}

// A minute that no rate covers counts as rate 0, so entering and leaving the gap are both ordinary
// rate changes.
void TestBillingUpdate::gapBetweenRatesWritesRateChanges() {
    auto provider = ProviderWithRates(QStringLiteral("08:00-16:59 0.10; 18:00-23:59 0.05"));
    CallDriver call(*provider, Monday(16, 59, 0));
    call.RunUntil(Monday(18, 1, 0), 1);

    QCOMPARE(HistoryKinds(*provider),
             (QList<int>{BILL_CONNECT, BILL_RATE_CHANGE, BILL_RATE_CHANGE}));
    const CBillHistoryObj& intoGap = provider->m_history.at(1);
    QCOMPARE(intoGap.m_when, Monday(17, 0, 0));
    QCOMPARE(intoGap.m_oldRate, 0.10f);
    QCOMPARE(intoGap.m_newRate, 0.0f);
    QCOMPARE(intoGap.m_segmentTime, 60);
    const CBillHistoryObj& outOfGap = provider->m_history.at(2);
    QCOMPARE(outOfGap.m_when, Monday(18, 0, 0));
    QCOMPARE(outOfGap.m_oldRate, 0.0f);
    QCOMPARE(outOfGap.m_newRate, 0.05f);
    // The free hour from 17:00 to 18:00 is a segment of its own, with its time counted and no
    // cost.
    QCOMPARE(outOfGap.m_segmentTime, 3600);
    QCOMPARE(outOfGap.m_segmentCost, 0.0f);
    // The minute 16:59 costs 0.10, the gap nothing and the minute 18:00 costs 0.05.
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.15"));
}

void TestBillingUpdate::pieceInTheLastGapMinuteIsPricedByItsStart() {
    // A two-minute refresh: one update prices several pieces, and the piece that starts in
    // 17:59 reaches past 18:00:00.
    auto provider = ProviderWithRates(QStringLiteral("08:00-16:59 0.10; 18:00-23:59 0.05"));
    CallDriver call(*provider, Monday(17, 59, 30));
    // This update only opens the call; all of the time is priced by the next one.
    call.UpdateAt(Monday(17, 59, 30));
    call.UpdateAt(Monday(18, 1, 30));

    QCOMPARE(HistoryKinds(*provider), (QList<int>{BILL_CONNECT, BILL_RATE_CHANGE}));
    const CBillHistoryObj& change = Last(*provider);
    // The piece that starts at 17:59:30 lasts 60 seconds and is free to its end, so the new rate
    // begins at 18:00:30 and not on the hour.
    QCOMPARE(change.m_when, Monday(18, 0, 30));
    QCOMPARE(change.m_oldRate, 0.0f);
    QCOMPARE(change.m_segmentTime, 60);
    // What remains from 18:00:30 to 18:01:30 is one minute at the new rate, which is the 0.05
    // below.
    QCOMPARE(provider->m_segmentTime, 60);
    QCOMPARE(provider->m_lastBilled, Monday(18, 1, 30));
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.05"));
}

void TestBillingUpdate::dayFlagsAreThoseOfTheUpdatesDay_data() {
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("cost");

    // The call runs from Monday 23:59:00, the next update is on Tuesday at 00:00:30.
    QTest::newRow("Tuesday's rate prices Monday's last minute") << "00:00-23:59 0.10 0100000"
                                                                << "0.15";
    // The same 90 seconds are free when only Monday is flagged, because the update that prices
    // them runs on Tuesday.
    QTest::newRow("Monday's rate is gone after midnight") << "00:00-23:59 0.10 1000000"
                                                          << "0.00";
}

void TestBillingUpdate::dayFlagsAreThoseOfTheUpdatesDay() {
    QFETCH(QString, rates);
    QFETCH(QString, cost);

    auto provider = ProviderWithRates(rates);
    CallDriver call(*provider, Monday(23, 59, 0));
    call.UpdateAt(Monday(23, 59, 0));
    // One update spans midnight. The weekday comes from the update's time, while the hour and
    // minute still follow the piece being priced.
    call.UpdateAt(LocalTime(2024, 3, 5, 0, 0, 30));
    QCOMPARE(Cents(provider->m_callCost), cost);
    QCOMPARE(provider->m_cycleTime, 90);
}

// Each connect time is converted while the table is built, so the zone has to be switched before
// the rows that belong to it.
void TestBillingUpdate::daylightSavingChange_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("rates");
    QTest::addColumn<int32_t>("connect");
    QTest::addColumn<int32_t>("seconds");
    QTest::addColumn<int>("refresh");
    QTest::addColumn<int32_t>("rateChange"); // seconds after the connect
    QTest::addColumn<float>("cost");

    // Clocks go forward at 02:00: 01:58 to 03:01 is three minutes.
    UseTimeZone("Europe/Berlin");
    // The first 120 seconds lead from 01:58 straight to 03:00 and cost 0.20; the last minute costs
    // 0.05.
    QTest::newRow("Berlin, spring")
        << QByteArray("Europe/Berlin") << "00:00-01:59 0.10; 03:00-23:59 0.05"
        << LocalTime(2024, 3, 31, 1, 58, 0) << 180 << 1 << 120 << 0.25f;
    // Clocks go back at 03:00: 01:59 to 03:01 is two hours and two minutes.
    QTest::newRow("Berlin, autumn")
        << QByteArray("Europe/Berlin") << "00:00-02:59 0.10; 03:00-23:59 0.05"
        << LocalTime(2024, 10, 27, 1, 59, 0) << 7320 << 1 << 7260 << 12.15f;
    // Clocks go back at 02:00: 01:58 EDT to 02:01 EST is 63 minutes.
    UseTimeZone("America/New_York");
    // 01:58 occurs twice that night; the final 1 picks the first pass, in daylight time. The
    // second pass would leave only three minutes up to 02:01.
    const int32_t newYork = LocalTime(2024, 11, 3, 1, 58, 0, 1);
    // Two minutes and then the repeated hour make 62 minutes, or 3720 seconds, at 0.10, which is
    // 6.20; the last minute adds 0.05.
    QTest::newRow("New York, autumn")
        << QByteArray("America/New_York") << "00:00-01:59 0.10; 02:00-23:59 0.05" << newYork << 3780
        << 1 << 3720 << 6.25f;
    // Steps of 90 seconds cross minute boundaries and the clock change inside a piece, yet the
    // change has to fall on the same second and the cost stay the same.
    QTest::newRow("New York, autumn, long refresh")
        << QByteArray("America/New_York") << "00:00-01:59 0.10; 02:00-23:59 0.05" << newYork << 3780
        << 90 << 3720 << 6.25f;
}

void TestBillingUpdate::daylightSavingChange() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, rates);
    QFETCH(int32_t, connect);
    QFETCH(int32_t, seconds);
    QFETCH(int, refresh);
    QFETCH(int32_t, rateChange);
    QFETCH(float, cost);

    // Set again for each row: the table leaves New York in force, and cleanup returns to Berlin
    // between rows.
    UseTimeZone(zone.constData());
    auto provider = ProviderWithRates(rates);
    CallDriver call(*provider, connect);
    call.RunUntil(connect + seconds, refresh);
    call.End(BILLING_DISCONNECT);

    QCOMPARE(HistoryKinds(*provider),
             (QList<int>{BILL_CONNECT, BILL_RATE_CHANGE, BILL_DISCONNECT}));
    QCOMPARE(provider->m_history.at(1).m_when, connect + rateChange);
    // The first segment starts at the connect, so its length equals the distance to the rate
    // change, in elapsed seconds and not in clock time.
    QCOMPARE(provider->m_history.at(1).m_segmentTime, rateChange);
    QCOMPARE(provider->m_cycleTime, seconds);
    // Thousands of one-second charges add up in float.
    QVERIFY2(qAbs(provider->m_callCost - cost) < 0.01f, qPrintable(Cents(provider->m_callCost)));
}

void TestBillingUpdate::freeTimeIsUsedFirst() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.60"));
    // m_freeLeft counts seconds, so one hour is 3600.
    provider->m_freeLeft = HoursToSpan(1.0f);
    const int32_t connect = Monday(10, 0, 0);
    CallDriver call(*provider, connect);
    // After 3599 seconds one free second is left; until then the current rate reads 0 and not
    // 0.60.
    call.RunUntil(connect + 3599, 1);
    QCOMPARE(provider->m_freeLeft, 1);
    QCOMPARE(provider->m_callCost, 0.0f);
    QCOMPARE(provider->m_currentRate, 0.0f);

    // The second that uses up the free time is charged already.
    call.UpdateAt(connect + 3600);
    QCOMPARE(provider->m_freeLeft, 0);
    // One second at 0.60 a minute costs 0.01. It takes the last free second and is charged as
    // well.
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.01"));
    QCOMPARE(provider->m_currentRate, 0.60f);
    call.UpdateAt(connect + 3601);
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.02"));
    // Free seconds count towards the cycle time like charged ones.
    QCOMPARE(provider->m_cycleTime, 3601);
}

void TestBillingUpdate::pieceLongerThanTheFreeTimeLeftIsPricedInFull() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.60"));
    provider->m_freeLeft = 30;
    CallDriver call(*provider, Monday(10, 0, 0));
    call.UpdateAt(Monday(10, 0, 0));
    // One piece of 60 seconds meets 30 free ones. The piece is not split: the free time drops to 0
    // and the full minute is charged, 0.60 rather than 0.30.
    call.UpdateAt(Monday(10, 1, 0));
    QCOMPARE(provider->m_freeLeft, 0);
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.60"));
}

void TestBillingUpdate::exceededTimeSwitchesToTheFlatRate() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    provider->m_cycleTime = 60; // an earlier call of the cycle counts
    // With 60 seconds used before, the limit of 180 is reached 120 seconds into this call, which
    // is where the rate change is expected.
    provider->m_exceedAfter = 180;
    provider->m_exceedRate = 1.0f;
    const int32_t connect = Monday(10, 0, 0);
    CallDriver call(*provider, connect);
    call.RunUntil(connect + 240, 1);

    QCOMPARE(HistoryKinds(*provider), (QList<int>{BILL_CONNECT, BILL_RATE_CHANGE}));
    const CBillHistoryObj& change = Last(*provider);
    QCOMPARE(change.m_when, connect + 120);
    QCOMPARE(change.m_oldRate, 0.10f);
    QCOMPARE(change.m_newRate, 1.0f);
    QCOMPARE(provider->m_currentRate, 1.0f);
    // Two minutes at 0.10 and two at 1.00 make 2.20. The flat rate replaces the normal one; added
    // on top of it, the result would be 2.40.
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("2.20"));
    QCOMPARE(provider->m_cycleTime, 300);
}

void TestBillingUpdate::hoursToSpan_data() {
    QTest::addColumn<float>("hours");
    QTest::addColumn<int32_t>("span");

    QTest::newRow("one hour") << 1.0f << 3600;
    QTest::newRow("an hour and a half") << 1.5f << 5400;
    // The span is cut to whole minutes: 0.999 hours are 59.94 minutes, which leaves 59.
    QTest::newRow("fraction of a minute dropped") << 0.999f << 59 * 60;
    QTest::newRow("default threshold") << 9999.0f << 599940 * 60;
    QTest::newRow("zero") << 0.0f << 0;
    // A negative number of hours becomes an empty span, so it cannot count backwards.
    QTest::newRow("negative") << -2.0f << 0;
    // The result is capped at 35791394 minutes, the most whole minutes whose seconds fit into an
    // int32_t.
    QTest::newRow("more than a span holds") << 9999999.0f << 35791394 * 60;
}

void TestBillingUpdate::hoursToSpan() {
    QFETCH(float, hours);
    QFETCH(int32_t, span);
    QCOMPARE(HoursToSpan(hours), span);
}

void TestBillingUpdate::callEnds_data() {
    QTest::addColumn<BillingEvent>("event");
    QTest::addColumn<int>("kind");

    QTest::newRow("normal end") << BILLING_DISCONNECT << int(BILL_DISCONNECT);
    QTest::newRow("drop") << BILLING_DROP << int(BILL_DROPPED);
}

void TestBillingUpdate::callEnds() {
    QFETCH(BillingEvent, event);
    QFETCH(int, kind);

    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    CallDriver call(*provider, Monday(10, 0, 0));
    // Updates at 10:00, 10:01, 10:02 and 10:03 price three minutes in one segment, 0.30 in all.
    call.RunUntil(Monday(10, 3, 0), 60);
    call.End(event);

    QCOMPARE(HistoryKinds(*provider), (QList<int>{BILL_CONNECT, kind}));
    const CBillHistoryObj& end = Last(*provider);
    QCOMPARE(end.m_when, Monday(10, 3, 0));
    QCOMPARE(end.m_entryName.Text(), QStringLiteral("Home ISP"));
    QCOMPARE(end.m_oldRate, 0.10f);
    // Nothing follows the end of a call, so the new rate repeats the old one.
    QCOMPARE(end.m_newRate, 0.10f);
    QCOMPARE(end.m_segmentTime, 180);
    QCOMPARE(Cents(end.m_segmentCost), QStringLiteral("0.30"));
    QCOMPARE(Cents(end.m_callCost), QStringLiteral("0.30"));
    // -1 marks that no rate is in force. The segment is cleared too, while the call cost stays
    // until the next connect.
    QCOMPARE(provider->m_currentRate, -1.0f);
    QCOMPARE(provider->m_segmentCost, 0.0f);
    QCOMPARE(provider->m_segmentTime, 0);
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.30"));

    // The next call starts with its own connect record and cost.
    CallDriver next(*provider, Monday(11, 0, 0));
    next.RunUntil(Monday(11, 1, 0), 60);
    QCOMPARE(HistoryKinds(*provider).last(), int(BILL_CONNECT));
    // The call cost starts again from zero, while the cycle cost carries on: 0.30 + 0.10 = 0.40.
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.10"));
    QCOMPARE(Cents(provider->m_cycleCost), QStringLiteral("0.40"));
}

void TestBillingUpdate::finalUpdatePricesOnePieceAtMost() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    CallDriver call(*provider, Monday(10, 0, 30));
    call.RunUntil(Monday(10, 2, 30), 120);
    // The hang-up finds the clock moved on without an update in between.
    provider->m_now = Monday(10, 4, 40);
    call.End(BILLING_DISCONNECT);

    // The closing update prices a single piece, from 10:02:30 to 10:04:00. The 40 seconds after
    // that stay unpriced, and the record is dated where the billing stopped.
    QCOMPARE(Last(*provider).m_when, Monday(10, 4, 0));
    QCOMPARE(provider->m_lastBilled, Monday(10, 4, 0));
    // 120 seconds from the refreshes and 90 from the closing piece.
    QCOMPARE(provider->m_cycleTime, 210);
    QCOMPARE(Last(*provider).m_segmentTime, 210);
}

void TestBillingUpdate::clockGoingBackPricesNothing() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    CallDriver call(*provider, Monday(10, 0, 0));
    call.RunUntil(Monday(10, 5, 0), 60);
    // The clock falls two minutes behind m_lastBilled. The update neither takes back charges nor
    // moves the billed time.
    call.UpdateAt(Monday(10, 3, 0));
    call.End(BILLING_DISCONNECT);

    QCOMPARE(HistoryKinds(*provider), (QList<int>{BILL_CONNECT, BILL_DISCONNECT}));
    // The closing record uses the time billed so far, not the clock, which still says 10:03.
    QCOMPARE(Last(*provider).m_when, Monday(10, 5, 0));
    QCOMPARE(provider->m_cycleTime, 300);
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.50"));
}

void TestBillingUpdate::exitWhileConnected_data() {
    QTest::addColumn<int32_t>("connectAfterRestart");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QString>("callCost");
    QTest::addColumn<int32_t>("cycleTime");

    // The first run connected at 10:00 and left at 10:05; the next start updates at 11:05.
    QTest::newRow("same connection still up")
        << Monday(10, 0, 0) << QList<int>{BILL_CONNECT, BILL_EXIT_WHILE_CONNECTED} << "6.50"
        << 3900;
    // The later connect time alone makes it a new call. Its cost is that of its own five minutes,
    // the cycle holds 300 + 300 seconds, and the first call gets no disconnect record.
    QTest::newRow("a new connection")
        << Monday(11, 0, 0) << QList<int>{BILL_CONNECT, BILL_EXIT_WHILE_CONNECTED, BILL_CONNECT}
        << "0.50" << 600;
}

void TestBillingUpdate::exitWhileConnected() {
    QFETCH(int32_t, connectAfterRestart);
    QFETCH(QList<int>, kinds);
    QFETCH(QString, callCost);
    QFETCH(int32_t, cycleTime);

    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    CallDriver call(*provider, Monday(10, 0, 0));
    call.RunUntil(Monday(10, 5, 0), 60);
    // Writes a record but ends nothing, unlike the closing events, so the segment and the call
    // cost remain for the next start.
    provider->RecordExitWhileConnected(QStringLiteral("Home ISP"));

    QCOMPARE(HistoryKinds(*provider), (QList<int>{BILL_CONNECT, BILL_EXIT_WHILE_CONNECTED}));
    const CBillHistoryObj& exit = Last(*provider);
    QCOMPARE(exit.m_when, Monday(10, 5, 0));
    QCOMPARE(exit.m_entryName.Text(), QStringLiteral("Home ISP"));
    QCOMPARE(exit.m_segmentTime, 300);
    QCOMPARE(exit.m_oldRate, 0.10f);
    QCOMPARE(Cents(exit.m_segmentCost), QStringLiteral("0.50"));
    // The exit record leaves the new rate and the call cost at 0, although the provider still
    // holds both values, as checked below.
    QCOMPARE(exit.m_newRate, 0.0f);
    QCOMPARE(exit.m_callCost, 0.0f);
    // The call stays open.
    QCOMPARE(provider->m_currentRate, 0.10f);
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.50"));
    QCOMPARE(provider->m_lastBilled, Monday(10, 5, 0));

    auto restarted = Restarted(*provider);
    QVERIFY(restarted);
    // Reading the file gives a new provider object, so it needs a new driver; the old one still
    // refers to the first.
    CallDriver afterRestart(*restarted, connectAfterRestart);
    afterRestart.UpdateAt(Monday(11, 5, 0));
    QCOMPARE(HistoryKinds(*restarted), kinds);
    QCOMPARE(Cents(restarted->m_callCost), callCost);
    QCOMPARE(restarted->m_cycleTime, cycleTime);
    QCOMPARE(restarted->m_lastBilled, Monday(11, 5, 0));
}

void TestBillingUpdate::nonFiniteNumbersOfAFileReadAsZero_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<float>("stored");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Five numbers with three values each make 15 rows, and each name has to be one that Number()
    // knows.
    for (const char* number : {"rate", "grace", "exceed hours", "exceed rate", "cycle cost"}) {
        QTest::addRow("%s NaN", number) << number << nan;
        QTest::addRow("%s infinite", number) << number << inf;
        QTest::addRow("%s minus infinite", number) << number << -inf;
    }
}

void TestBillingUpdate::nonFiniteNumbersOfAFileReadAsZero() {
    QFETCH(QString, number);
    QFETCH(float, stored);
    auto written = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    // Written past any input check straight into the provider, so the bad value really reaches the
    // file.
    Number(*written, number) = stored;
    const auto provider = Restarted(*written);
    QVERIFY(provider);
    // The file is still accepted; only the number itself becomes 0.
    QCOMPARE(Number(*provider, number), 0.0f);

    // A rate that never equals itself would write a rate change at every refresh.
    CallDriver call(*provider, Monday(10, 0, 0));
    call.RunUntil(Monday(10, 0, 30), 1);
    QCOMPARE(HistoryKinds(*provider), QList<int>{BILL_CONNECT});
    // A single infinite or NaN amount would stay in the totals for good, as no later addition
    // could make them finite again.
    QVERIFY(std::isfinite(provider->m_callCost) && std::isfinite(provider->m_cycleCost));
}

void TestBillingUpdate::runningTotalsStopAtTheirLargestValue() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    // Leaves room for 30 more seconds, so the first 60-second piece already goes past the largest
    // int32_t.
    provider->m_cycleTime = std::numeric_limits<int32_t>::max() - 30;
    provider->m_cycleCost = std::numeric_limits<float>::max();
    // The flat rate equals the normal one, so three minutes cost 0.30 under either and no rate
    // change is written.
    provider->m_exceedRate = 0.10f; // the cycle is past its hours either way
    CallDriver call(*provider, Monday(10, 0, 0));
    call.RunUntil(Monday(10, 3, 0), 60);
    call.End(BILLING_DISCONNECT);

    // The sum is held at its limit, since signed overflow is undefined in C++ and could turn the
    // cycle time negative.
    QCOMPARE(provider->m_cycleTime, std::numeric_limits<int32_t>::max());
    QCOMPARE(provider->m_cycleCost, std::numeric_limits<float>::max());
    // Only the cycle totals are stuck; the call's own cost and segment time go on counting
    // exactly.
    QCOMPARE(Cents(provider->m_callCost), QStringLiteral("0.30"));
    QCOMPARE(Last(*provider).m_segmentTime, 180);
}

// Runs with a QCoreApplication, so no display is needed. The zone is set in initTestCase, which
// QtTest calls before the first table is built.
QTEST_GUILESS_MAIN(TestBillingUpdate)
#include "tst_billing_update.moc"
