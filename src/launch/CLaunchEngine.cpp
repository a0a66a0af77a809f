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

#include <limits>
#include <vector>

namespace {

// The shell's results up to this one are failures.
constexpr int kLastShellFailure = 32;

// Empty, or pushed aside with a leading blank.
bool NamesNoApplication(const QString& text) {
    return text.isEmpty() || text.front() == u' ';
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
    m_closeTitles.append(windowTitle);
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
    if (!step.multiple && FindWindowByTitle(step.windowTitle) != 0) {
        // Already running: not opened again, but still closed at the end.
        if (step.closeOnEnd)
            RememberToClose(step.windowTitle);
        return;
    }
    if (step.delay != 0)
        PumpDelay(m_frame->Window(), int(step.delay) * 1000);
    m_frame->LogTrace(QStringLiteral("Launching %1").arg(step.application));
    const int result = platform::services().shell->shellExecute(
        QStringLiteral("open"), step.application, step.parameters, step.directory,
        ShowModeOf(step.showMode).command);
    if (result > kLastShellFailure) {
        if (step.closeOnEnd)
            RememberToClose(step.windowTitle);
    } else {
        ShowMessage(step.application + LoadStr(IDS_LAUNCH_AUTOLOAD_FAILED));
    }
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
    while (!m_closeTitles.isEmpty()) {
        const QString title = m_closeTitles.takeFirst();
        m_frame->LogTrace(
            QStringLiteral("Launch shutting down application (titled): %1").arg(title));
        const platform::WindowId window = FindWindowByTitle(title);
        if (window == 0) {
            m_frame->LogTrace(QStringLiteral("Launch title NOT found, ignored"));
            continue;
        }
        m_frame->LogTrace(QStringLiteral("Launch title found, sending close request"));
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
