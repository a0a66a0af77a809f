// The real program dials a provider at start-up on the simulated service, leaves the
// connection up when it is closed, and adopts it at the next start.

#include "ProgramRun.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kEntriesKey = kProductKey + QStringLiteral("\\RAS Entries");

QString Settings() {
    QString text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\General]\n";
    text += "\"Startup Dial\"=dword:00000001\n\"Busy Delay\"=dword:00000001\n";
    for (const char* entry : {"A", "B"}) {
        text += "\n[HKEY_CURRENT_USER\\" + kEntriesKey + "\\" + entry + "]\n";
        text += "\"Provider\"=\"Primary provider\"\n";
    }
    return text;
}

// The mapped "Connected to" window of the entry, as any program on the display sees it.
bool StatusWindowShown(const QString& entryName) {
    QProcess xdotool;
    xdotool.start("xdotool",
                  {"search", "--onlyvisible", "--name", "^Connected to " + entryName + "$"});
    return xdotool.waitForFinished(10000) && !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

// The connection lines of "dialvane-sim status" that are up: handle and entry.
QStringList ConnectionsUp(ProgramRun& run) {
    QStringList up;
    const auto status = run.Sim({"status"});
    if (!status)
        return up;
    for (const QString& line : status->split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields.size() >= 3 && fields.at(2) == QStringLiteral("Connected"))
            up.append(fields.at(0) + ' ' + fields.at(1));
    }
    return up;
}

} // namespace

class TestProgramDial : public QObject {
    Q_OBJECT

private slots:
    void startUpDialCyclesAndNextStartAdopts();
};

void TestProgramDial::startUpDialCyclesAndNextStartAdopts() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "A", "Outcomes=busy connect", "StepMs=40"}));
    QVERIFY(run.Sim({"phonebook", "add", "B", "Outcomes=busy connect", "StepMs=40"}));
    QVERIFY(run.Import(Settings()));

    QVERIFY(run.Start());
    // A busy, B busy, A connects; two seconds later the status window is read and hidden.
    QTRY_COMPARE_WITH_TIMEOUT(ConnectionsUp(run).size(), 1, kProgramWaitMs);
    const QString connection = ConnectionsUp(run).at(0);
    QVERIFY2(connection.endsWith(" A"), qPrintable(connection));
    QTRY_VERIFY_WITH_TIMEOUT(StatusWindowShown("A"), kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!StatusWindowShown("A"), kProgramWaitMs);
    QVERIFY(run.CloseBox());

    QCOMPARE(run.Dword(kEntriesKey + "\\A", "Attempts"), std::optional<uint32_t>(2));
    QCOMPARE(run.Dword(kEntriesKey + "\\A", "Connects"), std::optional<uint32_t>(1));
    QCOMPARE(run.Dword(kEntriesKey + "\\B", "Attempts"), std::optional<uint32_t>(1));
    QCOMPARE(run.Dword(kEntriesKey + "\\B", "Connects"), std::optional<uint32_t>(0));
    // The connection outlives the program.
    QCOMPARE(ConnectionsUp(run), QStringList{connection});

    // Adopted, not dialled again: the counts stay, the same connection stays up.
    QVERIFY(run.Start());
    QTRY_VERIFY_WITH_TIMEOUT(StatusWindowShown("A"), kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!StatusWindowShown("A"), kProgramWaitMs);
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Dword(kEntriesKey + "\\A", "Attempts"), std::optional<uint32_t>(2));
    QCOMPARE(run.Dword(kEntriesKey + "\\A", "Connects"), std::optional<uint32_t>(1));
    QCOMPARE(run.Dword(kEntriesKey + "\\B", "Attempts"), std::optional<uint32_t>(1));
    QCOMPARE(ConnectionsUp(run), QStringList{connection});
    QVERIFY(run.Sim({"hangup"}));
}

QTEST_MAIN(TestProgramDial)
#include "e2e_dial.moc"
