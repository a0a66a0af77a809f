#include "ProgramRun.h"

#include "billing/ProviderFile.h"
#include "platform/registry/SqliteRegistry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <bit>
#include <csignal>
#include <sys/wait.h>
#include <thread>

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
    return env;
}

bool ProgramRun::Import(const QString& regedit4) {
    const QString file = Path("import.reg");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(regedit4.toUtf8());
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
           QTest::qWaitFor([this] { return (m_mainWindow = FindWindow()) != 0; }, 20000);
}

bool ProgramRun::Launch(const QStringList& arguments) {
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
    // "ip netns exec" execs the program, so the pid is the program's own.
    QProcess xdotool;
    // Both conditions: xdotool's default takes a window that meets either.
    xdotool.start("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                              QString::number(m_process.processId()), "--name", titlePattern});
    if (!xdotool.waitForFinished(10000))
        return 0;
    const QString found = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    return found.section(u'\n', 0, 0).trimmed().toULongLong();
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
    if (!m_windows->closeRequest(window, 10000)) {
        qWarning("close request not handled");
        return false;
    }
    return WaitForExit();
}

QRect ProgramRun::Geometry() {
    QProcess xdotool;
    xdotool.start("xdotool", {"getwindowgeometry", QString::number(m_mainWindow)});
    if (!xdotool.waitForFinished(10000))
        return {};
    static const QRegularExpression form(
        QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto match = form.match(QString::fromLocal8Bit(xdotool.readAllStandardOutput()));
    if (!match.hasMatch())
        return {};
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

QString ProgramRun::WindowState() {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(m_mainWindow), "_NET_WM_STATE"});
    if (!xprop.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

bool ProgramRun::Terminate() {
    m_process.terminate();
    return WaitForExit();
}

QString ProgramRun::ErrorOutput() {
    return QString::fromLocal8Bit(m_process.readAllStandardError());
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

bool ProgramRun::WaitForExit(int timeoutMs) {
    // The close request may already have seen it go.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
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
