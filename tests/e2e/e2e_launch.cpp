// A whole call through the program: a provider dial at start-up connects on the simulated
// service, the launch item's program opens, and the forced disconnect given on the command
// line hangs up, closes that program and ends the run; the call is priced and recorded.

#include "LaunchRun.h"
#include "ProgramRun.h"
#include "billing/ArchiveBytes.h"
#include "billing/BillHistoryObj.h"
#include "billing/ProviderObj.h"
#include "platform/windows/X11WindowSystem.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <memory>

namespace {

const QString kReaderTitle = QStringLiteral("E2E Mail Reader");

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

const QString kHiddenTitle = QStringLiteral("E2E Hidden Reader");
const QString kWideTitle = QStringLiteral("E2E Wide Reader");

// Two message windows, both closed when the connection ends: one started hidden, and a
// moment later one maximised. Neither names its process on its window.
QByteArray ShowModeLaunchListBytes() {
    return ArchiveBytes()
        .classTag(3) // CObList
        .u16(2)
        .newClass("CLaunchObj", 1)
        .text("xmessage")
        .text("-title \"" + kHiddenTitle.toUtf8() + "\" \"hidden\"")
        .text("")
        .u16(5) // hidden
        .u16(0)
        .text(kHiddenTitle.toUtf8())
        .u8(0)
        .u8(1)
        .classTag(9) // CLaunchObj, numbered after the objects and classes before it
        .text("xmessage")
        .text("-title \"" + kWideTitle.toUtf8() + "\" \"wide\"")
        .text("")
        .u16(4) // maximised
        .u16(3) // after the first has its window
        .text(kWideTitle.toUtf8())
        .u8(0)
        .u8(1)
        .bytes();
}

} // namespace

class TestProgramLaunch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void launchedProgramClosedAtForcedDisconnect();
    void showModesReachProgramsThatDoNotNameTheirProcess();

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
    QVERIFY(PrepareDialAtStart(run, LaunchListBytes()));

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
    const CBillHistoryObj& connect = provider->m_history.front();
    const CBillHistoryObj& disconnect = provider->m_history.back();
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

// Every window of the display with the title, shown or not, as the X server lists them.
QStringList WindowsTitled(const QString& title) {
    QProcess xdotool;
    xdotool.start("xdotool", {"search", "--name", "^" + QRegularExpression::escape(title) + "$"});
    if (!xdotool.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QString XwininfoOf(const QString& window) {
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", window});
    return xwininfo.waitForFinished(10000)
               ? QString::fromLocal8Bit(xwininfo.readAllStandardOutput())
               : QString();
}

QString NetWmState(const QString& window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", window, "_NET_WM_STATE"});
    return xprop.waitForFinished(10000) ? QString::fromLocal8Bit(xprop.readAllStandardOutput())
                                        : QString();
}

void TestProgramLaunch::showModesReachProgramsThatDoNotNameTheirProcess() {
    ProgramRun run;
    QVERIFY(PrepareDialAtStart(run, ShowModeLaunchListBytes()));
    QVERIFY(run.Start());

    QStringList hidden;
    QVERIFY2(
        QTest::qWaitFor([&] { return !(hidden = WindowsTitled(kHiddenTitle)).isEmpty(); }, 30000),
        "the hidden item's program never made its window");
    QVERIFY2(
        QTest::qWaitFor([&] { return XwininfoOf(hidden.front()).contains("IsUnMapped"); }, 30000),
        qPrintable(XwininfoOf(hidden.front())));
    QStringList wide;
    QVERIFY2(QTest::qWaitFor([&] { return !(wide = WindowsTitled(kWideTitle)).isEmpty(); }, 30000),
             "the maximised item's program never made its window");
    QVERIFY2(QTest::qWaitFor(
                 [&] { return NetWmState(wide.front()).contains("_NET_WM_STATE_MAXIMIZED_HORZ"); },
                 30000),
             qPrintable(NetWmState(wide.front())));
    QVERIFY(XwininfoOf(hidden.front()).contains("IsUnMapped"));

    // The hidden one is found by its title all the same, and closed with the other.
    QVERIFY(run.Keys({"alt+p", "d"}));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return WindowsTitled(kHiddenTitle).isEmpty() &&
                            WindowsTitled(kWideTitle).isEmpty();
                 },
                 30000),
             "a launched program was not closed");
    QVERIFY(run.CloseBox());
}

QTEST_MAIN(TestProgramLaunch)
#include "e2e_launch.moc"
