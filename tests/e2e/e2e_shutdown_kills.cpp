// The real program killed at many moments of its shutdown, with a connection up and a
// phonebook of 31 entries: every entry keeps all six of its statistics values each time,
// those of the last run or those of this one.

#include "ProgramRun.h"
#include "ScreenWindows.h"

#include "platform/registry/SqliteRegistry.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int kEntries = 31;
constexpr int kKillPoints = 200;
// Programs side by side in each worker, each with its own settings folder; the workers (runs
// of this test on displays of their own) share out the points.
constexpr int kPrograms = 4;
// Where the kills landed is told in this many equal parts of the shutdown.
constexpr int kParts = 5;
constexpr int kStartTimeoutMs = 90000;

const QString kEntriesKey = kProductKey + QStringLiteral("\\RAS Entries");
const QString kPrimary = QStringLiteral("Primary provider");
const char* const kCounts[] = {"Attempts", "Connects", "Drops", "Last call elapsed",
                               "Last call cost"};

// Each program finds the service's "Connected to" window by its title on the shared display,
// so the entries of each have names of their own.
QString EntryName(int program, int index) {
    return QStringLiteral("Station %1 entry %2").arg(program).arg(index, 2, 10, QLatin1Char('0'));
}

QString Settings(int program) {
    QString text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\Providers\\" + kPrimary +
                   "]\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                   "\\General]\n\"Active provider\"=\"" + kPrimary + "\"\n";
    // The system chooses each program's chat port, so programs side by side never share one.
    text += QStringLiteral("\"ChatPort\"=dword:00000000\n");
    text += QStringLiteral("\"Connected to Title\"=\"Connected to Station %1 \"\n").arg(program);
    for (int index = 0; index < kEntries; ++index) {
        text += "\n[HKEY_CURRENT_USER\\" + kEntriesKey + "\\" + EntryName(program, index) + "]\n";
        text += "\"Provider\"=\"" + kPrimary + "\"\n";
        for (const char* name : kCounts)
            text += QStringLiteral("\"%1\"=dword:%2\n")
                        .arg(name)
                        .arg(index + 1, 8, 16, QLatin1Char('0'));
    }
    return text;
}

bool SetUp(ProgramRun& run, int program) {
    for (int index = 0; index < kEntries; ++index) {
        if (!run.Sim({"phonebook", "add", EntryName(program, index), "StepMs=20"}))
            return false;
    }
    return run.Import(Settings(program)) && run.Sim({"dial", EntryName(program, 0)});
}

// Entries of the phonebook that lack one of their six values, or hold another provider.
int EntriesLost(ProgramRun& run, int program) {
    QString error;
    const auto registry = platform::SqliteRegistry::open(run.RegistryFile(), &error);
    if (!registry) {
        qWarning("%s", qPrintable(error));
        return kEntries;
    }
    int lost = 0;
    for (int index = 0; index < kEntries; ++index) {
        const QString key = kEntriesKey + "\\" + EntryName(program, index);
        const auto provider = registry->readValue(key, "Provider");
        bool whole =
            provider && provider->type == platform::REG_SZ && provider->toString() == kPrimary;
        for (const char* name : kCounts) {
            const auto value = registry->readValue(key, name);
            whole = whole && value && value->type == platform::REG_DWORD;
        }
        lost += whole ? 0 : 1;
    }
    return lost;
}

// Windows of the display whose title shows a priced call: one for each program once its
// start-up is over, mapped or not (the test is about the registry, not the window manager).
int PricedWindows() {
    static const QRegularExpression priced(QStringLiteral("^[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, "));
    return int(screen::WindowsTitled(priced).size());
}

// Starts the first count programs and waits for their start-ups to end.
bool LaunchAll(std::vector<std::unique_ptr<ProgramRun>>& runs, size_t count) {
    const auto launched = runs.begin() + qsizetype(count);
    for (auto run = runs.begin(); run != launched; ++run) {
        if (!(*run)->Launch())
            return false;
    }
    const auto allRunning = [&] {
        return std::all_of(runs.begin(), launched, [](auto& run) { return run->IsRunning(); });
    };
    return QTest::qWaitFor(
               [&] {
                   QTest::qWait(100); // spares the display a search every few milliseconds
                   return !allRunning() || PricedWindows() == int(count);
               },
               kStartTimeoutMs) &&
           allRunning();
}

} // namespace

class TestProgramShutdownKills : public QObject {
    Q_OBJECT

private slots:
    void everyEntryStaysWhole();
};

void TestProgramShutdownKills::everyEntryStaysWhole() {
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (int program = 0; program < kPrograms; ++program) {
        runs.push_back(std::make_unique<ProgramRun>());
        // The test is about the shutdown, not the start-up's deferred actions.
        runs.back()->ShortenWaits();
        QVERIFY(SetUp(*runs.back(), program));
    }

    // Clean shutdowns first: how long one takes on this machine, now.
    QVERIFY(LaunchAll(runs, runs.size()));
    std::vector<qint64> shutdownsUs;
    for (int program = 0; program < kPrograms; ++program) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(runs[program]->Terminate());
        shutdownsUs.push_back(clock.nsecsElapsed() / 1000);
        QCOMPARE(EntriesLost(*runs[program], program), 0);
    }
    // A little past a typical one, so the last points fall after the program is gone; the
    // first shutdowns of a run are the slowest.
    std::sort(shutdownsUs.begin(), shutdownsUs.end());
    const qint64 spanUs = shutdownsUs[shutdownsUs.size() / 2] * 6 / 5;

    // Kills inside the shutdown and after the program had ended, by part of the span.
    std::array<int, kParts> inside{};
    std::array<int, kParts> after{};
    int pointsWithLoss = 0;
    int entriesLost = 0;
    const std::vector<int> points = WorkerShare(kKillPoints);
    for (size_t first = 0; first < points.size(); first += kPrograms) {
        const size_t count = std::min(points.size() - first, size_t(kPrograms));
        QVERIFY(LaunchAll(runs, count));
        for (size_t program = 0; program < count; ++program) {
            const int point = points[first + program];
            const auto delay = std::chrono::microseconds(spanUs * point / kKillPoints);
            const bool running = runs[program]->KillDuringShutdown(delay);
            (running ? inside : after)[point * kParts / kKillPoints] += 1;
            const int lost = EntriesLost(*runs[program], int(program));
            pointsWithLoss += lost > 0 ? 1 : 0;
            entriesLost += lost;
        }
    }
    const auto parts = [](const std::array<int, kParts>& counts) {
        QStringList texts;
        for (int count : counts)
            texts << QString::number(count);
        return texts.join('/');
    };
    qInfo("kill points: %zu of %d over %lld ms of shutdown; killed inside the shutdown %s, "
          "after it %s (by fifth of the span); points with lost entries: %d; entries lost: %d",
          points.size(), kKillPoints, static_cast<long long>(spanUs / 1000),
          qPrintable(parts(inside)), qPrintable(parts(after)), pointsWithLoss, entriesLost);
    QCOMPARE(entriesLost, 0);
}

QTEST_MAIN(TestProgramShutdownKills)
#include "e2e_shutdown_kills.moc"
