#include "ProgramRun.h"

#include "ScreenWindows.h"

#include "billing/ProviderFile.h"
#include "platform/registry/SqliteRegistry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <xcb/xcb.h>

namespace {

// What xprop prints for the property, or nothing when it failed.
QString Xprop(const QStringList& arguments) {
    QProcess xprop;
    xprop.start("xprop", arguments);
    if (!xprop.waitForFinished(30000) || xprop.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

bool Xdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    return xdotool.waitForFinished(30000) && xdotool.exitCode() == 0;
}

platform::WindowId DialogWindow(const ProgramRun& run) {
    static const QRegularExpression anyTitle(QStringLiteral("."));
    for (const uint32_t window : screen::WindowsTitled(anyTitle, run.ProcessId())) {
        if (screen::IsViewable(window) &&
            screen::ListNames(window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"))
            return window;
    }
    return 0;
}

} // namespace

platform::WindowId WaitForDialog(const ProgramRun& run) {
    platform::WindowId dialog = 0;
    (void)QTest::qWaitFor([&] { return (dialog = DialogWindow(run)) != 0; }, kProgramWaitMs);
    return dialog;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<int> WorkerShare(int count) {
    const int workers = std::max(1, qEnvironmentVariableIntValue("DV_TEST_WORKERS"));
    const int worker = std::clamp(qEnvironmentVariableIntValue("DV_TEST_WORKER"), 1, workers);
    std::vector<int> points;
    for (int point = worker - 1; point < count; point += workers)
        points.push_back(point);
    return points;
}

ProgramRun::ProgramRun() {
    QDir root(m_root.path());
    root.mkpath("start");
    root.mkpath("config");
    root.mkpath("data");
}

ProgramRun::~ProgramRun() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QProcessEnvironment ProgramRun::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", Path("config"));
    env.insert("XDG_DATA_HOME", Path("data"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(m_variables);
    for (const QString& name : m_unset)
        env.remove(name);
    return env;
}

bool ProgramRun::Import(const QString& regedit4) {
    const QString file = Path("import.reg");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(WithOwnChatPort(regedit4).toUtf8());
    out.close();
    return Sim({"reg", "import", file}).has_value();
}

bool ProgramRun::ImportStartupDial() {
    return Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                  "\\Providers\\Primary provider]\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                  "\\General]\n\"Startup Dial\"=dword:00000001\n"
                  "\"Active provider\"=\"Primary provider\"\n");
}

std::optional<QString> ProgramRun::Sim(const QStringList& arguments) {
    m_simRan = true;
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(DIALVANE_SIM_EXE, arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        qWarning("dialvane-sim %s failed: %s", qPrintable(arguments.join(' ')),
                 tool.readAllStandardError().constData());
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool ProgramRun::Start(const QStringList& arguments) {
    // The title changes during a call, so the window found now is the one to close later.
    return Launch(arguments) &&
           QTest::qWaitFor([this] { return (m_mainWindow = FindWindow()) != 0; }, kProgramWaitMs);
}

// On the machine's own loopback every program under test would share the chat port, and a
// port taken by another run stops a connect with a message box: each run lets the system
// choose one with its first settings, unless the test names one.
QString ProgramRun::WithOwnChatPort(const QString& regedit4) {
    if (m_chatPortGiven || !m_networkNamespace.isEmpty() || regedit4.contains("\"ChatPort\""))
        return regedit4;
    m_chatPortGiven = true;
    return regedit4 +
           QStringLiteral("\n[HKEY_CURRENT_USER\\%1\\General]\n\"ChatPort\"=dword:00000000\n")
               .arg(kProductKey);
}

bool ProgramRun::Launch(const QStringList& arguments) {
    // The chat port goes in with a fresh user's settings, or beside what the simulated
    // system's tool put there; a registry file the test made (or made unusable) itself is
    // left as it is.
    const QFileInfo registry(RegistryFile());
    const bool fresh = !registry.exists() && !registry.isSymLink();
    if (!m_chatPortGiven && (fresh || m_simRan) && !Import("REGEDIT4\n"))
        return false;
    m_process.setProcessEnvironment(Environment());
    m_process.setWorkingDirectory(StartDirectory());
    m_process.setProcessChannelMode(m_captureErrors ? QProcess::SeparateChannels
                                                    : QProcess::ForwardedErrorChannel);
    if (m_networkNamespace.isEmpty())
        m_process.start(m_program, arguments);
    else
        m_process.start("ip",
                        QStringList{"netns", "exec", m_networkNamespace, m_program} + arguments);
    m_mainWindow = 0;
    return m_process.waitForStarted(10000);
}

platform::WindowId ProgramRun::FindWindow() {
    // The title is the product's until the first supervision pass of a call puts the
    // elapsed time and cost there.
    return FindWindow("^(Dialvane 95|[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}, )");
}

platform::WindowId ProgramRun::FindWindow(const QString& titlePattern) {
    // "ip netns exec" execs the program, so the pid is the program's own. Titles match
    // whatever their letter case, as the tests have always had them.
    const QRegularExpression title(titlePattern, QRegularExpression::CaseInsensitiveOption);
    for (const uint32_t window : screen::WindowsTitled(title, m_process.processId())) {
        if (IsShown(window))
            return window;
    }
    return 0;
}

bool ProgramRun::IsShown(platform::WindowId window) {
    // Mapped, or minimised: then the window manager keeps it unmapped but holds it.
    return screen::IsViewable(uint32_t(window)) ||
           screen::ListNames(uint32_t(window), "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
}

namespace {

// Runs xdotool with the focus on the window first, so the keys reach it and no other.
bool XdotoolInto(platform::WindowId window, const QStringList& command) {
    if (window == 0) {
        qWarning("no window for the keys");
        return false;
    }
    QProcess xdotool;
    xdotool.start("xdotool",
                  QStringList{"windowfocus", "--sync", QString::number(window)} + command);
    if (!xdotool.waitForFinished(30000) || xdotool.exitCode() != 0) {
        qWarning("xdotool %s failed: %s", qPrintable(command.join(' ')),
                 xdotool.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

bool ProgramRun::Keys(const QStringList& keys, platform::WindowId window) {
    // One focus for all keys: refocusing in between would close a pop-up menu they opened.
    return XdotoolInto(window != 0 ? window : m_mainWindow,
                       QStringList{"key", "--delay", "50"} + keys);
}

bool ProgramRun::Type(const QString& text) {
    return XdotoolInto(m_mainWindow, {"type", "--delay", "20", text});
}

bool ProgramRun::CloseBox() {
    const platform::WindowId window = m_mainWindow;
    if (window == 0) {
        qWarning("no main window to close");
        return false;
    }
    // Closing saves the provider files with their fsyncs, which a busy disk can hold for a while.
    if (!m_windows->closeRequest(window, kProgramWaitMs)) {
        const qint64 pid = m_process.processId();
        qWarning("close request not handled; the program shows: %s (pictures: %s)",
                 qPrintable(screen::ShownTitles(pid).join(QStringLiteral(" | "))),
                 qPrintable(screen::KeepShownPictures(pid).join(QStringLiteral(", "))));
        // What the program wrote may say which message it is waiting on.
        WarnWithErrorOutput();
        return false;
    }
    return WaitForExit();
}

QRect ProgramRun::Geometry() {
    // xwininfo, not xdotool: xdotool counts a frame's offset twice.
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", QString::number(m_mainWindow)});
    if (!xwininfo.waitForFinished(30000))
        return {};
    static const QRegularExpression form(
        QStringLiteral("Absolute upper-left X: +(-?\\d+).*Absolute upper-left Y: +(-?\\d+).*"
                       "Width: (\\d+).*Height: (\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto match = form.match(QString::fromLocal8Bit(xwininfo.readAllStandardOutput()));
    if (!match.hasMatch())
        return {};
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

QRect ProgramRun::FrameGeometry() {
    const QRect client = Geometry();
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom", where a window manager
    // framed the window.
    const QStringList extents = Xprop({"-id", QString::number(m_mainWindow), "_NET_FRAME_EXTENTS"})
                                    .section('=', 1)
                                    .split(',', Qt::SkipEmptyParts);
    if (extents.size() != 4)
        return client;
    return client.adjusted(-extents[0].toInt(), -extents[2].toInt(), extents[1].toInt(),
                           extents[3].toInt());
}

QString ProgramRun::WindowState() {
    return WindowStateOf(m_mainWindow);
}

QString ProgramRun::WindowStateOf(platform::WindowId window) {
    return Xprop({"-id", QString::number(window), "_NET_WM_STATE"});
}

bool ProgramRun::Minimise() {
    return Xdotool({"windowminimize", "--sync", QString::number(m_mainWindow)});
}

bool ProgramRun::Restore() {
    // Activating a minimised window opens it; the state message takes away maximised.
    if (!Xdotool({"windowactivate", "--sync", QString::number(m_mainWindow)}))
        return false;
    xcb_connection_t* connection = screen::Connection();
    if (connection == nullptr)
        return false;
    constexpr uint32_t kRemove = 0;
    constexpr uint32_t kFromApplication = 1;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(m_mainWindow);
    event.type = screen::Atom("_NET_WM_STATE");
    event.data.data32[0] = kRemove;
    event.data.data32[1] = screen::Atom("_NET_WM_STATE_MAXIMIZED_VERT");
    event.data.data32[2] = screen::Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    event.data.data32[3] = kFromApplication;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto cookie = xcb_send_event_checked(connection, 0, root,
                                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                               reinterpret_cast<const char*>(&event));
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection, cookie), &std::free);
    return !error;
}

bool ProgramRun::WindowManagerRuns() {
    // The check window the root names must name itself back.
    static const QRegularExpression windowId(QStringLiteral("0x[0-9a-fA-F]+"));
    const auto check =
        windowId.match(Xprop({"-root", "-notype", "_NET_SUPPORTING_WM_CHECK"})).captured();
    return !check.isEmpty() &&
           Xprop({"-id", check, "-notype", "_NET_SUPPORTING_WM_CHECK"}).contains(check);
}

bool ProgramRun::Terminate() {
    m_process.terminate();
    return WaitForExit();
}

QString ProgramRun::ErrorOutput() {
    return std::exchange(m_errorsRead, {}) +
           QString::fromLocal8Bit(m_process.readAllStandardError());
}

bool ProgramRun::KillDuringShutdown(std::chrono::microseconds delay) {
    const auto pid = pid_t(m_process.processId());
    if (pid <= 0)
        return false;
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(delay);
    // Until it is reaped the pid stays the program's, even when it has just ended.
    siginfo_t info{};
    const bool running =
        waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    ::kill(pid, SIGKILL);
    m_process.waitForFinished(30000);
    return running;
}

void ProgramRun::WarnWithErrorOutput() {
    if (!m_captureErrors)
        return;
    m_errorsRead += QString::fromLocal8Bit(m_process.readAllStandardError());
    qWarning("its error output ends with:\n%s", qPrintable(m_errorsRead.right(6000)));
}

bool ProgramRun::WaitForExit(int timeoutMs) {
    // The close request may already have seen it go.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
        qWarning("program still running");
        return false;
    }
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        qWarning("program ended with status %d, code %d", int(m_process.exitStatus()),
                 m_process.exitCode());
        // A captured sanitizer report would otherwise be lost with the failure.
        WarnWithErrorOutput();
        return false;
    }
    return true;
}

std::optional<uint32_t> ProgramRun::Dword(const QString& key, const QString& name) {
    auto registry = platform::SqliteRegistry::open(RegistryFile(), nullptr);
    if (!registry)
        return std::nullopt;
    const auto value = registry->readValue(key, name);
    if (!value)
        return std::nullopt;
    return value->toDword();
}

std::optional<QString> ProgramRun::Text(const QString& key, const QString& name) {
    auto registry = platform::SqliteRegistry::open(RegistryFile(), nullptr);
    if (!registry)
        return std::nullopt;
    const auto value = registry->readValue(key, name);
    if (!value || value->type != platform::REG_SZ)
        return std::nullopt;
    return value->toString();
}

std::optional<int> ProgramRun::Int(const QString& key, const QString& name) {
    auto registry = platform::SqliteRegistry::open(RegistryFile(), nullptr);
    if (!registry)
        return std::nullopt;
    const auto value = registry->readValue(key, name);
    if (!value || value->type != platform::REG_DWORD)
        return std::nullopt;
    return static_cast<int>(*value->toDword());
}

std::optional<float> ProgramRun::Float(const QString& key, const QString& name) {
    const auto bits = Dword(key, name);
    if (!bits)
        return std::nullopt;
    return std::bit_cast<float>(*bits);
}

std::unique_ptr<CProviderObj> ProgramRun::Provider(const QString& name) {
    QFile file(QDir(StartDirectory()).filePath(name + ".provider"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return ReadProvider(file).provider;
}
