// The demo start as a user makes it: scripts/run.sh builds what it runs, seeds the demo
// phonebook and start directory, and starts the program there. The build tree is the one
// the tests run from, with cmake stood in for, so the test sees what the script asks it for.

#include "EntryDriving.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr int kWaitMs = 60000;

// Records each call and does nothing: the programs are built already.
bool WriteFakeCmake(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$DV_CMAKE_CALLS\"\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList Lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The chat engine binds its port once it has read the peer list; the run lets the system
// choose the port, and the program says which it got.
bool ChatPortBound(ProgramRun& run, QString& said) {
    said += run.ErrorOutput();
    static const QRegularExpression line(QStringLiteral("^Chat port (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch port = line.match(said);
    if (!port.hasMatch())
        return false;
    QProcess ss;
    ss.start("ss", {"-H", "-u", "-l", "-n", QStringLiteral("sport = :%1").arg(port.captured(1))});
    return ss.waitForFinished(30000) && !ss.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

class TestRunScript : public QObject {
    Q_OBJECT

private slots:
    void buildsTheTwoProgramsAndConnectsWithoutProblems();
};

void TestRunScript::buildsTheTwoProgramsAndConnectsWithoutProblems() {
    ProgramRun run;
    QVERIFY(QDir().mkpath(run.Path("bin")));
    QVERIFY(WriteFakeCmake(run.Path("bin/cmake")));
    run.SetVariable("PATH", run.Path("bin") + ':' + qEnvironmentVariable("PATH"));
    run.SetVariable("DV_CMAKE_CALLS", run.Path("cmake-calls"));
    run.SetVariable("DIALVANE_BUILD_DIR", QStringLiteral(DV_BUILD_DIR));
    run.SetProgram(QStringLiteral(DV_RUN_SCRIPT));
    // The demo's clear line is dialled at start-up.
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kEntriesKey +
                       "\\Clear Line]\n\"Provider\"=\"Primary provider\"\n\n"
                       "[HKEY_CURRENT_USER\\" +
                       kProductKey + "\\General]\n\"Startup Dial\"=dword:00000001\n"));
    run.CaptureErrorOutput();
    QVERIFY(run.Start());

    const QStringList builds = Lines(run.Path("cmake-calls")).filter(QStringLiteral("--build"));
    QCOMPARE(builds, QStringList{QStringLiteral("--build %1 --target dialvane dialvane-sim")
                                     .arg(QStringLiteral(DV_BUILD_DIR))});
    const QString startDirectory = run.Path("data/dialvane95");
    QVERIFY(QFile::exists(startDirectory + "/CHATLIST.TXT"));
    const auto phonebook = run.Sim({"phonebook", "list"});
    QVERIFY(phonebook && phonebook->contains("Clear Line"));

    QString said;
    QTRY_VERIFY2_WITH_TIMEOUT(ChatPortBound(run, said), qPrintable(said), kWaitMs);
    const QString trace = CopiedTrace(run, "Dialing Clear Line", kWaitMs);
    QVERIFY2(trace.contains("Dialing Clear Line"), qPrintable(trace));
    QVERIFY2(!trace.contains("PROBLEM"), qPrintable(trace));
    QVERIFY(run.CloseBox());
    QVERIFY(run.Sim({"hangup"}));
}

QTEST_MAIN(TestRunScript)
#include "e2e_runscript.moc"
