// Kills while the billing history is being archived: no record lost, none written twice.

#include "ArchiveFixture.h"
#include "ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

namespace {

// Spread over 2.5 times a clean shutdown, shared out among the test's workers.
constexpr int kKillPoints = 120;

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
    records.archived = ArchiveRows(
        FileBytes(QDir(run.StartDirectory()).filePath(kArchiveProvider + ".history.csv")));
    if (const auto provider = run.Provider(kArchiveProvider))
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

class TestArchiveKills : public QObject {
    Q_OBJECT

private slots:
    void killsWhileArchivingWriteEachRecordOnce();
};

// A call up and a full file: each exit archives. Killed at this run's share of moments
// spread over a shutdown, again and again; no record may be lost and, once a save has run
// whole, none doubled. The records of the fixture and each exit's are told apart by their
// times.
void TestArchiveKills::killsWhileArchivingWriteEachRecordOnce() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", kArchiveEntry, "StepMs=20"}));
    QVERIFY(run.Import(ArchiveSettings()));
    QVERIFY(WriteFile(QDir(run.StartDirectory()).filePath(kArchiveProvider + ".provider"),
                      FullProviderFile()));
    QVERIFY(run.Sim({"dial", kArchiveEntry}));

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
    const std::vector<int> points = WorkerShare(kKillPoints);
    int done = 0;
    for (const int point : points) {
        QVERIFY(run.Start());
        QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, ") != 0,
                                 kProgramWaitMs);
        const auto delay = std::chrono::microseconds(spanUs * point / kKillPoints);
        killedRunning += run.KillDuringShutdown(delay) ? 1 : 0;
        const CHeldRecords now = Everything(run);
        hitTheMove += now.overlap > 0 ? 1 : 0;
        const QSet<QString> settled = now.Settled();
        lost += QSet<QString>(seen).subtract(settled);
        seen += settled;
        if (++done % 10 == 0)
            qInfo("%d kills, %d between append and replacement, %d lost", done, hitTheMove,
                  int(lost.size()));
    }
    // A last, clean exit settles what the last kill left.
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());
    QVERIFY(run.WaitForExit(kProgramWaitMs));
    const CHeldRecords last = Everything(run);
    lost += QSet<QString>(seen).subtract(last.Settled());
    qInfo("kills: %d of %d over %lld ms of shutdown (%d while running); between the archive's "
          "append and the file's replacement: %d; duplicated rows: %d; lost records: %d",
          int(points.size()), kKillPoints, static_cast<long long>(spanUs / 1000), killedRunning,
          hitTheMove, last.Duplicates(), int(lost.size()));
    QCOMPARE(last.Duplicates(), 0);
    QCOMPARE(lost.size(), 0);
}

QTEST_MAIN(TestArchiveKills)
#include "e2e_archive_kills.moc"
