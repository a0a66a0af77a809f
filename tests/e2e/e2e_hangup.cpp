// How a call ends when something else happens meanwhile: a launched program that takes its
// time to close while refresh ticks and a second Disconnect come in, and a line that another
// program hangs up.

#include "ProgramRun.h"
#include "billing/BillHistoryObj.h"
#include "billing/DailyBreakdownObj.h"
#include "billing/LaunchObj.h"
#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"
#include "platform/windows/X11WindowSystem.h"

#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

const QString kEntry = QStringLiteral("Home Line");
const QString kReaderTitle = QStringLiteral("E2E Slow Reader");
// Per minute: every second of the call costs a tenth.
constexpr float kRate = 6.0f;

// One rate all day, and optionally the slow program as a launch item closed at the end.
bool WriteProvider(const QString& path, bool withReader) {
    CProviderObj provider;
    provider.m_rates.front()->m_rate = kRate;
    if (withReader) {
        auto item = std::make_unique<CLaunchObj>();
        item->m_application.Set(QStringLiteral(SLOW_CLOSE_EXE));
        item->m_parameters.Set("\"" + kReaderTitle + "\" 1500");
        item->m_windowTitle.Set(kReaderTitle);
        item->m_closeOnEnd = 1;
        provider.m_launchItems.push_back(std::move(item));
    }
    return WriteProviderFile(provider, path) == 0;
}

int CountOfKind(const CProviderObj& provider, int kind) {
    return int(std::count_if(provider.m_history.begin(), provider.m_history.end(),
                             [kind](const auto& record) { return record.m_kind == kind; }));
}

} // namespace

class TestProgramHangUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void slowProgramClosingHoldsEverythingBack();
    void lineClosedOutsideEndsTheCall();

private:
    bool ReaderShown();
    QString Title(const ProgramRun& run) { return m_windows->windowTitle(run.MainWindow()); }
    // The call is complete and priced: the title shows its elapsed time and cost.
    bool Priced(const ProgramRun& run);
    void VerifyOneClosedCall(ProgramRun& run);

    std::unique_ptr<platform::X11WindowSystem> m_windows;
};

void TestProgramHangUp::initTestCase() {
    m_windows = platform::X11WindowSystem::create();
    QVERIFY2(m_windows, "no X display");
}

bool TestProgramHangUp::ReaderShown() {
    for (platform::WindowId window : m_windows->topLevelWindows()) {
        if (m_windows->windowTitle(window) == kReaderTitle)
            return true;
    }
    return false;
}

bool TestProgramHangUp::Priced(const ProgramRun& run) {
    static const QRegularExpression form(QStringLiteral("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, "));
    return form.match(Title(run)).hasMatch();
}

// The provider as the program left it: one call, closed by one normal disconnect record
// that is the last priced piece of it.
void TestProgramHangUp::VerifyOneClosedCall(ProgramRun& run) {
    const auto provider = run.Provider("Primary provider");
    QVERIFY(provider);
    QCOMPARE(CountOfKind(*provider, 0), 1);
    QCOMPARE(CountOfKind(*provider, 2), 1);
    QCOMPARE(CountOfKind(*provider, 5), 0);
    const CBillHistoryObj& closing = provider->m_history.back();
    QCOMPARE(int(closing.m_kind), 2);
    QVERIFY2(closing.m_callCost > 0.0f, "the call was not priced");
    QCOMPARE(provider->m_cycleCost, closing.m_callCost);
    QCOMPARE(provider->m_callCost, closing.m_callCost);
    QCOMPARE(provider->m_cycleTime, closing.m_segmentTime);
    QCOMPARE(provider->m_lastBilled, closing.m_when);
    QCOMPARE(provider->m_currentRate, -1.0f);
    const QString entryKey = kProductKey + "\\RAS Entries\\" + kEntry;
    QCOMPARE(run.Float(entryKey, "Last call cost"), std::optional<float>(closing.m_callCost));
}

void TestProgramHangUp::slowProgramClosingHoldsEverythingBack() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=50"}));
    QVERIFY(run.ImportStartupDial());
    QVERIFY(WriteProvider(run.Path("start/Primary provider.provider"), true));

    QVERIFY(run.Start());
    QVERIFY2(QTest::qWaitFor([this] { return ReaderShown(); }, 60000),
             "the launch item's program never showed");
    QVERIFY(QTest::qWaitFor([&] { return Priced(run); }, 30000));
    // Disconnect, and again while the reader takes one and a half seconds to go; refresh
    // ticks come every second meanwhile.
    QVERIFY(run.Keys({"alt+p", "d"}));
    QVERIFY(run.Keys({"alt+p", "d"}));
    QVERIFY2(QTest::qWaitFor([this] { return !ReaderShown(); }, 30000),
             "the launched program was not closed");
    QVERIFY(QTest::qWaitFor([&] { return Title(run) == QStringLiteral("Dialvane 95"); }, 30000));
    QVERIFY(run.CloseBox());
    VerifyOneClosedCall(run);
}

void TestProgramHangUp::lineClosedOutsideEndsTheCall() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=50"}));
    QVERIFY(run.ImportStartupDial());
    QVERIFY(WriteProvider(run.Path("start/Primary provider.provider"), false));

    QVERIFY(run.Start());
    QVERIFY2(QTest::qWaitFor([&] { return Priced(run); }, 60000), "never connected");
    QVERIFY(run.Sim({"hangup", kEntry}));
    // Two passes without the line, a second apart.
    QVERIFY2(QTest::qWaitFor([&] { return Title(run) == QStringLiteral("Dialvane 95"); }, 30000),
             "the call went on after its line was closed");
    QVERIFY(run.CloseBox());
    VerifyOneClosedCall(run);
    QCOMPARE(run.Sim({"status"}).value_or("?").contains(kEntry), false);
}

QTEST_MAIN(TestProgramHangUp)
#include "e2e_hangup.moc"
