// A whole call through the program: a provider dial at start-up connects on the simulated
// service, the launch item's program opens, and the forced disconnect given on the command
// line hangs up, closes that program and ends the run; the call is priced and recorded.

#include "ProgramRun.h"
#include "billing/ArchiveBytes.h"
#include "billing/BillHistoryObj.h"
#include "billing/ProviderObj.h"
#include "platform/windows/X11WindowSystem.h"

#include <QFile>
#include <QTest>
#include <memory>

namespace {

const QString kEntry = QStringLiteral("Home Line");
const QString kReaderTitle = QStringLiteral("E2E Mail Reader");
// Per minute, all day, every day: a quarter-minute call costs something.
constexpr float kRate = 6.0f;

// The provider's launch list as the file ends with it: one item that opens a message window
// and is closed when the connection ends.
QByteArray LaunchListBytes() {
    return ArchiveBytes()
        .classTag(3) // CObList, the third item numbered in the file
        .u16(1)
        .newClass("CLaunchObj", 1)
        .text("xmessage")
        .text("-title \"" + kReaderTitle.toUtf8() + "\" \"You have mail\"")
        .text("")
        .u16(0) // normal
        .u16(0) // no delay
        .text("E2E Mail")
        .u8(0) // not twice
        .u8(1) // closed at the end
        .bytes();
}

QByteArray ProviderFileBytes() {
    return ArchiveBytes()
        .newClass("CProviderObj")
        .defaultProviderHead()
        .newClass("CObList")
        .u16(1)
        .newClass("CDailyBreakdownObj")
        .u16(0)
        .u16(0)
        .u16(23)
        .u16(59)
        .f32(kRate)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .u8(1)
        .classTag(3)
        .u16(0) // no history yet
        .i32(0)
        .i32(0)
        .raw(LaunchListBytes())
        .bytes();
}

} // namespace

class TestProgramLaunch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void launchedProgramClosedAtForcedDisconnect();

private:
    bool ReaderShown();

    std::unique_ptr<platform::X11WindowSystem> m_windows;
};

void TestProgramLaunch::initTestCase() {
    m_windows = platform::X11WindowSystem::create();
    QVERIFY2(m_windows, "no X display");
}

bool TestProgramLaunch::ReaderShown() {
    for (platform::WindowId window : m_windows->topLevelWindows()) {
        if (m_windows->windowTitle(window) == kReaderTitle)
            return true;
    }
    return false;
}

void TestProgramLaunch::launchedProgramClosedAtForcedDisconnect() {
    ProgramRun run;
    run.ShortenWaits();
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=50"}));
    QVERIFY(run.ImportStartupDial());
    // Chat would start with the connection and stop at a message when another program on
    // this machine holds its port; the launch does not need it.
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\General]\n\"ChatEnabled\"=dword:00000000\n"));
    QVERIFY(WriteFile(run.Path("start/Primary provider.provider"), ProviderFileBytes()));

    QVERIFY(run.Start({"/DISCONNECT:0.25"}));
    // Dial, two seconds to finish the connect, two more to launch.
    QVERIFY2(QTest::qWaitFor([this] { return ReaderShown(); }, 30000),
             "the launch item's program never showed");
    // A quarter of a minute after launching the program hangs up and ends by itself.
    QVERIFY(run.WaitForExit(60000));
    QVERIFY2(!ReaderShown(), "the launched program was not closed");

    const QString entryKey = kProductKey + "\\RAS Entries\\" + kEntry;
    QCOMPARE(run.Dword(entryKey, "Connects"), std::optional<uint32_t>(1));
    // The item survives the run unchanged, whatever the billing history gained.
    const QString providerFile = run.Path("start/Primary provider.provider");
    QVERIFY(FileBytes(providerFile).endsWith(LaunchListBytes()));

    // Connect, then the normal disconnect with the whole call's cost.
    const auto provider = run.Provider("Primary provider");
    QVERIFY(provider);
    QVERIFY(provider->m_history.size() >= 2);
    const CBillHistoryObj& connect = *provider->m_history.front();
    const CBillHistoryObj& disconnect = *provider->m_history.back();
    QCOMPARE(int(connect.m_kind), 0);
    QCOMPARE(int(disconnect.m_kind), 2);
    QCOMPARE(disconnect.m_entryName.Text(), kEntry);
    QVERIFY2(disconnect.m_callCost > 0.0f, "the call was not priced");
    // Fifteen seconds of forced disconnect, and a few to connect and launch.
    QVERIFY(disconnect.m_callCost < kRate);
    QVERIFY(qAbs(provider->m_cycleCost - disconnect.m_callCost) < 0.005f);
    QVERIFY(provider->m_cycleTime >= 15);

    // The entry keeps its last call.
    const auto elapsed = run.Dword(entryKey, "Last call elapsed");
    QVERIFY(elapsed.has_value() && *elapsed >= 15 && *elapsed < 60);
    QCOMPARE(run.Float(entryKey, "Last call cost"), std::optional<float>(disconnect.m_callCost));
}

QTEST_MAIN(TestProgramLaunch)
#include "e2e_launch.moc"
