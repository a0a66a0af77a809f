// Leaving the program during a call: the exit is recorded once, the connection stays up, and
// the next start adopts the same call, pricing the time the program was not running.

#include "ProgramRun.h"
#include "billing/BillHistoryObj.h"
#include "billing/DailyBreakdownObj.h"
#include "billing/ProviderFile.h"

#include <QDateTime>
#include <QDir>
#include <QTest>
#include <algorithm>

namespace {

const QString kEntry = QStringLiteral("Home Line");
const QString kTitle = QStringLiteral("Dialvane 95");

int CountKind(const CProviderObj& provider, int kind) {
    return int(std::count_if(provider.m_history.begin(), provider.m_history.end(),
                             [kind](const auto& record) { return record.m_kind == kind; }));
}

} // namespace

class TestProgramBilling : public QObject {
    Q_OBJECT

private slots:
    void exitWhileConnectedAndAdoptAgain();

private:
    // While a call is priced the title shows its elapsed time and cost instead.
    static bool ShowsCall(ProgramRun& run);
};

bool TestProgramBilling::ShowsCall(ProgramRun& run) {
    const auto windows = platform::X11WindowSystem::create();
    return windows && run.MainWindow() != 0 &&
           !windows->windowTitle(run.MainWindow()).startsWith(kTitle);
}

void TestProgramBilling::exitWhileConnectedAndAdoptAgain() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=50"}));
    QVERIFY(run.ImportStartupDial());
    CProviderObj rated;
    rated.m_rates.front()->m_rate = 6.0f;
    QCOMPARE(
        WriteProviderFile(rated, QDir(run.StartDirectory()).filePath("Primary provider.provider")),
        0);

    QVERIFY(run.Start());
    QVERIFY2(QTest::qWaitFor([&] { return ShowsCall(run); }, 30000), "never connected");
    QVERIFY(run.CloseBox());

    auto provider = run.Provider("Primary provider");
    QVERIFY(provider);
    QCOMPARE(CountKind(*provider, 0), 1);
    QCOMPARE(CountKind(*provider, 5), 1);
    QCOMPARE(int(provider->m_history.back().m_kind), 5);
    const auto status = run.Sim({"status"});
    QVERIFY(status.has_value());
    QVERIFY2(status->contains(kEntry), qPrintable(*status));

    // Time passes with nobody watching the line: three seconds of the clock the exit was
    // stamped with.
    const qint64 exited = provider->m_history.back().m_when;
    QVERIFY(QTest::qWaitFor([exited] { return QDateTime::currentSecsSinceEpoch() >= exited + 3; },
                            10000));
    QVERIFY(run.Start());
    QVERIFY2(QTest::qWaitFor([&] { return ShowsCall(run); }, 30000), "never adopted");
    QVERIFY(run.CloseBox());

    provider = run.Provider("Primary provider");
    QVERIFY(provider);
    QCOMPARE(CountKind(*provider, 0), 1);
    QCOMPARE(CountKind(*provider, 5), 2);
    // Priced from the one connect to the last exit, the unwatched seconds included.
    const int32_t callSpan = provider->m_history.back().m_when - provider->m_history.front().m_when;
    QVERIFY(callSpan >= 3);
    QVERIFY2(provider->m_cycleTime >= callSpan - 1,
             qPrintable(
                 QStringLiteral("cycle %1 s, call %2 s").arg(provider->m_cycleTime).arg(callSpan)));
    QVERIFY(provider->m_cycleCost > 0.0f);
    QVERIFY(run.Sim({"hangup"}));
}

QTEST_MAIN(TestProgramBilling)
#include "e2e_billing.moc"
