// The real program under X: started in a fresh start directory with its own settings,
// closed from outside, judged by what it left in the registry.

#include "ProgramRun.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace {

// Builds registry text for a chosen start state, runs the program on it, closes it and compares
// the values it saved with those it was given. SettingsFile writes the input; IsPlacement and
// IsMaximised judge saved text and live window state. A test moves in a fixed order: import,
// start, wait until the window shows the expected state, close, then read the registry. The wait
// matters because the close saves whatever state the window has by then.
const QString kSettingsKey = kProductKey + QStringLiteral("\\Settings");
const QString kGeneralKey = kProductKey + QStringLiteral("\\General");
// Order matters: SettingsFile and the restart test pair these names by index with a list of sizes.
const QStringList kPaneValues{"ConnectPane", "TreePane", "EditPane", "ChatPane"};

// Builds a registry import file. An empty windowPos or an empty panes list leaves those values
// out, so the program starts without them. panes may hold no more entries than kPaneValues, which
// is indexed alongside it.
QString SettingsFile(const QString& windowPos, const QList<int>& panes, int saveOnExit = 1) {
    QString text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kSettingsKey + "]\n";
    if (!windowPos.isEmpty())
        text += "\"WindowPos\"=\"" + windowPos + "\"\n";
    // Sizes are written as eight zero-padded hex digits, so 170 becomes dword:000000aa.
    for (int i = 0; i < panes.size(); ++i)
        text += QStringLiteral("\"%1\"=dword:%2\n")
                    .arg(kPaneValues[i])
                    .arg(panes[i], 8, 16, QLatin1Char('0'));
    text += "\n[HKEY_CURRENT_USER\\" + kGeneralKey + "]\n";
    text += QStringLiteral("\"Save on exit\"=dword:%1\n").arg(saveOnExit, 8, 16, QLatin1Char('0'));
    return text;
}

// Enough starts for a drift of a pixel a run to show.
constexpr int kRestarts = 4;
// What the program does comes in its own time on a busy machine.
constexpr int kWaitMs = 60000;

// Both directions must be set; a window stretched only in height or only in width does not count.
bool IsMaximised(const QString& state) {
    return state.contains("_NET_WM_STATE_MAXIMIZED_VERT") &&
           state.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Accepts exactly ten comma-separated integers. The first two must be unsigned; the other eight
// may be negative, as in the -1 fields of the placements below.
bool IsPlacement(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d+,\\d+(,-?\\d+){8}$"));
    return form.match(text).hasMatch();
}

} // namespace

class TestProgramFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void firstRunWritesPlacementAndPaneSizes();
    void storedPlacementAndPanesComeBack_data();
    void storedPlacementAndPanesComeBack();
    void maximisedComesBackMaximised();
    void minimisedComesBackMinimised();
    void saveOnExitOffWritesNeither();
};

void TestProgramFrame::initTestCase() {
    QVERIFY2(platform::X11WindowSystem::create() != nullptr, "needs an X display");
}

// Nothing is imported here, so every value read back was put there by this one run.
void TestProgramFrame::firstRunWritesPlacementAndPaneSizes() {
    ProgramRun run;
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());

    const auto placement = run.Text(kSettingsKey, "WindowPos");
    QVERIFY(placement.has_value());
    QVERIFY2(IsPlacement(*placement), qPrintable(*placement));
    // Fields 0 to 1 are the leading pair, which is "0,1" for a window closed in its normal state.
    QCOMPARE(placement->section(',', 0, 1), QStringLiteral("0,1"));
    for (const QString& name : kPaneValues) {
        const auto size = run.Int(kSettingsKey, name);
        QVERIFY2(size.has_value() && *size > 0, qPrintable(name));
    }
    QCOMPARE(run.Text(kGeneralKey, "Active provider"), std::optional<QString>("Primary provider"));
    QVERIFY(QFile::exists(run.Path("start/Primary provider.provider")));
}

void TestProgramFrame::storedPlacementAndPanesComeBack_data() {
    QTest::addColumn<bool>("terminate");
    QTest::newRow("close box") << false;
    QTest::newRow("SIGTERM") << true;
}

// Restored at start and saved at exit: what went in comes out unchanged, however often the
// program runs, and the frame stands where the stored rectangle says.
void TestProgramFrame::storedPlacementAndPanesComeBack() {
    QFETCH(bool, terminate);
    // The last four numbers are left, top, right and bottom, whereas QRect takes width and height:
    // 900 - 100 = 800 and 720 - 120 = 600.
    const QString placement = QStringLiteral("0,1,-1,-1,-1,-1,100,120,900,720");
    const QList<int> panes{170, 210, 140, 120};
    ProgramRun run;
    // Imported once, before the loop: each later start reads what the previous run saved, so a
    // small error adds up until a comparison fails.
    QVERIFY(run.Import(SettingsFile(placement, panes)));
    for (int start = 0; start < kRestarts; ++start) {
        QVERIFY(run.Start());
        QTRY_COMPARE_WITH_TIMEOUT(run.FrameGeometry(), QRect(100, 120, 800, 600), kWaitMs);
        QVERIFY(terminate ? run.Terminate() : run.CloseBox());

        QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(placement));
        for (int i = 0; i < panes.size(); ++i)
            QCOMPARE(run.Int(kSettingsKey, kPaneValues[i]), std::optional<int>(panes[i]));
        QCOMPARE(run.Text(kGeneralKey, "Active provider"),
                 std::optional<QString>("Primary provider"));
    }
}

// A window closed maximised comes back maximised, again and again, and opens to the stored
// normal rectangle; closed normal then, that is what is stored.
void TestProgramFrame::maximisedComesBackMaximised() {
    // The leading pair "2,3" goes with a maximised window, and the rectangle is the normal one
    // kept behind it: 700 - 60 = 640 wide, 560 - 70 = 490 high.
    const QString placement = QStringLiteral("2,3,-1,-1,-1,-1,60,70,700,560");
    ProgramRun run;
    QVERIFY(run.Import(SettingsFile(placement, {})));
    for (int start = 0; start < kRestarts; ++start) {
        QVERIFY(run.Start());
        QTRY_VERIFY_WITH_TIMEOUT(IsMaximised(run.WindowState()), kWaitMs);
        QVERIFY(run.CloseBox());
        QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(placement));
    }
    // Restoring needs a window manager. Without one the test passes on the restarts alone.
    if (!ProgramRun::WindowManagerRuns())
        return;
    QVERIFY(run.Start());
    QTRY_VERIFY_WITH_TIMEOUT(IsMaximised(run.WindowState()), kWaitMs);
    QVERIFY(run.Restore());
    QTRY_VERIFY_WITH_TIMEOUT(!IsMaximised(run.WindowState()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(run.FrameGeometry(), QRect(60, 70, 640, 490), kWaitMs);
    QVERIFY(run.CloseBox());
    // Only the leading pair changes, from "2,3" to "0,1"; the rectangle stays as imported.
    QCOMPARE(run.Text(kSettingsKey, "WindowPos"),
             std::optional<QString>("0,1,-1,-1,-1,-1,60,70,700,560"));
}

// Closed minimised, it comes back minimised, and opens to the stored rectangle.
void TestProgramFrame::minimisedComesBackMinimised() {
    if (!ProgramRun::WindowManagerRuns())
        QSKIP("only a window manager minimises a window");
    const QString normal = QStringLiteral("0,1,-1,-1,-1,-1,80,90,780,610");
    // Differs from the normal placement only in its second field, so minimising must not disturb
    // the stored rectangle.
    const QString minimised = QStringLiteral("0,2,-1,-1,-1,-1,80,90,780,610");
    ProgramRun run;
    QVERIFY(run.Import(SettingsFile(normal, {})));
    QVERIFY(run.Start());
    QTRY_COMPARE_WITH_TIMEOUT(run.FrameGeometry(), QRect(80, 90, 700, 520), kWaitMs);
    QVERIFY(run.Minimise());
    // The window manager carries out the request in its own time; closing before the hidden state
    // shows could save the normal placement.
    QTRY_VERIFY_WITH_TIMEOUT(run.WindowState().contains("_NET_WM_STATE_HIDDEN"), kWaitMs);
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(minimised));

    QVERIFY(run.Start());
    QTRY_VERIFY_WITH_TIMEOUT(run.WindowState().contains("_NET_WM_STATE_HIDDEN"), kWaitMs);
    QVERIFY(run.Restore());
    QTRY_VERIFY_WITH_TIMEOUT(!run.WindowState().contains("_NET_WM_STATE_HIDDEN"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(run.FrameGeometry(), QRect(80, 90, 700, 520), kWaitMs);
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(normal));
}

// The imported file holds only "Save on exit" as 0, with no placement or pane sizes, so finding
// none afterwards proves the exit wrote none. The active provider was not imported either, yet
// must be there: the setting does not hold it back.
void TestProgramFrame::saveOnExitOffWritesNeither() {
    ProgramRun run;
    QVERIFY(run.Import(SettingsFile(QString(), {}, 0)));
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());

    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::nullopt);
    for (const QString& name : kPaneValues)
        QCOMPARE(run.Int(kSettingsKey, name), std::nullopt);
    QCOMPARE(run.Text(kGeneralKey, "Active provider"), std::optional<QString>("Primary provider"));
}

QTEST_MAIN(TestProgramFrame)
#include "e2e_frame.moc"
