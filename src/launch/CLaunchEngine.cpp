#include "launch/CLaunchEngine.h"

#include "billing/ProviderObj.h"
#include "common/Commands.h"
#include "common/PumpDelay.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "dial/Supervision.h"
#include "launch/ShowModes.h"
#include "platform/services/PlatformServices.h"
#include "platform/shell/IShell.h"
#include "platform/system/ISystem.h"

#include "platform/windows/IWindowSystem.h"

#include <QTimer>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The shell's results up to this one are failures.
constexpr int kLastShellFailure = 32;
// A launcher gone within this long handed its work over to a process of another group.
constexpr int kHandOverCheckMs = 1000;
// How long a launched program has to end by itself once asked.
constexpr int kEndProgramWaitMs = 2000;

// Empty, or pushed aside with a leading blank.
bool NamesNoApplication(const QString& text) {
    return text.isEmpty() || text.front() == u' ';
}

QString StartKey(const QString& application, const QString& parameters) {
    return application + u'\n' + parameters;
}

} // namespace

int ForcedDisconnectPeriod(float minutes) {
    const float milliseconds = minutes * 60000.0f;
    constexpr int longest = std::numeric_limits<int>::max();
    // Converting a float beyond the int range is undefined; such a period is "never" anyway.
    if (!(milliseconds < static_cast<float>(longest)))
        return longest;
    return static_cast<int>(milliseconds);
}

CLaunchEngine::CLaunchEngine(ILaunchHost* frame) : m_frame(frame) {}

void CLaunchEngine::RememberToClose(const QString& windowTitle) {
    RememberToClose(windowTitle, nullptr);
}

void CLaunchEngine::RememberToClose(const QString& windowTitle, StartedProgram program) {
    m_closeTitles.push_back({windowTitle, std::move(program)});
}

QStringList CLaunchEngine::CloseTitles() const {
    QStringList titles;
    for (const CCloseItem& item : m_closeTitles)
        titles.append(item.title);
    return titles;
}

CLaunchEngine::StartedProgram CLaunchEngine::RunningCopy(const CLaunchStep& step) const {
    const StartedProgram program = m_started.value(StartKey(step.application, step.parameters));
    if (program && platform::services().shell->processGroupAlive(program->group))
        return program;
    return nullptr;
}

void CLaunchEngine::LaunchApplications() {
    if (!m_frame->IsConnected()) {
        ShowMessage(QStringLiteral("Must be connected to launch applications"));
        return;
    }
    const CProviderObj* provider = m_frame->ConnectionProvider();
    if (provider == nullptr)
        return;
    std::vector<CLaunchStep> steps;
    steps.reserve(provider->m_launchItems.size());
    for (const auto& item : provider->m_launchItems) {
        steps.push_back({item->m_application.Text(), item->m_parameters.Text(),
                         item->m_directory.Text(), item->m_windowTitle.Text(), item->m_showMode,
                         item->m_delay, item->m_multiple != 0, item->m_closeOnEnd != 0});
    }
    for (const CLaunchStep& step : steps)
        LaunchItem(step);
    if (m_launchDisconnectMinutes > 0)
        StartForcedDisconnect();
}

void CLaunchEngine::LaunchItem(const CLaunchStep& step) {
    if (NamesNoApplication(step.application))
        return;
    if (!step.multiple) {
        StartedProgram running = RunningCopy(step);
        if (running || FindWindowByTitle(step.windowTitle) != 0) {
            // Already running: not opened again, but still closed at the end.
            if (step.closeOnEnd)
                RememberToClose(step.windowTitle, std::move(running));
            return;
        }
    }
    SayWhenWindowsOutOfReach(step);
    if (step.delay != 0)
        PumpDelay(m_frame->Window(), int(step.delay) * 1000);
    m_frame->LogTrace(QStringLiteral("Launching %1").arg(step.application));
    platform::IShell& shell = *platform::services().shell;
    const int result = shell.shellExecute(QStringLiteral("open"), step.application, step.parameters,
                                          step.directory, ShowModeOf(step.showMode).command);
    if (result > kLastShellFailure) {
        StartedProgram program;
        if (const int64_t group = shell.lastProcessGroup()) {
            program = std::make_shared<CStartedProgram>(CStartedProgram{step.application, group});
            m_started.insert(StartKey(step.application, step.parameters), program);
            WatchForHandOver(program);
        }
        if (step.closeOnEnd)
            RememberToClose(step.windowTitle, std::move(program));
    } else {
        ShowMessage(step.application + LoadStr(IDS_LAUNCH_AUTOLOAD_FAILED));
    }
}

// A launcher that leaves at once has handed over to something it does not lead, such as a
// service that opens the window; nothing of it is left to end.
void CLaunchEngine::WatchForHandOver(const StartedProgram& program) {
    const std::weak_ptr<CStartedProgram> watched = program;
    QTimer::singleShot(kHandOverCheckMs, m_frame->Window(), [this, watched] {
        const StartedProgram started = watched.lock();
        if (!started || platform::services().shell->processGroupAlive(started->group))
            return;
        m_frame->LogTrace(QStringLiteral("Launch %1 exited at once, it cannot be closed at the end")
                              .arg(started->application));
        started->group = 0;
    });
}

// Only another program's own windows can be found by title or put in a state; on a desktop
// that lists none, say so once instead of failing quietly each time.
void CLaunchEngine::SayWhenWindowsOutOfReach(const CLaunchStep& step) {
    if (m_saidWindowsOutOfReach || platform::services().windows->listsOtherPrograms())
        return;
    if (step.windowTitle.isEmpty() && ShowModeOf(step.showMode).command == platform::SW_SHOWDEFAULT)
        return;
    m_saidWindowsOutOfReach = true;
    m_frame->LogTrace(QStringLiteral(
        "Launch window titles and show modes cannot be applied on this desktop, launched "
        "programs are ended by their processes"));
}

// For a program no window shows by its title: ends its processes, if any are left.
bool CLaunchEngine::EndProgram(const CCloseItem& item) {
    platform::IShell& shell = *platform::services().shell;
    if (!item.program || !shell.processGroupAlive(item.program->group))
        return false;
    m_frame->LogTrace(QStringLiteral("Launch title not on the screen, ending %1 by its processes")
                          .arg(item.program->application));
    const CExclusiveWait wait(m_frame->Window());
    shell.endProcessGroup(std::exchange(item.program->group, 0), kEndProgramWaitMs);
    return true;
}

void CLaunchEngine::StartForcedDisconnect() {
    const float minutes = m_launchDisconnectMinutes;
    m_frame->LogTrace(
        QStringLiteral("Launch disconnect timer started, disconnect schelduled in %1 minutes")
            .arg(double(minutes), 0, 'f', 2));
    if (m_frame->StartForcedDisconnectTimer(ForcedDisconnectPeriod(minutes)) == 0)
        ShowMessage(QStringLiteral("No system timers available?"));
}

void CLaunchEngine::CloseLaunchedApps() {
    // One title at a time off the front: a close request waits for the other program, and
    // whatever runs meanwhile may close apps as well.
    while (!m_closeTitles.empty()) {
        const CCloseItem item = m_closeTitles.front();
        m_closeTitles.erase(m_closeTitles.begin());
        const QString& title = item.title;
        m_frame->LogTrace(
            QStringLiteral("Launch shutting down application (titled): %1").arg(title));
        const platform::WindowId window = FindWindowByTitle(title);
        if (window == 0) {
            if (!EndProgram(item))
                m_frame->LogTrace(QStringLiteral("Launch title NOT found, ignored"));
            continue;
        }
        m_frame->LogTrace(QStringLiteral("Launch title found, sending close request"));
        // Its window stands for it: the request is all it gets.
        if (item.program)
            item.program->group = 0;
        const CExclusiveWait wait(m_frame->Window());
        platform::services().windows->closeRequest(window);
    }
}

void CLaunchEngine::ShowMessage(const QString& text) {
    platform::services().dialogs->messageBox(m_frame->Window(), text, LoadStr(IDS_APP_TITLE),
                                             platform::MB_OK);
}

bool CLaunchEngine::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_FORCE_LAUNCH && ui.id != ID_SHUTDOWN_APPS)
        return false;
    // Launching while not connected says why instead of being greyed out.
    ui.enabled = true;
    return true;
}

bool CLaunchEngine::OnCommand(int id) {
    switch (id) {
    case ID_FORCE_LAUNCH:
        LaunchApplications();
        return true;
    case ID_SHUTDOWN_APPS:
        CloseLaunchedApps();
        return true;
    default:
        return false;
    }
}
