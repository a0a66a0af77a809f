// The program on a Wayland desktop, natively and through XWayland. No keyboard reaches it
// there: the run is driven by the simulated service, the command line and the registry.

#include "LaunchRun.h"
#include "ProgramRun.h"
#include "billing/ArchiveBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kNativeTitle = QStringLiteral("E2E Wayland Reader");
const QString kX11Title = QStringLiteral("E2E X Reader");
const QString kSettingsKey = kProductKey + "\\Settings";

QByteArray Quoted(const QString& text) {
    return "\"" + text.toUtf8() + "\"";
}

// A native Wayland window listed twice, neither allowed a second copy, and an X11 one; all
// closed at the end. The native one marks each start of it in the file.
QByteArray MixedLaunchListBytes(const QString& marks) {
    const QByteArray native = "QT_QPA_PLATFORM=wayland " + Quoted(MARKED_WINDOW_EXE) + " " +
                              Quoted(kNativeTitle) + " " + Quoted(marks);
    ArchiveBytes list;
    list.classTag(3).u16(3); // CObList
    for (int copy = 0; copy < 2; ++copy) {
        if (copy == 0)
            list.newClass("CLaunchObj", 1);
        else
            list.classTag(9); // CLaunchObj, numbered after the objects and classes before it
        list.text("/usr/bin/env").text(native).text("").u16(0).u16(0).text(kNativeTitle.toUtf8());
        list.u8(0).u8(1);
    }
    list.classTag(9)
        .text("xmessage")
        .text("-title " + Quoted(kX11Title) + " \"You have mail\"")
        .text("")
        .u16(0)
        .u16(0)
        .text(kX11Title.toUtf8())
        .u8(0)
        .u8(1);
    return list.bytes();
}

QByteArray EmptyLaunchListBytes() {
    return ArchiveBytes().classTag(3).u16(0).bytes();
}

// Any tool call on this desktop is bounded.
QString ToolOutput(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start("timeout", QStringList{"10", program} + arguments);
    if (!tool.waitForFinished(20000))
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

bool X11WindowTitled(const QString& title) {
    return !ToolOutput("xdotool",
                       {"search", "--name", "^" + QRegularExpression::escape(title) + "$"})
                .trimmed()
                .isEmpty();
}

QList<qint64> Marks(const QString& path) {
    QList<qint64> pids;
    for (const QByteArray& line : FileBytes(path).split('\n')) {
        if (!line.isEmpty())
            pids.append(line.toLongLong());
    }
    return pids;
}

bool ProcessRuns(qint64 pid) {
    const QByteArray stat = FileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray state = stat.mid(stat.lastIndexOf(')') + 2, 1);
    return !stat.isEmpty() && state != "Z" && state != "X";
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void launchedProgramsEndedAtForcedDisconnect_data();
    void launchedProgramsEndedAtForcedDisconnect();
    void storedPositionSurvivesNativeRun_data();
    void storedPositionSurvivesNativeRun();
    void titleReachesTheCompositor();
};

void TestWayland::initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "no Wayland compositor");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no XWayland display");
}

void TestWayland::launchedProgramsEndedAtForcedDisconnect_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("native") << "wayland";
    QTest::newRow("xwayland") << "xcb";
}

void TestWayland::launchedProgramsEndedAtForcedDisconnect() {
    QFETCH(QString, platform);
    ProgramRun run;
    run.SetVariable("QT_QPA_PLATFORM", platform);
    const QString marks = run.Path("marks");
    QVERIFY(PrepareDialAtStart(run, MixedLaunchListBytes(marks)));
    QVERIFY(run.Launch({"/DISCONNECT:0.25"}));

    QVERIFY2(QTest::qWaitFor([&] { return !Marks(marks).isEmpty(); }, kProgramWaitMs),
             "the native launch item never started");
    QVERIFY2(QTest::qWaitFor([&] { return X11WindowTitled(kX11Title); }, kProgramWaitMs),
             "the X11 launch item never showed");
    const qint64 native = Marks(marks).front();
    QVERIFY(ProcessRuns(native));

    QVERIFY(run.WaitForExit(kProgramWaitMs));
    // Its recorded process still ran, so the second listing of it was not started.
    QCOMPARE(Marks(marks).size(), qsizetype(1));
    QTRY_VERIFY2_WITH_TIMEOUT(!ProcessRuns(native), "the native program was left running",
                              kProgramWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!X11WindowTitled(kX11Title), "the X11 program was left running",
                              kProgramWaitMs);
}

void TestWayland::storedPositionSurvivesNativeRun_data() {
    QTest::addColumn<QString>("stored");
    // As a run under X11 left it, at a place of its own.
    QTest::newRow("normal") << "0,1,-1,-1,-1,-1,176,132,816,612";
    QTest::newRow("maximised") << "2,3,-1,-1,-1,-1,176,132,816,612";
    QTest::newRow("off the screen") << "0,1,-1,-1,-1,-1,3000,2000,3640,2480";
}

void TestWayland::storedPositionSurvivesNativeRun() {
    QFETCH(QString, stored);
    ProgramRun run;
    run.SetVariable("QT_QPA_PLATFORM", "wayland");
    QVERIFY(PrepareDialAtStart(run, EmptyLaunchListBytes()));
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kSettingsKey + "]\n\"WindowPos\"=\"" +
                       stored + "\"\n"));
    QVERIFY(run.Launch({"/DISCONNECT:0.05"}));
    QVERIFY(run.WaitForExit(kProgramWaitMs));

    const auto saved = run.Text(kSettingsKey, "WindowPos");
    QVERIFY(saved.has_value());
    const QStringList fields = saved->split(u',');
    QCOMPARE(fields.size(), qsizetype(10));
    // The state, the place and the size come back as they were given.
    QCOMPARE(*saved, stored);
}

// What the program asks of the compositor, as the Wayland library logs it: a title set
// reaches the screen with the next frame the window commits.
void TestWayland::titleReachesTheCompositor() {
    ProgramRun run;
    run.SetVariable("QT_QPA_PLATFORM", "wayland");
    run.SetVariable("WAYLAND_DEBUG", "client");
    run.CaptureErrorOutput();
    QVERIFY(PrepareDialAtStart(run, EmptyLaunchListBytes()));
    QVERIFY(run.Launch({"/DISCONNECT:0.1"}));
    QVERIFY(run.WaitForExit(kProgramWaitMs));
    const QStringList log = run.ErrorOutput().split(u'\n');

    static const QRegularExpression setTitle(
        QStringLiteral(R"(xdg_toplevel@\d+\.set_title\("(\d+ \d\d:\d\d:\d\d), )"));
    static const QRegularExpression commit(QStringLiteral(R"( -> wl_surface@\d+\.commit\(\))"));
    QStringList shown;
    QString pending;
    for (const QString& line : log) {
        const auto title = setTitle.match(line);
        if (title.hasMatch())
            pending = title.captured(1);
        else if (!pending.isEmpty() && commit.match(line).hasMatch() && !shown.contains(pending))
            shown.append(std::exchange(pending, QString()));
    }
    // The call lasts several seconds; each second's title is drawn.
    QVERIFY2(shown.size() >= 3, qPrintable(shown.join(u'|')));
    QVERIFY2(shown.contains(QStringLiteral("0 00:00:03")), qPrintable(shown.join(u'|')));
}

QTEST_GUILESS_MAIN(TestWayland)
#include "e2e_wayland.moc"
