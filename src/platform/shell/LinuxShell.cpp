#include "platform/shell/LinuxShell.h"

#include "platform/services/PlatformServices.h"
#include "platform/system/SessionBus.h"
#include "platform/windows/IWindowSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <set>

#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kShowModePollMs = 100;
// After the first seconds the window is looked for less often: most programs have shown it.
constexpr int kShowModeSlowPollAfterMs = 5000;
constexpr int kShowModeSlowPollMs = 1000;
// How long a new window that names no process is taken for the launched program's.
constexpr int kAnyNewWindowMs = 2000;
constexpr int kGroupPollMs = 10;

QHash<QString, std::function<bool()>>& FolderHandlers() {
    static QHash<QString, std::function<bool()>> handlers;
    return handlers;
}

QString FolderKey(const QString& folder) {
    return folder.trimmed().toLower();
}

bool IsFileManager(const QString& file) {
    const QString name = QFileInfo(file).fileName().toLower();
    return name == u"explorer.exe" || name == u"explorer";
}

// The folder is asked for directly, or as what the file manager should show.
const std::function<bool()>* FolderHandlerFor(const QString& file, const QString& parameters) {
    const auto& handlers = FolderHandlers();
    auto found = handlers.constFind(FolderKey(file));
    if (found == handlers.cend() && IsFileManager(file))
        found = handlers.constFind(FolderKey(parameters));
    return found == handlers.cend() ? nullptr : &found.value();
}

bool IsOpenVerb(const QString& verb) {
    return verb.isEmpty() || verb.compare(u"open", Qt::CaseInsensitive) == 0;
}

// As the shell looks a name up: relative to the working directory, then the current one,
// then a bare name along PATH.
QFileInfo Resolve(const QString& file, const QString& directory) {
    const QFileInfo given(file);
    if (given.isAbsolute())
        return given;
    if (!directory.isEmpty()) {
        const QFileInfo inDirectory(QDir(directory), file);
        if (inDirectory.exists())
            return inDirectory;
    }
    if (given.exists() || file.contains(u'/'))
        return given;
    const QString onPath = QStandardPaths::findExecutable(file);
    return onPath.isEmpty() ? given : QFileInfo(onPath);
}

// Only the states that differ from how a program shows its first window need work.
bool NeedsShowMode(int showMode) {
    switch (showMode) {
    case SW_HIDE:
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWMAXIMIZED:
        return true;
    default:
        return false;
    }
}

void ApplyShowMode(IWindowSystem& windows, WindowId window, int showMode) {
    switch (showMode) {
    case SW_HIDE:
        windows.hideWindow(window);
        break;
    case SW_SHOWMAXIMIZED:
        windows.maximizeWindow(window);
        break;
    default:
        windows.minimizeWindow(window);
        break;
    }
}

// The launched program's window: the one its process (or one it started, in the group it
// leads) made, or a new one of the program's class; a window whose process is not known is
// taken for the program's when it is the first new one while the launch is recent.
WindowId FindLaunchedWindow(IWindowSystem& windows, const std::set<WindowId>& before, qint64 pid,
                            int64_t group, const QString& programName, bool recent) {
    WindowId firstUnnamed = 0;
    for (WindowId window : windows.topLevelWindows()) {
        const int64_t owner = windows.windowProcessId(window);
        if (owner == pid || (owner > 0 && group > 0 && ::getpgid(pid_t(owner)) == group))
            return window;
        if (owner != 0 || before.count(window) != 0)
            continue;
        const QStringList classes = windows.windowClass(window);
        if (std::any_of(classes.begin(), classes.end(), [&](const QString& name) {
                return name.compare(programName, Qt::CaseInsensitive) == 0;
            }))
            return window;
        if (firstUnnamed == 0)
            firstUnnamed = window;
    }
    return recent ? firstUnnamed : 0;
}

} // namespace

void RegisterFolderHandler(const QString& folder, std::function<bool()> open) {
    FolderHandlers().insert(FolderKey(folder), std::move(open));
}

void UnregisterFolderHandler(const QString& folder) {
    FolderHandlers().remove(FolderKey(folder));
}

LinuxShell::LinuxShell(IWindowSystem* windows, const QString& opener)
    : m_windows(windows), m_opener(opener) {}

int LinuxShell::shellExecute(const QString& verb, const QString& file, const QString& parameters,
                             const QString& directory, int showMode) {
    m_lastGroup = 0;
    if (!IsOpenVerb(verb))
        return SE_ERR_NOASSOC;
    if (const auto* handler = FolderHandlerFor(file, parameters))
        return (*handler)() ? kShellSuccess : SE_ERR_NOASSOC;
    if (file.trimmed().isEmpty())
        return SE_ERR_FNF;
    const QFileInfo target = Resolve(file, directory);
    if (!target.exists())
        return SE_ERR_FNF;
    if (target.isFile() && target.isExecutable())
        return startProgram(target.absoluteFilePath(), parameters, directory, showMode);
    return openDocument(target.absoluteFilePath());
}

int LinuxShell::startProgram(const QString& program, const QString& parameters,
                             const QString& directory, int showMode) {
    qint64 pid = 0;
    if (!StartDetached(program, QProcess::splitCommand(parameters), directory, &pid))
        return SE_ERR_ACCESSDENIED;
    // A detached program leads a session of its own; the group outlives a launcher that
    // hands over to a child. One gone already leaves its own id, which names no group.
    const pid_t group = ::getpgid(pid_t(pid));
    m_lastGroup = group > 0 ? group : pid;
    // Never this program's own group: ending it would end us.
    if (m_lastGroup == ::getpgrp())
        m_lastGroup = 0;
    if (NeedsShowMode(showMode))
        applyShowModeLater(pid, m_lastGroup, QFileInfo(program).fileName(), showMode);
    return kShellSuccess;
}

int LinuxShell::openDocument(const QString& path) {
    return StartDetached(m_opener, {path}) ? kShellSuccess : SE_ERR_NOASSOC;
}

// A killed process stays listed until its parent reaps it, and a launched program's parent
// is whatever adopted it; only processes that still run count.
bool LinuxShell::processGroupAlive(int64_t group) {
    if (group <= 1)
        return false;
    if (::kill(-pid_t(group), 0) != 0 && errno != EPERM)
        return false;
    const QStringList processes =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(processes.begin(), processes.end(), [group](const QString& pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // After the name in brackets: state, parent, group.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 2 && fields[0] != "Z" && fields[0] != "X" &&
               fields[2].toLongLong() == group;
    });
}

void LinuxShell::endProcessGroup(int64_t group, int waitMs) {
    if (!processGroupAlive(group))
        return;
    ::kill(-pid_t(group), SIGTERM);
    QElapsedTimer waited;
    waited.start();
    // Nothing signals a foreign group's end; look often for a short while.
    while (processGroupAlive(group) && !waited.hasExpired(waitMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(kGroupPollMs));
    if (processGroupAlive(group))
        ::kill(-pid_t(group), SIGKILL);
}

IWindowSystem* LinuxShell::windowSystem() const {
    return m_windows ? m_windows : services().windows;
}

// The new program's first window appears in its own time; look for it without blocking.
void LinuxShell::applyShowModeLater(qint64 pid, int64_t group, const QString& programName,
                                    int showMode) {
    IWindowSystem* windows = windowSystem();
    if (windows == nullptr)
        return;
    const std::vector<WindowId> listed = windows->topLevelWindows();
    const std::set<WindowId> before(listed.begin(), listed.end());
    auto* poll = new QTimer(&m_watches);
    QElapsedTimer launched;
    launched.start();
    QObject::connect(poll, &QTimer::timeout, poll, [=, this] {
        // The installed one may have been replaced meanwhile.
        IWindowSystem* current = windowSystem();
        const bool recent = !launched.hasExpired(kAnyNewWindowMs);
        if (current == nullptr) {
            poll->deleteLater();
        } else if (const WindowId window =
                       FindLaunchedWindow(*current, before, pid, group, programName, recent);
                   window != 0 && current->isShown(window)) {
            // A window manager takes a show mode only for a window it manages.
            ApplyShowMode(*current, window, showMode);
            poll->deleteLater();
        } else if (launched.hasExpired(kShowModeWatchMs)) {
            poll->deleteLater();
        } else if (launched.hasExpired(kShowModeSlowPollAfterMs)) {
            poll->setInterval(kShowModeSlowPollMs);
        }
    });
    poll->start(kShowModePollMs);
}

} // namespace platform
