// Provider files and the billing archive that are not what they seem: a named pipe or a link
// to a device where a provider file belongs, an archive that cannot be written, and kills
// while the history is being archived.

#include "ProgramRun.h"

#include "billing/BillHistoryObj.h"
#include "billing/CBillHistoryDlg.h"
#include "billing/HistoryText.h"
#include "billing/ProviderFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

const QString kProvider = QStringLiteral("Metro");
const QString kEntry = QStringLiteral("Metro line");
// The most history records a file with one rate and no launch items holds.
constexpr int kFullHistory = 32756;

QString Settings() {
    return "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\Providers\\" + kProvider +
           "]\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\General]\n\"Active provider\"=\"" +
           kProvider + "\"\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\RAS Entries\\" + kEntry +
           "]\n\"Provider\"=\"" + kProvider + "\"\n";
}

// A provider file as full as one can be, its records a second apart.
QByteArray FullProviderFile() {
    CProviderObj provider;
    for (int index = 0; index < kFullHistory; ++index) {
        CBillHistoryObj& record = provider.m_history.emplace_back();
        record.m_when = 1000000000 + index;
        record.m_kind = BILL_DISCONNECT;
        record.m_entryName.Set(kEntry);
    }
    return StoreProvider(provider).bytes;
}

// A record as the archive shows it, its columns joined.
QString RecordText(const CBillHistoryObj& record) {
    QStringList columns;
    for (int column = 0; column < CBillHistoryDlg::COLUMN_COUNT; ++column)
        columns << HistoryColumnText(record, column);
    return columns.join(u'|');
}

// The rows of a CSV text, each one's fields joined the same way; the header is left out.
QStringList ArchiveRows(const QByteArray& bytes) {
    QStringList rows;
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar ch = text.at(at);
        if (quoted) {
            if (ch == u'"' && at + 1 < text.size() && text.at(at + 1) == u'"')
                field += text.at(++at);
            else if (ch == u'"')
                quoted = false;
            else
                field += ch;
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u',') {
            fields << field;
            field.clear();
        } else if (ch == u'\n') {
            fields << field;
            field.clear();
            rows << fields.join(u'|');
            fields.clear();
        } else if (ch != u'\r') {
            field += ch;
        }
    }
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

} // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void providerFileThatIsNotAFile_data();
    void providerFileThatIsNotAFile();
    void archiveThatCannotBeWrittenFallsBack_data();
    void archiveThatCannotBeWrittenFallsBack();
    void killsWhileArchivingWriteEachRecordOnce();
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
    QVERIFY(run.Import(Settings()));
    const QString file = QDir(run.StartDirectory()).filePath(kProvider + ".provider");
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
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=20"}));
    QVERIFY(run.Import(Settings()));
    const QDir start(run.StartDirectory());
    QVERIFY(WriteFile(start.filePath(kProvider + ".provider"), FullProviderFile()));
    const QString first = start.filePath(kProvider + ".history.csv");
    if (blocker == "folder")
        QVERIFY(QDir().mkpath(first));
    if (blocker == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(first).constData(), 0644), 0);
    if (blocker == "link") {
        QVERIFY(WriteFile(run.Path("unrelated.txt"), "mine\n"));
        QVERIFY(QFile::link(run.Path("unrelated.txt"), first));
    }
    QVERIFY(run.Sim({"dial", kEntry}));
    QVERIFY(run.Start());
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, ") != 0,
                             kProgramWaitMs);
    QVERIFY(run.CloseBox());
    QVERIFY(run.WaitForExit(kProgramWaitMs));

    const auto provider = run.Provider(kProvider);
    QVERIFY(provider);
    QCOMPARE(int(provider->m_history.size()), kFullHistory);
    const QStringList moved =
        ArchiveRows(FileBytes(start.filePath("archive/" + kProvider + ".history.csv")));
    QVERIFY2(moved.size() >= 1, qPrintable(QString::number(moved.size())));
    QCOMPARE(moved.first().section(u'|', 4, 4), kEntry);
    if (blocker == "link")
        QCOMPARE(FileBytes(run.Path("unrelated.txt")), QByteArray("mine\n"));
}

namespace {

// Every record the program holds: the archive's rows, oldest first, and the provider file's.
struct CHeldRecords {
    QStringList archived;
    QStringList held;
    // Rows at the archive's end that are also the oldest of the provider file: what a kill
    // between the archive's append and the file's replacement leaves.
    int overlap = 0;

    // Each record once, as the next whole save will leave them.
    QSet<QString> Settled() const {
        QSet<QString> rows(archived.begin(), archived.end());
        for (const QString& row : held)
            rows.insert(row);
        return rows;
    }
    int Duplicates() const {
        return static_cast<int>(archived.size() -
                                QSet<QString>(archived.begin(), archived.end()).size()) +
               overlap;
    }
};

CHeldRecords Everything(ProgramRun& run) {
    CHeldRecords records;
    records.archived =
        ArchiveRows(FileBytes(QDir(run.StartDirectory()).filePath(kProvider + ".history.csv")));
    if (const auto provider = run.Provider(kProvider))
        for (const auto& record : provider->m_history)
            records.held << RecordText(record);
    const QStringList& archived = records.archived;
    for (qsizetype count = std::min(archived.size(), records.held.size());
         count > 0 && records.overlap == 0; --count)
        if (archived.mid(archived.size() - count) == records.held.mid(0, count))
            records.overlap = static_cast<int>(count);
    return records;
}

} // namespace

// A call up and a full file: each exit archives. Killed at moments spread over a shutdown,
// again and again; no record may be lost and, once a save has run whole, none doubled. The
// records of the fixture and each exit's are told apart by their times.
void TestHostileFiles::killsWhileArchivingWriteEachRecordOnce() {
    constexpr int kKills = 120;
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=20"}));
    QVERIFY(run.Import(Settings()));
    QVERIFY(WriteFile(QDir(run.StartDirectory()).filePath(kProvider + ".provider"),
                      FullProviderFile()));
    QVERIFY(run.Sim({"dial", kEntry}));

    // Clean exits first: how long one takes here, now, with an archive to append to (the
    // first exit makes it).
    qint64 shutdownUs = 0;
    for (int exit = 0; exit < 2; ++exit) {
        QVERIFY(run.Start());
        QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, ") != 0,
                                 kProgramWaitMs);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run.Terminate());
        shutdownUs = clock.nsecsElapsed() / 1000;
    }
    // Well past it: a killed run's shutdown can be slower than a clean one, and the save
    // that archives comes last.
    const qint64 spanUs = shutdownUs * 5 / 2;
    const CHeldRecords first = Everything(run);
    QVERIFY(!first.archived.isEmpty());
    QCOMPARE(first.Duplicates(), 0);

    QSet<QString> seen = first.Settled();
    QSet<QString> lost;
    int killedRunning = 0;
    int hitTheMove = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        QVERIFY(run.Start());
        QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, ") != 0,
                                 kProgramWaitMs);
        const auto delay = std::chrono::microseconds(spanUs * kill / kKills);
        killedRunning += run.KillDuringShutdown(delay) ? 1 : 0;
        const CHeldRecords now = Everything(run);
        hitTheMove += now.overlap > 0 ? 1 : 0;
        const QSet<QString> settled = now.Settled();
        lost += QSet<QString>(seen).subtract(settled);
        seen += settled;
        if ((kill + 1) % 20 == 0)
            qInfo("%d kills, %d between append and replacement, %d lost", kill + 1, hitTheMove,
                  int(lost.size()));
    }
    // A last, clean exit settles what the last kill left.
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());
    QVERIFY(run.WaitForExit(kProgramWaitMs));
    const CHeldRecords last = Everything(run);
    lost += QSet<QString>(seen).subtract(last.Settled());
    qInfo("kills: %d over %lld ms of shutdown (%d while running); between the archive's append "
          "and the file's replacement: %d; duplicated rows: %d; lost records: %d",
          kKills, static_cast<long long>(spanUs / 1000), killedRunning, hitTheMove,
          last.Duplicates(), int(lost.size()));
    QCOMPARE(last.Duplicates(), 0);
    QCOMPARE(lost.size(), 0);
}

QTEST_MAIN(TestHostileFiles)
#include "e2e_hostile_files.moc"
