// What the program does when it is not alone or not lucky: a second copy on the same
// settings, a close request while start-up asks something, a save that cannot be written,
// and the leftovers of a save cut short by a kill.

#include "ProgramRun.h"
#include "billing/ProviderFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestDataSafety : public QObject {
    Q_OBJECT

private slots:
    void secondCopyHandsOver_data();
    void secondCopyHandsOver();
    void closeDuringStartUpMessage_data();
    void closeDuringStartUpMessage();
    void failedSaveIsReported();
    void saveLeftoversRemovedAtStart();
};

void TestDataSafety::secondCopyHandsOver_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("plain") << QStringList() << 0 << "brought to the front";
    QTest::newRow("provider switch") << QStringList{"/PROVIDER:Other"} << 1 << "left as it is";
    QTest::newRow("disconnect switch") << QStringList{"/DISCONNECT:5"} << 1 << "left as it is";
}

void TestDataSafety::secondCopyHandsOver() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    ProgramRun run;
    QVERIFY(run.Start());
    QVERIFY(QProcess::execute("xdotool", {"windowminimize", QString::number(run.MainWindow())}) ==
            0);
    QVERIFY(QTest::qWaitFor([&] { return run.WindowState().contains("_NET_WM_STATE_HIDDEN"); },
                            kProgramWaitMs));

    QProcess second;
    second.setProcessEnvironment(run.Environment());
    second.setWorkingDirectory(run.StartDirectory());
    second.start(DIALVANE_EXE, arguments);
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), exitCode);
    const QString error = QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(error.contains(said), qPrintable(error));

    // The running copy came back on screen and runs on.
    QVERIFY2(QTest::qWaitFor([&] { return !run.WindowState().contains("_NET_WM_STATE_HIDDEN"); },
                             kProgramWaitMs),
             qPrintable(run.WindowState()));
    QVERIFY(run.IsRunning());
    QVERIFY(run.CloseBox());
}

void TestDataSafety::closeDuringStartUpMessage_data() {
    QTest::addColumn<QString>("providerFile");
    QTest::addColumn<QString>("activeProvider");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("provider not found") << QString() << "Nowhere" << 0;
    // Cancelled, the question is a No: start-up ends and the file stays as it was.
    QTest::newRow("unreadable provider file") << "not an archive"
                                              << "Metro" << 1;
}

// Nobody may be there to answer: the close request cancels the message and the program ends.
void TestDataSafety::closeDuringStartUpMessage() {
    QFETCH(QString, providerFile);
    QFETCH(QString, activeProvider);
    QFETCH(int, exitCode);
    ProgramRun run;
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\Providers\\Metro]\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\General]\n\"Active provider\"=\"" + activeProvider + "\"\n"));
    const QString file = QDir(run.StartDirectory()).filePath("Metro.provider");
    if (!providerFile.isEmpty())
        QVERIFY(WriteFile(file, providerFile.toLatin1()));

    QVERIFY(run.Start());
    QVERIFY(WaitForDialog(run) != 0);
    QCOMPARE(::kill(pid_t(run.ProcessId()), SIGTERM), 0);
    (void)run.WaitForExit(60000);
    QVERIFY2(!run.IsRunning(), "the close request was lost");
    QCOMPARE(run.ExitCode(), exitCode);
    if (!providerFile.isEmpty()) {
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), providerFile.toLatin1());
    }
}

void TestDataSafety::failedSaveIsReported() {
    ProgramRun run;
    QVERIFY(run.ImportStartupDial());
    QVERIFY(run.Sim({"phonebook", "add", "Home Line", "StepMs=50"}));
    run.CaptureErrorOutput();
    QVERIFY(run.Start());
    // A directory where the file belongs cannot be replaced by the new file.
    const QString blocked = QDir(run.StartDirectory()).filePath("Primary provider.provider");
    QFile::remove(blocked);
    QVERIFY(QDir().mkpath(blocked + "/inside"));

    const auto windows = platform::X11WindowSystem::create();
    QVERIFY(windows);
    windows->closeRequest(run.MainWindow(), 100);
    const platform::WindowId box = WaitForDialog(run);
    QVERIFY2(box != 0, "no message about the failed save");
    // The window is still there while the user reads why.
    QVERIFY(run.IsRunning());
    QVERIFY(run.FindWindow("^Dialvane 95$") != 0);
    QVERIFY(run.Keys({"Return"}, box));
    QVERIFY(!run.WaitForExit(60000));
    QVERIFY(!run.IsRunning());
    QCOMPARE(run.ExitCode(), 1);
    const QString said = run.ErrorOutput();
    QVERIFY2(said.contains(QDir(blocked).absolutePath() + ": "), qPrintable(said));
}

void TestDataSafety::saveLeftoversRemovedAtStart() {
    ProgramRun run;
    const QDir start(run.StartDirectory());
    const QString leftover = start.filePath("Primary provider.provider.Xy12Ab");
    const QString writing = start.filePath("Primary provider.provider.Qw34Er");
    const QString unrelated = start.filePath("notes.txt.Zz99Zz");
    for (const QString& path : {leftover, writing, unrelated})
        QVERIFY(WriteFile(path, "half a provider"));
    // Another program's save in progress holds its lock.
    const int held = ::open(QFile::encodeName(writing).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    QVERIFY(run.Start());
    QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(leftover); }, 30000));
    QVERIFY(QFile::exists(writing));
    QVERIFY(QFile::exists(unrelated));
    QVERIFY(run.CloseBox());
    ::close(held);
}

QTEST_MAIN(TestDataSafety)
#include "e2e_datasafety.moc"
