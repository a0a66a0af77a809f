// Provider files and the billing archive that are not what they seem: a named pipe or a link
// to a device where a provider file belongs, and an archive that cannot be written.

#include "ArchiveFixture.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void providerFileThatIsNotAFile_data();
    void providerFileThatIsNotAFile();
    void archiveThatCannotBeWrittenFallsBack_data();
    void archiveThatCannotBeWrittenFallsBack();
};

void TestHostileFiles::providerFileThatIsNotAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("link to a device") << "device";
}

// Start-up goes on with a new record and says why; the save at exit refuses the path and
// says so; the thing there stays as it was.
void TestHostileFiles::providerFileThatIsNotAFile() {
    QFETCH(QString, kind);
    ProgramRun run;
    QVERIFY(run.Import(ArchiveSettings()));
    const QString file = QDir(run.StartDirectory()).filePath(kArchiveProvider + ".provider");
    const QString node = run.Path("device");
    if (kind == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    } else {
        QCOMPARE(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        QVERIFY(QFile::link(node, file));
    }
    run.CaptureErrorOutput();
    QVERIFY2(run.Start(), "start-up did not finish");

    const auto windows = platform::X11WindowSystem::create();
    QVERIFY(windows);
    windows->closeRequest(run.MainWindow(), 100);
    const platform::WindowId box = WaitForDialog(run);
    QVERIFY(box != 0);
    QVERIFY(run.Keys({"Return"}, box));
    QVERIFY(!run.WaitForExit(kProgramWaitMs));
    QCOMPARE(run.ExitCode(), 1);
    const QString said = run.ErrorOutput();
    QVERIFY2(said.contains(file + ": it is a " + (kind == "pipe" ? "named pipe" : "symbolic link")),
             qPrintable(said));
    struct stat status {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &status), 0);
    QVERIFY(kind == "pipe" ? S_ISFIFO(status.st_mode) : S_ISLNK(status.st_mode));
    if (kind == "device") {
        QCOMPARE(::lstat(QFile::encodeName(node).constData(), &status), 0);
        QVERIFY(S_ISCHR(status.st_mode));
    }
}

void TestHostileFiles::archiveThatCannotBeWrittenFallsBack_data() {
    QTest::addColumn<QString>("blocker");
    QTest::newRow("folder") << "folder";
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("link") << "link";
}

// A full file and a call up: at exit the oldest records go to the folder archive/, billing
// goes on, and the exit is clean.
void TestHostileFiles::archiveThatCannotBeWrittenFallsBack() {
    QFETCH(QString, blocker);
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kArchiveEntry, "StepMs=20"}));
    QVERIFY(run.Import(ArchiveSettings()));
    const QDir start(run.StartDirectory());
    QVERIFY(WriteFile(start.filePath(kArchiveProvider + ".provider"), FullProviderFile()));
    const QString first = start.filePath(kArchiveProvider + ".history.csv");
    if (blocker == "folder")
        QVERIFY(QDir().mkpath(first));
    if (blocker == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(first).constData(), 0644), 0);
    if (blocker == "link") {
        QVERIFY(WriteFile(run.Path("unrelated.txt"), "mine\n"));
        QVERIFY(QFile::link(run.Path("unrelated.txt"), first));
    }
    QVERIFY(run.Sim({"dial", kArchiveEntry}));
    QVERIFY(run.Start());
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, ") != 0,
                             kProgramWaitMs);
    QVERIFY(run.CloseBox());
    QVERIFY(run.WaitForExit(kProgramWaitMs));

    const auto provider = run.Provider(kArchiveProvider);
    QVERIFY(provider);
    QCOMPARE(int(provider->m_history.size()), kFullHistory);
    const QStringList moved =
        ArchiveRows(FileBytes(start.filePath("archive/" + kArchiveProvider + ".history.csv")));
    QVERIFY2(moved.size() >= 1, qPrintable(QString::number(moved.size())));
    QCOMPARE(moved.first().section(u'|', 4, 4), kArchiveEntry);
    if (blocker == "link")
        QCOMPARE(FileBytes(run.Path("unrelated.txt")), QByteArray("mine\n"));
}

QTEST_MAIN(TestHostileFiles)
#include "e2e_hostile_files.moc"
