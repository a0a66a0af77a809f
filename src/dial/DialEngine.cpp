/*
 * Runs dial attempts against the remote access service and ends both attempts and connections.
 * PlaceDial waits for the saved password and then dials; the service reports progress through
 * DialCallback, which posts events to the notify window, and OnDialEvent handles the reports. A
 * report either leads to the connected state, to a recycled device and another attempt, or to the
 * end of the run. Every ending goes through HangUp, which bills the call, releases the line and
 * resets the panes. The document's dialing flag tells a waiting redial whether the run is still
 * on.
 */
#include "dial/DialEngine.h"

#include "billing/ProviderObj.h"
#include "common/ConnectObj.h"
#include "common/Format.h"
#include "common/PumpDelay.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "doc/CDialvaneDoc.h"
#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"
#include "platform/system/ISystem.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <thread>

using namespace platform;

namespace {

// A hung service must not freeze the program for ever.
constexpr uint32_t kReleaseWaitMs = 10000;

// Process-wide: the service's thread reads it, the user-interface thread writes it before
// each dial. The window it names outlives every dial, because shutdown hangs up first.
std::atomic<QObject*> m_hNotifyWnd{nullptr};

// The length is bounded by the field's capacity, so a field filled to its last byte without a
// terminator is not read past its end.
QString StatusText(const char* field, std::size_t capacity) {
    return QString::fromUtf8(field, qsizetype(strnlen(field, capacity)));
}

RASCONNSTATUSA EmptyStatus() {
    RASCONNSTATUSA status{};
    // The service's structures carry their own size, which the caller has to fill in before
    // passing them.
    status.dwSize = sizeof status;
    return status;
}

} // namespace

void DialCallback(unsigned message, RASCONNSTATE state, DWORD error) {
    (void)message;
    // The pointer is loaded once, so the test and the post use the same value. postEvent takes
    // ownership of the event, so it is not deleted here.
    if (QObject* window = m_hNotifyWnd.load())
        QCoreApplication::postEvent(window, new CDialEvent(state, error));
}

void SetNotifyWindow(QObject* window) {
    m_hNotifyWnd.store(window);
}

CDialEngine::CDialEngine(IDialHost& host, CDialvaneDoc* doc, CRASTreeView* tree,
                         CActiveConnView* connection)
    : m_host(host), m_doc(doc), m_tree(tree), m_connection(connection) {}

CDialEngine::~CDialEngine() {
    // Stops further notifications from being posted once the engine is gone.
    SetNotifyWindow(nullptr);
}

// Gives the string id for the trace line of a state; a state without a case of its own gets the
// undefined text.
int CDialEngine::StateText(DWORD state) {
    switch (state) {
    case RASCS_OpenPort:
        return IDS_STATE_OPEN_PORT;
    case RASCS_PortOpened:
        return IDS_STATE_PORT_OPENED;
    case RASCS_ConnectDevice:
        return IDS_STATE_CONNECT_DEVICE;
    case RASCS_DeviceConnected:
        return IDS_STATE_DEVICE_CONNECTED;
    case RASCS_AllDevicesConnected:
        return IDS_STATE_ALL_DEVICES_CONNECTED;
    case RASCS_Authenticate:
        return IDS_STATE_AUTHENTICATE;
    case RASCS_AuthNotify:
        return IDS_STATE_AUTH_NOTIFY;
    case RASCS_AuthRetry:
        return IDS_STATE_AUTH_RETRY;
    case RASCS_AuthCallback:
        return IDS_STATE_AUTH_CALLBACK;
    case RASCS_AuthChangePassword:
        return IDS_STATE_AUTH_CHANGE_PASSWORD;
    case RASCS_AuthProject:
        return IDS_STATE_AUTH_PROJECT;
    case RASCS_AuthLinkSpeed:
        return IDS_STATE_AUTH_LINK_SPEED;
    case RASCS_AuthAck:
        return IDS_STATE_AUTH_ACK;
    case RASCS_ReAuthenticate:
        return IDS_STATE_REAUTHENTICATE;
    case RASCS_Authenticated:
        return IDS_STATE_AUTHENTICATED;
    case RASCS_PrepareForCallback:
        return IDS_STATE_PREPARE_FOR_CALLBACK;
    case RASCS_WaitForModemReset:
        return IDS_STATE_WAIT_FOR_MODEM_RESET;
    case RASCS_WaitForCallback:
        return IDS_STATE_WAIT_FOR_CALLBACK;
    case RASCS_Projected:
        return IDS_STATE_PROJECTED;
    case RASCS_StartAuthentication:
        return IDS_STATE_START_AUTHENTICATION;
    case RASCS_CallbackComplete:
        return IDS_STATE_CALLBACK_COMPLETE;
    case RASCS_LogonNetwork:
        return IDS_STATE_LOGON_NETWORK;
    case RASCS_Interactive:
        return IDS_STATE_INTERACTIVE;
    case RASCS_RetryAuthentication:
        return IDS_STATE_RETRY_AUTHENTICATION;
    case RASCS_CallbackSetByCaller:
        return IDS_STATE_CALLBACK_SET_BY_CALLER;
    case RASCS_PasswordExpired:
        return IDS_STATE_PASSWORD_EXPIRED;
    case RASCS_Connected:
        return IDS_STATE_CONNECTED;
    case RASCS_Disconnected:
        return IDS_STATE_DISCONNECTED;
    default:
        return IDS_STATE_UNDEFINED;
    }
}

// Decides in OnDialEvent whether a failed attempt is repeated. An error added here keeps the run
// going; one left out ends it.
bool CDialEngine::IsRedialError(DWORD error) {
    switch (error) {
    case ERROR_REMOTE_DISCONNECTION:
    case ERROR_HARDWARE_FAILURE:
    case ERROR_LINE_BUSY:
    case ERROR_VOICE_ANSWER:
    case ERROR_NO_ANSWER:
    case ERROR_NO_CARRIER:
        return true;
    default:
        return false;
    }
}

void CDialEngine::PlaceDial(const QString& entryName) {
    // The callback compares its own number with the current one. If this dial is number 4 and a
    // hang-up or a newer dial raises the counter to 5, the late callback does nothing. The
    // QPointer covers an engine destroyed in the meantime.
    const unsigned attempt = ++m_dialAttempt;
    // The keyring may be slow to hand over the saved password: the window stays usable until
    // it has, and a hang-up meanwhile calls the dial off.
    services().ras->PrepareEntryDialParams(
        entryName.toLocal8Bit().constData(),
        [engine = QPointer<CDialEngine>(this), attempt, entryName] {
            if (engine && engine->m_dialAttempt == attempt)
                engine->DialWithSavedParams(entryName);
        });
}

void CDialEngine::DialWithSavedParams(const QString& entryName) {
    IRas* ras = services().ras;
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    // The entry name is the key by which the service looks up the saved parameters, so it has to
    // be in place before the query.
    StoreText(params.szEntryName, entryName);
    int passwordSaved = 0;
    ras->RasGetEntryDialParamsA(&params, &passwordSaved);
    // The service dials the number stored in the phonebook entry.
    params.szPhoneNumber[0] = '\0';

    // RasDialA expects a null handle on entry. The notify window is also set before the call,
    // because the service's thread may report the first state before RasDialA returns.
    m_hDialConn = 0;
    SetNotifyWindow(m_host.Window());
    const DWORD result = ras->RasDialA(&params, &DialCallback, &m_hDialConn);
    // The password has no business staying in memory once the service has it.
    std::memset(params.szPassword, 0, sizeof params.szPassword);
    if (result != RAS_SUCCESS) {
        m_host.ReportRasError(result);
        // A failed RasDialA can still have filled in a handle. HangUp with connection 0 takes it
        // from m_hDialConn, releases it and ends the run.
        HangUp(false, 0, 0);
    }
}

QString CDialEngine::DeviceLine(HRASCONN handle) const {
    RASCONNSTATUSA status = EmptyStatus();
    services().ras->RasGetConnectStatusA(handle, &status);
    return QStringLiteral("Device = ") +
           StatusText(status.szDeviceType, sizeof status.szDeviceType) + QStringLiteral(", ") +
           StatusText(status.szDeviceName, sizeof status.szDeviceName);
}

void CDialEngine::OnDialEvent(DWORD state, DWORD error) {
    // A nested message loop below can deliver the next event before this one is done.
    if (m_inDialEvent)
        return;
    // Stays set through the whole handling, including the delay in RecycleDevice. Events that
    // arrive in that time are dropped, not queued; the scope guard clears the flag on every way
    // out.
    m_inDialEvent = true;
    const auto running = qScopeGuard([this] { m_inDialEvent = false; });

    RASCONNSTATUSA status = EmptyStatus();
    // The event belongs to a dial that was already hung up.
    if (services().ras->RasGetConnectStatusA(m_hDialConn, &status) == ERROR_INVALID_HANDLE)
        return;

    m_host.LogTrace(LoadStr(StateText(state)));
    // HangUp leaves m_deviceLine alone, so the attempts of one run log the device once.
    // OnConnected clears it for the next run.
    if (m_deviceLine.isEmpty()) {
        m_deviceLine = DeviceLine(m_hDialConn);
        m_host.LogTrace(m_deviceLine);
    }
    if (state == RASCS_Connected)
        OnConnected();
    if (error != 0) {
        m_host.ReportRasError(error);
        // A redial error such as ERROR_LINE_BUSY releases the device and keeps the run alive;
        // other errors end the run.
        if (IsRedialError(error))
            RecycleDevice();
        else
            HangUp(false, 0, 0);
    }
}

void CDialEngine::OnConnected() {
    // The refresh comes first because the steps below work on the pane's current record, which may
    // still be null afterwards.
    m_connection->RefreshConnections();
    PlayConnectSignals();
    m_deviceLine.clear();
    // Being connected ends the run, so a WM_DIAL_NEXT still in the queue finds IsDialing false and
    // starts nothing.
    m_doc->SetDialing(false);
    if (CConnectObj* record = m_connection->m_pConnection.get())
        record->m_connectTime = services().clock->now();
    m_host.SetDeferredAction(ACTION_POST_CONNECT);
}

void CDialEngine::PlayConnectSignals() {
    ISound* sound = services().sound;
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_CONNECT_WAV_ENABLE, 1) != 0) {
        // The sound file is named relative to the start directory.
        QDir::setCurrent(m_host.StartDirectory());
        sound->playWav(
            GetSettingString(IDS_SECTION_GENERAL, IDS_CONNECT_WAV, QStringLiteral("connect.wav")));
    }
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_CONNECT_BEEP, 1) != 0) {
        sound->beep();
        // The pauses keep the three beeps apart. They block the calling thread for about 300 ms
        // altogether.
        QThread::msleep(200);
        sound->beep();
        QThread::msleep(100);
        sound->beep();
    }
}

int CDialEngine::OnDialNext() {
    // A run ended after the next attempt was posted stays ended.
    if (m_doc->IsDialing())
        m_tree->StartDial();
    return 0;
}

void CDialEngine::RecycleDevice() {
    m_host.LogTrace(QStringLiteral("Recycling device"));
    // Passing true keeps the dialing flag and m_singleEntry, which the next attempt relies on.
    HangUp(true, 0, 0);
    const int seconds = IntervalSeconds(GetSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, 3));
    // PumpDelay handles events while it waits, so a Disconnect can run in here; that is why the
    // dialing flag is tested again afterwards.
    PumpDelay(m_host.Window(), seconds * 1000);
    // A run ended while waiting (Disconnect, shutdown) must not dial again.
    if (!m_doc->IsDialing())
        return;
    // Posted, not called directly, so that OnDialEvent can return and clear m_inDialEvent before
    // the next attempt's events come in.
    QCoreApplication::postEvent(m_host.Window(), new QEvent(WM_DIAL_NEXT));
}

// RasHangUpA can return before the line is free, and a new dial needs the port back. The handle
// turning invalid is the sign of release; for a dropped line (reason 1) the disconnected state is
// enough. The wait gives up after kReleaseWaitMs.
void CDialEngine::WaitForRelease(HRASCONN handle, int reason) {
    IRas* ras = services().ras;
    IClock* clock = services().clock;
    const uint32_t start = clock->tickCount();
    for (;;) {
        RASCONNSTATUSA status = EmptyStatus();
        const DWORD result = ras->RasGetConnectStatusA(handle, &status);
        if (result == ERROR_INVALID_HANDLE)
            return;
        if (reason == 1 && result == RAS_SUCCESS && status.rasconnstate == RASCS_Disconnected)
            return;
        if (clock->tickCount() - start >= kReleaseWaitMs) {
            m_host.LogTrace(
                QStringLiteral(
                    "*** The connection was not released within %1 seconds; going on without it")
                    .arg(kReleaseWaitMs / 1000));
            return;
        }
        std::this_thread::yield();
    }
}

// The order matters: billing reads the connection record and so comes before the record is reset,
// and the line is released before the panes are cleared. A call made while another hang-up is
// running returns at once.
void CDialEngine::HangUp(bool keepDialing, HRASCONN connection, int reason) {
    if (m_inHangUp)
        return;
    if (m_doc->IsConnected()) {
        // Brings the call's billing up to the present before the closing record.
        m_connection->RefreshConnections();
        BillFinishedCall(reason);
    }
    m_inHangUp = true;
    // Cancels a dial that is still waiting for its password, since its captured number no longer
    // matches.
    ++m_dialAttempt;
    const auto hangingUp = qScopeGuard([this] { m_inHangUp = false; });
    m_host.CloseLaunchedApps();
    CConnectObj* record = m_connection->m_pConnection.get();
    if (record != nullptr)
        record->m_complete = 0;
    m_host.ShowDialingTrace();

    // The run normally ends unless keepDialing is set. Hanging up the pane's own connection while
    // dialing ends it regardless, so the user's Disconnect stops the run in that case.
    bool endRun = !keepDialing;
    HRASCONN handle = connection;
    if (connection == 0) {
        // The member is zeroed before the release, so a later HangUp with connection 0 does not
        // hang up the same handle again.
        handle = m_hDialConn;
        m_hDialConn = 0;
    } else if (m_doc->IsDialing() && record != nullptr && record->m_hRasConn == connection) {
        endRun = true;
    }

    if (handle != 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The chat is stopped while the line is still there, before RasHangUpA takes it away.
        m_doc->StopChat();
        services().ras->RasHangUpA(handle);
        WaitForRelease(handle, reason);
        QApplication::restoreOverrideCursor();
    }

    m_tree->m_dialEntry = nullptr;
    m_connection->m_pConnection.reset();
    m_connection->ClearLines();
    // repaint draws at once, so the emptied pane shows before the refresh below.
    m_connection->repaint();
    m_connection->RefreshConnections();
    if (endRun) {
        m_doc->SetDialing(false);
        m_singleEntry = nullptr;
    }
    m_host.Window()->setWindowTitle(LoadStr(IDS_APP_TITLE));
}

// Without a record or a provider nothing is billed and the last-call figures stay as they were.
// The elapsed time and cost are read after UpdateBilling, so they include the closing update.
void CDialEngine::BillFinishedCall(int reason) {
    const CConnectObj* record = m_connection->m_pConnection.get();
    CProviderObj* provider = m_connection->ConnectionProvider();
    if (record == nullptr || provider == nullptr)
        return;
    const QString entryName = BufferText(record->m_entryName);
    provider->UpdateBilling(record->m_connectTime, entryName,
                            reason == 0 ? BILLING_DISCONNECT : BILLING_DROP, QString());
    m_tree->SetLastCallElapsed(entryName, provider->m_callElapsed);
    m_tree->SetLastCallCost(entryName, provider->m_callCost);
}

void CDialEngine::Disconnect() {
    if (const CConnectObj* record = m_connection->m_pConnection.get()) {
        m_host.LogTrace(
            QStringLiteral("*** Disconnected by user (%1)").arg(BufferText(record->m_entryName)));
        // The handle is passed by value because HangUp resets the record; record must not be used
        // after this call.
        HangUp(true, record->m_hRasConn, 0);
        return;
    }
    m_host.LogTrace(QStringLiteral("*** Dialing aborted.."));
    HangUp(false, 0, 0);
}

void CDialEngine::EndCallClosedOutside(int32_t missedAt, int reason) {
    const CConnectObj* record = m_connection->m_pConnection.get();
    if (record == nullptr)
        return;
    m_host.LogTrace(QStringLiteral("*** The line of %1 was closed outside Dialvane 95")
                        .arg(BufferText(record->m_entryName)));
    // Only moves the billing forward. With a connect time of 1000, billed up to 1050 and missed at
    // 1060, the call is priced for 60; a call already billed to 1060 or later is left as it is.
    if (CProviderObj* provider =
            m_doc->IsConnected() ? m_connection->ConnectionProvider() : nullptr;
        provider != nullptr && missedAt > provider->m_now) {
        // Nothing after the line was first missed belongs to the call.
        provider->m_now = missedAt;
        provider->m_callElapsed = missedAt - record->m_connectTime;
        provider->UpdateBilling(record->m_connectTime, BufferText(record->m_entryName),
                                BILLING_UPDATE, BufferText(record->m_connectedWindow->m_speedText));
    }
    HangUp(false, record->m_hRasConn, reason);
}
