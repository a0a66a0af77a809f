// Starts that meet trouble left by earlier runs: a line that dropped while the program was
// not running, and a provider file the program cannot read.

#include "ProgramRun.h"
#include "platform/windows/X11WindowSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <functional>
#include <memory>

namespace {

const QString kEntry = QStringLiteral("Shaky Link");

bool IsTransient(platform::WindowId window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window), "WM_TRANSIENT_FOR"});
    return xprop.waitForFinished(10000) && xprop.readAllStandardOutput().contains("window id");
}

// A window just mapped may not take keys yet: press again until the key has done its work.
bool KeyUntil(ProgramRun& run, const QString& key, platform::WindowId window,
              const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (done())
            return true;
        // A window already gone takes no key; what it was to bring about may still come.
        if (!run.Keys({key}, window))
            return QTest::qWaitFor(done, 8000);
        if (QTest::qWaitFor(done, 8000))
            return true;
    }
    return false;
}

// Whether anything on the display looked for or started a session bus the way libdbus does
// when none is named ("dbus-launch --autolaunch"); such a bus outlives the program.
bool SessionBusSoughtOnDisplay() {
    QProcess atoms;
    atoms.start("xlsatoms", {"-name", "_DBUS_SESSION_BUS_ADDRESS"});
    return !atoms.waitForFinished(10000) || !atoms.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

class TestProgramStartUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void suspendedLineCancelledWhileMessageIsUp();
    void unreadableProviderFileNeedsAnExplicitYes_data();
    void unreadableProviderFileNeedsAnExplicitYes();
    void noDisplayIsToldAndEndsTheRun_data();
    void noDisplayIsToldAndEndsTheRun();
    void noSessionBusStartsNone();

private:
    // A shown dialog of the program with that title: a window that belongs to another (the
    // main window bears the same title as its message boxes).
    platform::WindowId OtherWindow(const QString& title);

    std::unique_ptr<platform::X11WindowSystem> m_windows;
};

void TestProgramStartUp::initTestCase() {
    m_windows = platform::X11WindowSystem::create();
    QVERIFY2(m_windows, "no X display");
}

platform::WindowId TestProgramStartUp::OtherWindow(const QString& title) {
    for (platform::WindowId window : m_windows->topLevelWindows()) {
        // Only the message boxes share their title with the main window.
        if (m_windows->windowTitle(window) == title &&
            (title != QStringLiteral("Dialvane 95") || IsTransient(window)))
            return window;
    }
    return 0;
}

// The line dropped while no program ran. The next start shows the service's reconnect
// dialog and the message that says to cancel it; the dialog can be cancelled while the
// message is up, and that releases the line, so the start after is clean.
void TestProgramStartUp::suspendedLineCancelledWhileMessageIsUp() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=50"}));
    QVERIFY(run.Sim({"dial", kEntry}));
    QVERIFY(run.Sim({"drop", kEntry}));

    QVERIFY(run.Start());
    platform::WindowId dialog = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (dialog = OtherWindow("Reestablish Connection")) != 0; },
                             30000),
             "the service showed no reconnect dialog");
    platform::WindowId message = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (message = OtherWindow("Dialvane 95")) != 0; }, 30000),
             "no message about the suspended line");
    QVERIFY2(KeyUntil(run, "Escape", dialog,
                      [&] { return !run.Sim({"status"}).value_or(kEntry).contains(kEntry); }),
             "cancelling the reconnect dialog did not release the line");
    QVERIFY(KeyUntil(run, "Return", message, [&] { return !run.IsRunning(); }));
    QVERIFY(run.WaitForExit(30000));

    QVERIFY(run.Start());
    QVERIFY(run.Terminate());
    QCOMPARE(run.Sim({"status"}).value_or("?").trimmed(), QString());
}

void TestProgramStartUp::unreadableProviderFileNeedsAnExplicitYes_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("overwritten");
    QTest::newRow("n") << "n" << false;
    QTest::newRow("escape") << "Escape" << false;
    QTest::newRow("enter") << "Return" << false;
    QTest::newRow("y") << "y" << true;
}

// Only Yes lets the program go on with defaults in place of the file; any other answer
// leaves both the file and "Active provider" as they were.
void TestProgramStartUp::unreadableProviderFileNeedsAnExplicitYes() {
    QFETCH(QString, key);
    QFETCH(bool, overwritten);
    ProgramRun run;
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\Providers\\Alpha]\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\Providers\\Beta]\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\General]\n\"Active provider\"=\"Beta\"\n"));
    // A file that ends inside the provider's class name.
    const QByteArray broken("\xff\xff\x00\x00\x0c\x00"
                            "CPro",
                            10);
    const QString alpha = run.Path("start/Alpha.provider");
    QVERIFY(WriteFile(alpha, broken));

    QVERIFY(run.Start());
    platform::WindowId question = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (question = OtherWindow("Dialvane 95")) != 0; }, 30000),
             "no question about the unreadable file");
    if (overwritten) {
        QVERIFY(KeyUntil(run, key, question, [&] { return OtherWindow("Dialvane 95") == 0; }));
        // The window found at the start may have been the question; SIGTERM asks to close.
        QVERIFY(run.Terminate());
        QVERIFY(FileBytes(alpha) != broken);
        QVERIFY(run.Provider("Alpha"));
    } else {
        // Start-up failed: the program ends by itself, with a non-zero status.
        QVERIFY(KeyUntil(run, key, question, [&] { return !run.IsRunning(); }));
        QCOMPARE(FileBytes(alpha), broken);
    }
    QCOMPARE(run.Text(kProductKey + "\\General", "Active provider"),
             std::optional<QString>("Beta"));
}

// A display that no server answers, named on the command line or in the environment: the
// program says so and ends with 1, never with an abort.
void TestProgramStartUp::noDisplayIsToldAndEndsTheRun_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");
    int unused = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    const QString free = QStringLiteral(":%1").arg(unused);
    QTest::newRow("-display") << QStringList{"-display", free} << free;
    QTest::newRow("DISPLAY") << QStringList{} << free;
    QTest::newRow("none at all") << QStringList{} << QString();
}

void TestProgramStartUp::noDisplayIsToldAndEndsTheRun() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    ProgramRun run;
    QProcessEnvironment environment = run.Environment();
    if (arguments.isEmpty() && !display.isEmpty())
        environment.insert("DISPLAY", display);
    else if (arguments.isEmpty())
        environment.remove("DISPLAY");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(run.StartDirectory());
    program.start(DIALVANE_EXE, arguments);
    QVERIFY(program.waitForFinished(kProgramWaitMs));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(said.contains("cannot open display " + (display.isEmpty() ? "(none given)" : display)),
             qPrintable(said));
}

// No session bus named and none in the runtime folder: the toolkit (its accessibility bridge,
// at the first widget text) and the keyring both ask for one. None is started; the keyring
// keeps passwords in memory for the run.
void TestProgramStartUp::noSessionBusStartsNone() {
    ProgramRun run;
    run.UnsetVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = run.Path("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    run.SetVariable("XDG_RUNTIME_DIR", runtime);
    QVERIFY(run.Sim({"phonebook", "add", kEntry}));
    QVERIFY(!SessionBusSoughtOnDisplay());
    QVERIFY(run.Start());
    // The credentials dialog of the entry asks the keyring for its saved password.
    QVERIFY(run.Keys({"Home", "space", "alt+p", "e"}));
    QTRY_VERIFY_WITH_TIMEOUT(OtherWindow(kEntry) != 0, kProgramWaitMs);
    QVERIFY(run.Keys({"Escape"}, OtherWindow(kEntry)));
    QTRY_VERIFY_WITH_TIMEOUT(OtherWindow(kEntry) == 0, kProgramWaitMs);
    QVERIFY(run.CloseBox());
    QVERIFY2(!SessionBusSoughtOnDisplay(), "a session bus was looked for or started");
}

QTEST_MAIN(TestProgramStartUp)
#include "e2e_startup.moc"
