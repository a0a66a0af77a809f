// The real program under X: started in a fresh start directory with its own settings,
// closed from outside, judged by what it left in the registry.

#include "platform/registry/SqliteRegistry.h"
#include "platform/windows/X11WindowSystem.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace {

const QString kProductKey = QStringLiteral("Software\\Fernhill Software\\Dialvane 95");
const QString kSettingsKey = kProductKey + QStringLiteral("\\Settings");
const QString kGeneralKey = kProductKey + QStringLiteral("\\General");
// SettingsFile pairs these with its pane sizes by index, so the order matters and a size list may
// hold at most four entries.
const QStringList kPaneValues{"ConnectPane", "TreePane", "EditPane", "ChatPane"};

// One run of the program with its own start directory, settings and data.
class ProgramRun {
public:
    // QProcess does not start a program whose working directory is missing, so the start directory
    // has to exist before Start().
    ProgramRun() {
        QDir root(m_root.path());
        root.mkpath("start");
        root.mkpath("config");
        root.mkpath("data");
    }
    // A failed check returns from the test at once and can leave the program running. It is killed
    // and waited for here, before m_root removes the files it uses.
    ~ProgramRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString Path(const QString& name) const { return m_root.filePath(name); }
    QString RegistryFile() const { return Path("config/dialvane95/registry.db"); }

    // Import and Start share this environment, so the tool writes the same registry file the
    // program then reads. The rest of the system environment stays, including DISPLAY, which the X
    // connection needs.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("XDG_DATA_HOME", Path("data"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // Settings go in as REGEDIT4 text through the simulated system's tool.
    bool Import(const QString& regedit4) {
        const QString file = Path("import.reg");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        out.write(regedit4.toUtf8());
        out.close();
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.start(DIALVANE_SIM_EXE, {"reg", "import", file});
        // waitForFinished is also false when the tool could not be started, so true means that it
        // ran to its end and returned 0.
        return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

    // Returns once the main window is mapped, not merely when the process exists, because the
    // later steps look for that window. It may be called again after an exit: the directories
    // stay, so the next run reads what the last one saved.
    bool Start() {
        m_process.setProcessEnvironment(Environment());
        m_process.setWorkingDirectory(Path("start"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(DIALVANE_EXE, {});
        if (!m_process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([this] { return FindWindow() != 0; }, 20000);
    }

    // The program's mapped main window; Qt's unmapped leader window bears the same title.
    platform::WindowId FindWindow() {
        QProcess xdotool;
        xdotool.start("xdotool",
                      {"search", "--onlyvisible", "--pid", QString::number(m_process.processId()),
                       "--name", "^Dialvane 95$"});
        if (!xdotool.waitForFinished(10000))
            return 0;
        const QString found = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
        // Only the first line counts. With no match the output is empty and converts to 0, which
        // the callers take as no window yet.
        return found.section(u'\n', 0, 0).trimmed().toULongLong();
    }

    // True needs all three steps: a window to be found, the close request to be handled, and a
    // normal exit with code 0.
    bool CloseBox() {
        const platform::WindowId window = FindWindow();
        if (window == 0) {
            qWarning("no main window to close");
            return false;
        }
        if (!m_windows->closeRequest(window, 10000)) {
            qWarning("close request not handled");
            return false;
        }
        return WaitForExit();
    }

    // Where the window is on the screen, as the X server has it.
    QRect Geometry() {
        QProcess xdotool;
        xdotool.start("xdotool", {"getwindowgeometry", QString::number(FindWindow())});
        if (!xdotool.waitForFinished(10000))
            return {};
        // xdotool prints position and size on separate lines, so the dot has to match line breaks
        // too. Position 100,120 with geometry 800x600 becomes QRect(100, 120, 800, 600); output of
        // another form gives a null rectangle.
        static const QRegularExpression form(
            QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
            QRegularExpression::DotMatchesEverythingOption);
        const auto match = form.match(QString::fromLocal8Bit(xdotool.readAllStandardOutput()));
        if (!match.hasMatch())
            return {};
        return QRect(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt(), match.captured(4).toInt());
    }

    // The window's _NET_WM_STATE: what it asks a window manager for.
    QString WindowState() {
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(FindWindow()), "_NET_WM_STATE"});
        if (!xprop.waitForFinished(10000))
            return {};
        return QString::fromLocal8Bit(xprop.readAllStandardOutput());
    }

    // Sends SIGTERM. A process that the signal itself kills counts as a crash exit for QProcess,
    // so WaitForExit succeeds only if the program catches the signal and ends with code 0.
    bool Terminate() {
        m_process.terminate();
        return WaitForExit();
    }

    bool WaitForExit() {
        // The close request may already have seen it go.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(20000)) {
            qWarning("program still running");
            return false;
        }
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
            qWarning("program ended with status %d, code %d", int(m_process.exitStatus()),
                     m_process.exitCode());
            return false;
        }
        return true;
    }

    // Opens the registry file anew for each call, so it sees what the program last saved. A
    // registry that does not open, a missing value and a value of another type all give nullopt.
    std::optional<QString> Text(const QString& key, const QString& name) {
        auto registry = platform::SqliteRegistry::open(RegistryFile(), nullptr);
        if (!registry)
            return std::nullopt;
        const auto value = registry->readValue(key, name);
        if (!value || value->type != platform::REG_SZ)
            return std::nullopt;
        return value->toString();
    }

    std::optional<int> Int(const QString& key, const QString& name) {
        auto registry = platform::SqliteRegistry::open(RegistryFile(), nullptr);
        if (!registry)
            return std::nullopt;
        const auto value = registry->readValue(key, name);
        if (!value || value->type != platform::REG_DWORD)
            return std::nullopt;
        return static_cast<int>(*value->toDword());
    }

    // Declared first and so destroyed last, after the process object that works inside it.
    QTemporaryDir m_root;
    QProcess m_process;
    std::unique_ptr<platform::X11WindowSystem> m_windows = platform::X11WindowSystem::create();
};

// Builds the text for Import. An empty windowPos leaves that value out, and panes beyond the end
// of the list get none, but the save switch is written in every case. Numbers are eight
// hexadecimal digits: 170 becomes dword:000000aa.
QString SettingsFile(const QString& windowPos, const QList<int>& panes, int saveOnExit = 1) {
    QString text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kSettingsKey + "]\n";
    if (!windowPos.isEmpty())
        text += "\"WindowPos\"=\"" + windowPos + "\"\n";
    for (int i = 0; i < panes.size(); ++i)
        text += QStringLiteral("\"%1\"=dword:%2\n")
                    .arg(kPaneValues[i])
                    .arg(panes[i], 8, 16, QLatin1Char('0'));
    text += "\n[HKEY_CURRENT_USER\\" + kGeneralKey + "]\n";
    text += QStringLiteral("\"Save on exit\"=dword:%1\n").arg(saveOnExit, 8, 16, QLatin1Char('0'));
    return text;
}

// Ten whole numbers separated by commas; only the last eight may be negative, as in
// 0,1,-1,-1,-1,-1,100,120,900,720.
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
    void saveOnExitOffWritesNeither();
};

// When this fails Qt Test runs none of the test functions, so CloseBox can use m_windows without a
// null check.
void TestProgramFrame::initTestCase() {
    QVERIFY2(platform::X11WindowSystem::create() != nullptr, "needs an X display");
}

// Nothing is imported, so all that is found afterwards comes from the program's own defaults.
void TestProgramFrame::firstRunWritesPlacementAndPaneSizes() {
    ProgramRun run;
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());

    const auto placement = run.Text(kSettingsKey, "WindowPos");
    QVERIFY(placement.has_value());
    QVERIFY2(IsPlacement(*placement), qPrintable(*placement));
    // The pair for a normal window; the maximised test stores 2,3 here.
    QCOMPARE(placement->section(',', 0, 1), QStringLiteral("0,1"));
    for (const QString& name : kPaneValues) {
        const auto size = run.Int(kSettingsKey, name);
        QVERIFY2(size.has_value() && *size > 0, qPrintable(name));
    }
    QCOMPARE(run.Text(kGeneralKey, "Active provider"), std::optional<QString>("Primary provider"));
    // The provider file is looked for in the directory the program was started in.
    QVERIFY(QFile::exists(run.Path("start/Primary provider.provider")));
}

void TestProgramFrame::storedPlacementAndPanesComeBack_data() {
    QTest::addColumn<bool>("terminate");
    QTest::newRow("close box") << false;
    QTest::newRow("SIGTERM") << true;
}

// Restored at start and saved at exit: what went in comes out unchanged.
void TestProgramFrame::storedPlacementAndPanesComeBack() {
    QFETCH(bool, terminate);
    const QString placement = QStringLiteral("0,1,-1,-1,-1,-1,100,120,900,720");
    // Four different sizes, so that two panes exchanged on the way would show.
    const QList<int> panes{170, 210, 140, 120};
    ProgramRun run;
    QVERIFY(run.Import(SettingsFile(placement, panes)));
    QVERIFY(run.Start());
    QVERIFY(terminate ? run.Terminate() : run.CloseBox());

    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(placement));
    for (int i = 0; i < panes.size(); ++i)
        QCOMPARE(run.Int(kSettingsKey, kPaneValues[i]), std::optional<int>(panes[i]));
    QCOMPARE(run.Text(kGeneralKey, "Active provider"), std::optional<QString>("Primary provider"));

    // And a second start puts the window there again.
    QVERIFY(run.Start());
    // The last four fields are left, top, right and bottom: 900 - 100 gives the width 800 and 720
    // - 120 the height 600. The comparison is retried because the window can be mapped before it
    // has its final place.
    QTRY_COMPARE_WITH_TIMEOUT(run.Geometry(), QRect(100, 120, 800, 600), 10000);
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(placement));
}

void TestProgramFrame::maximisedComesBackMaximised() {
    // The rectangle 60,70,700,560 must come back unchanged although the window is shown maximised.
    const QString placement = QStringLiteral("2,3,-1,-1,-1,-1,60,70,700,560");
    ProgramRun run;
    QVERIFY(run.Import(SettingsFile(placement, {})));
    // Without a window manager the request is all there is to see; twice, so the second start
    // comes from what the first one wrote.
    for (int start = 0; start < 2; ++start) {
        QVERIFY(run.Start());
        QTRY_VERIFY_WITH_TIMEOUT(run.WindowState().contains("_NET_WM_STATE_MAXIMIZED_VERT") &&
                                     run.WindowState().contains("_NET_WM_STATE_MAXIMIZED_HORZ"),
                                 10000);
        QVERIFY(run.CloseBox());
        QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(placement));
    }
}

// Only the save switch is imported, set to 0, so a placement or pane size found afterwards could
// only have been written by the program.
void TestProgramFrame::saveOnExitOffWritesNeither() {
    ProgramRun run;
    QVERIFY(run.Import(SettingsFile(QString(), {}, 0)));
    QVERIFY(run.Start());
    QVERIFY(run.CloseBox());

    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::nullopt);
    for (const QString& name : kPaneValues)
        QCOMPARE(run.Int(kSettingsKey, name), std::nullopt);
    // The provider is stored even with saving off. Finding it also shows that the registry could
    // be read, so the nullopt results above mean missing values.
    QCOMPARE(run.Text(kGeneralKey, "Active provider"), std::optional<QString>("Primary provider"));
}

QTEST_MAIN(TestProgramFrame)
#include "tst_e2e_frame.moc"
