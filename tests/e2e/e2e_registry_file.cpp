// The real program with a registry file it cannot use: a named pipe, a dangling link, or a
// database that lost a table. It says why, on screen and on standard error, runs on
// settings in memory, and leaves the path as it found it.

#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

constexpr int kWaitMs = 30000;

// The folder's files but the shared-memory and log files SQLite keeps beside a database it
// looked at, and the lock that keeps a second copy of the program out.
QStringList FilesIn(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& name) {
        return name.endsWith("-shm") || name.endsWith("-wal") || name == "instance.lock";
    });
    return names;
}

// What stands at the path itself, links not followed.
mode_t KindAt(const QString& path) {
    struct stat seen {};
    return lstat(QFile::encodeName(path).constData(), &seen) == 0 ? seen.st_mode & S_IFMT : 0;
}

} // namespace

class TestProgramRegistryFile : public QObject {
    Q_OBJECT

private slots:
    void unusableFileIsLeftAlone_data();
    void unusableFileIsLeftAlone();

private:
    // Starts the program, answers its message about the file and closes it again; the
    // message it wrote to standard error.
    static QString RunPastTheMessage(ProgramRun& run);
};

void TestProgramRegistryFile::unusableFileIsLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("named pipe") << "fifo"
                                << "it is a named pipe (FIFO), not a regular file";
    QTest::newRow("dangling link") << "dangling"
                                   << "it is a link to a file that does not exist";
    QTest::newRow("table dropped") << "dropped"
                                   << "it is damaged: a table of the registry is missing";
}

void TestProgramRegistryFile::unusableFileIsLeftAlone() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    ProgramRun run;
    const QString file = run.RegistryFile();
    const QString folder = QFileInfo(file).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    if (kind == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(run.Path("elsewhere/registry.db"), file));
    } else {
        QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                           "\\General]\n\"Chat handle\"=\"Kept\"\n"));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "DROP TABLE reg_values", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const mode_t kindBefore = KindAt(file);
    const QByteArray bytesBefore = kind == "dropped" ? FileBytes(file) : QByteArray();
    const QStringList namesBefore = FilesIn(folder);

    const QString message = RunPastTheMessage(run);
    QVERIFY2(message.contains(QDir::toNativeSeparators(file)) && message.contains(says),
             qPrintable(message));
    QVERIFY(run.WaitForExit());

    QCOMPARE(KindAt(file), kindBefore);
    QCOMPARE(FilesIn(folder), namesBefore);
    QVERIFY(!QFileInfo::exists(run.Path("elsewhere")));
    if (kind == "dropped")
        QCOMPARE(FileBytes(file), bytesBefore);
}

QString TestProgramRegistryFile::RunPastTheMessage(ProgramRun& run) {
    run.CaptureErrorOutput();
    if (!run.Launch())
        return QStringLiteral("the program did not start");
    // The message comes before the main window, which has the same title.
    platform::WindowId box = 0;
    if (!QTest::qWaitFor([&] { return (box = run.FindWindow("^Dialvane 95$")) != 0; }, kWaitMs))
        return QStringLiteral("no message box");
    // The same text went to standard error before the box: its pipe may not be read yet.
    QString said;
    (void)QTest::qWaitFor(
        [&] {
            said += run.ErrorOutput();
            return said.contains(u'\n');
        },
        kWaitMs);
    platform::WindowId main = 0;
    if (!run.Keys({"Return"}, box) || !QTest::qWaitFor(
                                          [&] {
                                              main = run.FindWindow("^Dialvane 95$");
                                              return main != 0 && main != box;
                                          },
                                          kWaitMs))
        return QStringLiteral("no main window after the message: ") + said;
    // A close request as the desktop sends it at logout.
    run.Terminate();
    return said;
}

QTEST_MAIN(TestProgramRegistryFile)
#include "e2e_registry_file.moc"
