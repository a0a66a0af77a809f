/*
 * Checks at which moments budget, rate and free-time notices come during simulated calls, and how
 * budget settings are stored and read back. CWatchedCall steps a provider through a call: it takes
 * a CBillingBefore snapshot, updates the provider, then hands both to one CBudgetWatch and
 * collects the answers, which the tests search by their text. Times are local, so the time zone is
 * set before the first test. The storage tests use a TestPlatform and look into its registry
 * directly.
 */
#include "BillingFixture.h"

#include "billing/Budget.h"
#include "common/Format.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "platform/registry/IRegistry.h"
#include "support/TestPlatform.h"

#include <QtTest>

namespace {

int32_t Monday(int hour, int minute, int second) {
    return LocalTime(2024, 3, 4, hour, minute, second);
}

struct CHeard {
    int32_t at = 0;
    QString text;
};

// Runs a call with refreshes every refresh seconds through the watch, as the connection pane
// does, and keeps every warning with its time and the first time a hang-up was asked for.
struct CWatchedCall {
    QList<CHeard> warnings;
    int32_t hangUpAt = 0;
    QString hangUpLine;

    // The end time is included: 300 seconds in steps of 10 make 31 refreshes, the first at the
    // start itself. A call object is meant for one run, since results are appended and never
    // cleared.
    void Run(CProviderObj& provider, int32_t start, int32_t end, int refresh,
             const CBudget& budget) {
        CBudgetWatch watch;
        CallDriver call(provider, start);
        for (int32_t now = start; now <= end; now += refresh) {
            // The snapshot has to come before UpdateAt. Taken after it, it would describe the same
            // state as the provider, and the watch could not tell what this refresh changed.
            const CBillingBefore before(provider);
            call.UpdateAt(now);
            const CBudgetNotices notices = watch.AfterUpdate(before, provider, start, budget);
            for (const QString& text : notices.warnings)
                warnings.append({now, text});
            // Zero stands for no hang-up so far, so a request repeated at later refreshes does not
            // move the time of the first one.
            if (notices.hangUp && hangUpAt == 0) {
                hangUpAt = now;
                hangUpLine = notices.hangUpLine;
            }
        }
    }
    QList<CHeard> Containing(const QString& part) const {
        QList<CHeard> found;
        for (const CHeard& heard : warnings)
            if (heard.text.contains(part))
                found.append(heard);
        return found;
    }
};

QString ProviderKey(const QString& name) {
    return LoadStr(IDS_PRODUCT_KEY) + QStringLiteral("\\Providers\\") + name;
}

} // namespace

class TestBudget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseTimeZone("Europe/Berlin"); }

    void budgetWarnings_data();
    void budgetWarnings();
    void cycleAlreadyOverBudgetWarnsNoMore();
    void risingRateIsAnnouncedAMinuteAhead_data();
    void risingRateIsAnnouncedAMinuteAhead();
    void endOfFreeTimeIsAnnouncedAMinuteAhead();
    void aheadLooksDoNotTouchTheProvider();

    void budgetIsKeptUnderTheProvidersKey();
    void budgetDefaults();
};

void TestBudget::budgetWarnings_data() {
    QTest::addColumn<int>("warnPercent");
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<int>("warnAfter");   // seconds into the call, 0: no warning
    QTest::addColumn<int>("hangUpAfter"); // 0: no hang-up

    // 0.60 a minute is a cent a second; the budget is 1.00.
    QTest::newRow("80 %, no hang-up") << 80 << false << 80 << 0;
    // 80 percent of 1.00 is 0.80, reached after 80 seconds; the full 1.00 follows at 100 seconds.
    QTest::newRow("80 %, hang up") << 80 << true << 80 << 100;
    QTest::newRow("half") << 50 << true << 50 << 100;
    // At 100 percent the share and the budget are met at the same refresh, and just the budget
    // message is expected.
    QTest::newRow("warn only at the budget") << 100 << true << 0 << 100;
}

void TestBudget::budgetWarnings() {
    QFETCH(int, warnPercent);
    QFETCH(bool, hangUp);
    QFETCH(int, warnAfter);
    QFETCH(int, hangUpAfter);
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.60"));
    const int32_t start = Monday(10, 0, 0);
    CWatchedCall call;
    // The step of 10 divides 50, 80 and 100, so each expected time falls exactly on a refresh;
    // with a step of 15 the mark at 80 would be seen at 90. The run goes on 200 seconds past the
    // budget to show that the message is not repeated.
    call.Run(*provider, start, start + 300, 10, {1.0f, warnPercent, hangUp});

    const QList<CHeard> shares = call.Containing(QStringLiteral("Budget warning"));
    QCOMPARE(shares.size(), warnAfter != 0 ? 1 : 0);
    if (warnAfter != 0)
        QCOMPARE(shares.constFirst().at - start, warnAfter);
    const QList<CHeard> reached = call.Containing(QStringLiteral("Budget of "));
    QCOMPARE(reached.size(), 1);
    QCOMPARE(reached.constFirst().at - start, 100);
    QVERIFY(reached.constFirst().text.contains(CurrencyText(1.0f)));
    QCOMPARE(call.hangUpAt != 0 ? call.hangUpAt - start : 0, hangUpAfter);
    if (hangUp)
        QCOMPARE(call.hangUpLine,
                 QStringLiteral("*** Disconnected: budget of %1 reached").arg(CurrencyText(1.0f)));
}

void TestBudget::cycleAlreadyOverBudgetWarnsNoMore() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.60"));
    // With 5.00 on the cycle and a budget of 1.00, both marks were passed before the call began,
    // so no refresh crosses them.
    provider->m_cycleCost = 5.0f;
    const int32_t start = Monday(10, 0, 0);
    CWatchedCall call;
    call.Run(*provider, start, start + 120, 10, {1.0f, 80, true});
    QVERIFY(call.Containing(QStringLiteral("Budget")).isEmpty());
    // Still, with hang-up on the call may not go on.
    QCOMPARE(call.hangUpAt, start);
}

void TestBudget::risingRateIsAnnouncedAMinuteAhead_data() {
    QTest::addColumn<QString>("rates");
    QTest::addColumn<int>("refresh");
    QTest::addColumn<bool>("rises");

    QTest::newRow("day to evening, 1 s")
        << QStringLiteral("08:00-17:59 0.05; 18:00-23:59 0.10") << 1 << true;
    QTest::newRow("day to evening, 15 s")
        << QStringLiteral("08:00-17:59 0.05; 18:00-23:59 0.10") << 15 << true;
    // Both rates apply from 18:00 and add up: 0.05 + 0.05 gives the same 0.10 that the other
    // rising rows reach with a single rate.
    QTest::newRow("into a second rate on top")
        << QStringLiteral("00:00-23:59 0.05; 18:00-23:59 0.05") << 1 << true;
    QTest::newRow("a falling rate")
        << QStringLiteral("08:00-17:59 0.10; 18:00-23:59 0.05") << 1 << false;
}

void TestBudget::risingRateIsAnnouncedAMinuteAhead() {
    QFETCH(QString, rates);
    QFETCH(int, refresh);
    QFETCH(bool, rises);
    auto provider = ProviderWithRates(rates);
    const int32_t boundary = Monday(18, 0, 0);
    CWatchedCall call;
    call.Run(*provider, Monday(17, 55, 0), Monday(18, 5, 0), refresh, {});

    const QList<CHeard> heard = call.Containing(QStringLiteral("Rate rises to"));
    QCOMPARE(heard.size(), rises ? 1 : 0);
    // The run has a default budget, which sets no amount, so nothing but the rate message may turn
    // up, and for a falling rate nothing at all.
    QCOMPARE(call.warnings.size(), heard.size());
    if (rises) {
        // The message must come strictly before 18:00 and no earlier than 17:59:00, at either
        // refresh step.
        QVERIFY2(heard.constFirst().at < boundary && heard.constFirst().at >= boundary - 60,
                 qPrintable(QString::number(boundary - heard.constFirst().at)));
        QVERIFY(heard.constFirst().text.contains(CurrencyText(0.10f)));
    }
}

void TestBudget::endOfFreeTimeIsAnnouncedAMinuteAhead() {
    auto provider = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    // 360 free seconds from 10:00:00 end at 10:06:00, so the warning is due from 10:05:00 up to,
    // but not at, that moment.
    provider->m_freeLeft = 6 * 60;
    const int32_t start = Monday(10, 0, 0);
    CWatchedCall call;
    call.Run(*provider, start, start + 10 * 60, 1, {});

    // The free time runs out after six minutes; the rise from 0 that it brings is the same
    // moment and not said twice.
    QCOMPARE(call.warnings.size(), 1);
    QCOMPARE(call.warnings.constFirst().text, QStringLiteral("Free time runs out in one minute"));
    const int32_t ahead = start + 6 * 60 - call.warnings.constFirst().at;
    QVERIFY2(ahead > 0 && ahead <= 60, qPrintable(QString::number(ahead)));
}

void TestBudget::aheadLooksDoNotTouchTheProvider() {
    auto provider = ProviderWithRates(QStringLiteral("08:00-17:59 0.05; 18:00-23:59 0.10"));
    CallDriver driver(*provider, Monday(17, 58, 0));
    // At 17:59:30 the rise is 30 seconds off, so the look ahead has something to find. The one
    // warning expected below proves that it ran, which gives the unchanged fields their meaning.
    driver.UpdateAt(Monday(17, 59, 30));
    const CBillingBefore before(*provider);
    const std::size_t records = provider->m_history.size();
    const int32_t billed = provider->m_lastBilled;
    const float cost = provider->m_cycleCost;
    CBudgetWatch watch;
    QCOMPARE(watch.AfterUpdate(before, *provider, Monday(17, 58, 0), {}).warnings.size(), 1);
    QCOMPARE(provider->m_history.size(), records);
    QCOMPARE(provider->m_lastBilled, billed);
    QCOMPARE(provider->m_cycleCost, cost);
}

void TestBudget::budgetIsKeptUnderTheProvidersKey() {
    TestPlatform platform;
    QVERIFY(WriteBudget(QStringLiteral("Home ISP"), {12.5f, 65, true}));
    // Written as "Home ISP" and read as "home isp": the lookup must not depend on letter case.
    const CBudget read = ReadBudget(QStringLiteral("home isp"));
    QCOMPARE(read.amount, 12.5f);
    QCOMPARE(read.warnPercent, 65);
    QVERIFY(read.hangUp);

    // Before a double colon, C++ name lookup ignores variables, so the namespace is found although
    // a local variable is also called platform.
    platform::IRegistry& registry = platform.registry();
    const QString key = ProviderKey(QStringLiteral("Home ISP"));
    // The amount is stored as text with two decimals, the percentage and the flag as 32-bit
    // numbers. Settings already saved depend on these names and forms.
    QCOMPARE(registry.readValue(key, QStringLiteral("Budget"))->toString(),
             QStringLiteral("12.50"));
    QCOMPARE(*registry.readValue(key, QStringLiteral("Budget warn percent"))->toDword(), 65u);
    QCOMPARE(*registry.readValue(key, QStringLiteral("Budget hang up"))->toDword(), 1u);
}

void TestBudget::budgetDefaults() {
    TestPlatform platform;
    const CBudget none = ReadBudget(QStringLiteral("Home ISP"));
    QVERIFY(!none.IsSet());
    QCOMPARE(none.warnPercent, 80);
    QVERIFY(!none.hangUp);

    // Values a user typed into the registry by hand are kept in bounds.
    const QString key = ProviderKey(QStringLiteral("Home ISP"));
    // An amount that is no number counts as no budget, while a percentage of 250 is brought down
    // to 100 rather than replaced by the default 80.
    platform.registry().writeValue(key, QStringLiteral("Budget"),
                                   platform::RegValue::fromString(QStringLiteral("lots")));
    platform.registry().writeValue(key, QStringLiteral("Budget warn percent"),
                                   platform::RegValue::fromDword(250));
    const CBudget odd = ReadBudget(QStringLiteral("Home ISP"));
    QVERIFY(!odd.IsSet());
    QCOMPARE(odd.warnPercent, 100);
}

QTEST_MAIN(TestBudget)
#include "tst_budget.moc"
