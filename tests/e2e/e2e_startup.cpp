// Starts that meet trouble left by earlier runs: a line that dropped while the program was
// not running, and a provider file the program cannot read.

#include "ProgramRun.h"
#include "platform/windows/X11WindowSystem.h"

#include <QFile>
#include <QTest>
#include <memory>

namespace {

const QString kEntry = QStringLiteral("Shaky Link");

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestProgramStartUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void suspendedLineCancelledWhileMessageIsUp();
    void unreadableProviderFileNeedsAnExplicitYes_data();
    void unreadableProviderFileNeedsAnExplicitYes();

private:
    // A shown window of the program with that title other than its main window.
    platform::WindowId OtherWindow(const ProgramRun& run, const QString& title);

    std::unique_ptr<platform::X11WindowSystem> m_windows;
};

void TestProgramStartUp::initTestCase() {
    m_windows = platform::X11WindowSystem::create();
    QVERIFY2(m_windows, "no X display");
}

platform::WindowId TestProgramStartUp::OtherWindow(const ProgramRun& run, const QString& title) {
    for (platform::WindowId window : m_windows->topLevelWindows()) {
        if (window != run.MainWindow() && m_windows->windowTitle(window) == title)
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
    QVERIFY2(QTest::qWaitFor(
                 [&] { return (dialog = OtherWindow(run, "Reestablish Connection")) != 0; }, 30000),
             "the service showed no reconnect dialog");
    platform::WindowId message = 0;
    QVERIFY2(
        QTest::qWaitFor([&] { return (message = OtherWindow(run, "Dialvane 95")) != 0; }, 30000),
        "no message about the suspended line");
    QVERIFY(run.Keys({"Escape"}, dialog));
    QVERIFY2(QTest::qWaitFor([&] { return !run.Sim({"status"}).value_or(kEntry).contains(kEntry); },
                             30000),
             "cancelling the reconnect dialog did not release the line");
    QVERIFY(run.Keys({"Return"}, message));
    QVERIFY(run.WaitForExit(30000));

    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());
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
    QVERIFY2(
        QTest::qWaitFor([&] { return (question = OtherWindow(run, "Dialvane 95")) != 0; }, 30000),
        "no question about the unreadable file");
    QVERIFY(run.Keys({key}, question));
    if (overwritten) {
        QVERIFY(QTest::qWaitFor([&] { return OtherWindow(run, "Dialvane 95") == 0; }, 30000));
        QVERIFY(run.CloseBox());
        QVERIFY(FileBytes(alpha) != broken);
        QVERIFY(run.Provider("Alpha"));
    } else {
        // Start-up failed: the program ends by itself, with a non-zero status.
        QVERIFY(QTest::qWaitFor([&] { return !run.IsRunning(); }, 30000));
        QCOMPARE(FileBytes(alpha), broken);
    }
    QCOMPARE(run.Text(kProductKey + "\\General", "Active provider"),
             std::optional<QString>("Beta"));
}

QTEST_MAIN(TestProgramStartUp)
#include "e2e_startup.moc"
