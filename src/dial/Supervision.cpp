/*
 * Finds the dial-up service's own windows by title and reads speed and elapsed time from their
 * controls. On top of that, CSupervisor carries out the deferred action codes: finishing a
 * connect, launching the applications, or cancelling the service's reestablish window and dialling
 * again. A finished connect arms the launch as a further deferred action. Waiting is done with
 * PumpDelay, which lets other handlers run, so the connection record is fetched again after each
 * wait.
 */
#include "dial/Supervision.h"

#include "common/ConnectObj.h"
#include "common/Format.h"
#include "common/PumpDelay.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "dial/DialEngine.h"
#include "doc/CDialvaneDoc.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"

#include <QMetaObject>
#include <QStringList>
#include <QWidget>

using namespace platform;

namespace {

constexpr int kTitleChars = 256;
constexpr int kSpeedChars = 40;
constexpr int kElapsedChars = 20;
constexpr int kDetailChars = 100;
constexpr int kSpeedControl = 1001;
constexpr int kElapsedControl = 1002;
constexpr int kDetailControl = 1007;
// With kRetryMs, a window that never shows up costs two searches and two waits, about one second
// in all.
constexpr int kTries = 2;
constexpr int kRetryMs = 500;

// An empty name has to be refused before any prefix test, because every title starts with the
// empty string and the first window would match.
bool IsBlankName(const QString& text) {
    return text.isEmpty() || text == QLatin1String(" ");
}

// From the first digit to the next blank.
QString SpeedOf(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && !text.at(start).isDigit())
        ++start;
    if (start == text.size())
        return QStringLiteral("???");
    qsizetype end = start;
    while (end < text.size() && text.at(end) != QLatin1Char(' '))
        ++end;
    return text.mid(start, end - start);
}

// As a C library would read it: leading digits, 0 when there are none.
int32_t DecimalPart(const QStringList& parts, int index) {
    if (index >= parts.size())
        return 0;
    const QString part = parts.at(index).trimmed();
    qsizetype digits = 0;
    if (digits < part.size() && (part.at(0) == QLatin1Char('-') || part.at(0) == QLatin1Char('+')))
        ++digits;
    while (digits < part.size() && part.at(digits).isDigit())
        ++digits;
    return part.left(digits).toInt();
}

} // namespace

WindowId FindWindowByTitle(const QString& title) {
    if (IsBlankName(title))
        return 0;
    IWindowSystem* windows = services().windows;
    for (const WindowId window : windows->topLevelWindows()) {
        // A prefix is enough, so text after the given title does not prevent a match. The first
        // hit in the listed order wins.
        if (windows->windowTitle(window, kTitleChars).startsWith(title, Qt::CaseSensitive))
            return window;
    }
    return 0;
}

std::unique_ptr<CConnectedToInfo> FindConnectedToWindow(const QString& entryName) {
    if (IsBlankName(entryName))
        return nullptr;
    IWindowSystem* windows = services().windows;
    const QString prefix = GetSettingString(IDS_SECTION_GENERAL, IDS_CONNECTED_TO_TITLE,
                                            QStringLiteral("Connected to"));
    for (const WindowId window : windows->topLevelWindows()) {
        const QString title = windows->windowTitle(window, kTitleChars);
        // Either test is enough, and the entry name does not matter when the prefix fits. Only the
        // first eight characters are compared otherwise: the entry "MyOffice 2" matches the title
        // "MyOffice - online", while the short name "Work" needs a title that is exactly "Work".
        if (title.startsWith(prefix, Qt::CaseSensitive) || title.left(8) == entryName.left(8))
            return ReadConnectedToWindow(window);
    }
    return nullptr;
}

std::unique_ptr<CConnectedToInfo> ReadConnectedToWindow(WindowId window) {
    IWindowSystem* windows = services().windows;
    const QString speed = windows->controlText(window, kSpeedControl, kSpeedChars);
    const QString elapsed = windows->controlText(window, kElapsedControl, kElapsedChars);
    const QString detail = windows->controlText(window, kDetailControl, kDetailChars);
    if (speed.isEmpty() || elapsed.isEmpty() || detail.isEmpty())
        return nullptr;
    auto info = std::make_unique<CConnectedToInfo>();
    info->m_window = window;
    StoreText(info->m_speedText, SpeedOf(speed));
    // Split as hours:minutes:seconds, so "1:02:03" is stored as 1, 2 and 3.
    const QStringList parts = elapsed.split(QLatin1Char(':'));
    info->m_hours = DecimalPart(parts, 0);
    info->m_minutes = DecimalPart(parts, 1);
    info->m_seconds = DecimalPart(parts, 2);
    StoreText(info->m_detailText, detail);
    return info;
}

CSupervisor::CSupervisor(CDialEngine& engine) : m_engine(engine) {}

// The connection pane owns the record, and the result is null when there is none. Don't keep the
// pointer across a wait or a hang-up; call this again instead.
CConnectObj* CSupervisor::Record() const {
    return m_engine.ConnectionPane()->m_pConnection.get();
}

void CSupervisor::ShowMessage(int stringId) {
    services().dialogs->messageBox(m_engine.Host().Window(), LoadStr(stringId),
                                   LoadStr(IDS_APP_TITLE), MB_OK);
}

void CSupervisor::RunDeferredAction(int code) {
    switch (code) {
    case ACTION_LAUNCH:
        // Armed for a connect that was hung up within the two seconds: nothing to launch, and
        // no "Must be connected" for a launch the user never asked for.
        if (m_engine.Document()->IsConnected())
            m_engine.Host().LaunchApplications();
        return;
    case ACTION_REESTABLISH:
        Reestablish();
        return;
    default:
        // Every other code ends up here, not only ACTION_POST_CONNECT; FinishConnect tells them
        // apart.
        FinishConnect(code);
        return;
    }
}

// Finds the service's status window, takes the connect time from it and marks the
// connection complete; only a connect of the engine is counted and launched.
void CSupervisor::FinishConnect(int code) {
    IDialHost& host = m_engine.Host();
    CActiveConnView* pane = m_engine.ConnectionPane();
    std::unique_ptr<CConnectedToInfo> found;
    // The record is checked before each try because the loop reads the entry name from it.
    for (int attempt = 0; attempt < kTries && Record() != nullptr; ++attempt) {
        found = FindConnectedToWindow(BufferText(Record()->m_entryName));
        if (found)
            break;
        PumpDelay(host.Window(), kRetryMs);
    }
    // The wait lets other handlers run; the connection may be gone by now.
    CConnectObj* record = Record();
    if (record == nullptr)
        return;
    // Without the window there is no elapsed time, so the connection is not marked complete,
    // counted or followed by a launch.
    if (!found) {
        ShowMessage(IDS_NO_CONNECTED_TO_WINDOW);
        return;
    }
    // Copied now because the record takes over the found object below, which leaves the pointer
    // null.
    const WindowId window = found->m_window;
    // Counts back from now by the time the window shows: 0:01:05 puts the connect 65 seconds in
    // the past.
    record->m_connectTime = services().clock->now() -
                            (found->m_hours * 3600 + found->m_minutes * 60 + found->m_seconds);
    record->m_connectedWindow = std::move(found);
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_HIDE_CONNECTED_TO, 1) != 0)
        services().windows->hideWindow(window);
    pane->update();

    record->m_complete = 1;
    pane->RefreshConnections();
    pane->update();
    // Other codes stop here: the connection is shown as complete, but nothing is minimized,
    // counted or launched.
    if (code != ACTION_POST_CONNECT)
        return;
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_MINIMIZE_AT_CONNECT, 0) != 0)
        host.Window()->showMinimized();
    m_engine.Tree()->BumpConnects();
    m_engine.Tree()->m_dialEntry = nullptr;
    pane->RefreshConnections();
    // A drop seen while finishing has armed its re-establish, which the launch would replace;
    // the applications come with the connect that follows.
    if (pane->m_bDropReported)
        return;
    // Launching is left to a later RunDeferredAction call, which checks again that the connection
    // still stands.
    host.SetDeferredAction(ACTION_LAUNCH);
}

void CSupervisor::Reestablish() {
    if (Record() == nullptr)
        return;
    const QString title =
        GetSettingString(IDS_SECTION_GENERAL, IDS_REESTABLISH_TITLE, QStringLiteral("Reestablish"));
    for (int attempt = 0; attempt < kTries; ++attempt) {
        // The assignment is also the test, as FindWindowByTitle returns 0 when no window fits.
        if (const WindowId window = FindWindowByTitle(title)) {
            services().windows->sendCommand(window, kCancelControlId);
            // The name is copied before the hang-up so that the redial does not need the record
            // afterwards. The entry is then looked up in the tree by that name.
            const QString entryName = BufferText(Record()->m_entryName);
            m_engine.HangUp(true, Record()->m_hRasConn, 1);
            m_engine.Tree()->ProviderDial(m_engine.Tree()->FindEntryItem(entryName));
            return;
        }
        // The record may vanish during this wait, in which case there is nothing left to hang up
        // or redial.
        PumpDelay(m_engine.Host().Window(), kRetryMs);
        if (Record() == nullptr)
            return;
    }
    ShowMessage(IDS_NO_REESTABLISH_WINDOW);
    // Fetched again after the message box, as the connection may have ended while it was open.
    // This path hangs up without redialling.
    if (const CConnectObj* record = Record())
        m_engine.HangUp(true, record->m_hRasConn, 1);
}

void CSupervisor::OnForcedDisconnect() {
    // With no connection, only the launched applications are closed and the program keeps running.
    if (!m_engine.Document()->IsConnected()) {
        m_engine.Host().CloseLaunchedApps();
        return;
    }
    // The hang-up comes before the close request, which is queued and so runs only after this
    // handler has returned to the event loop.
    m_engine.HangUp(false, Record()->m_hRasConn, 0);
    // The program ends through its normal shutdown.
    QMetaObject::invokeMethod(m_engine.Host().Window(), "close", Qt::QueuedConnection);
}
