/*
 * Paints the connection strip and supervises the remote access line behind it. A pass of
 * RefreshConnections lists the active connections, ends a call whose line has gone, handles a
 * drop, and then either creates the record in m_pConnection or calls UpdateProjection for the one
 * it has. UpdateProjection fills in the addresses, starts the host-name lookup, prices the call,
 * and refreshes the text lines that paintEvent draws. The record is the shared state: the
 * document, the billing and the text lines read it. SetEngine has to come before the first pass
 * that is meant to do anything, and m_inRefresh keeps passes from nesting.
 */
#include "dial/CActiveConnView.h"

#include "billing/Budget.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/Commands.h"
#include "common/ConnectObj.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "common/PaneMenu.h"
#include "common/PumpDelay.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "common/TreeObj.h"
#include "dial/CRASTreeView.h"
#include "dial/DialEngine.h"
#include "dial/SkyBackground.h"
#include "doc/CDialvaneDoc.h"
#include "platform/notify/INotifier.h"
#include "platform/registry/IRegistry.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QScopeGuard>
#include <algorithm>
#include <cstring>
#include <new>

using namespace platform;

namespace {

// Measures with strnlen, so a field that fills its whole array without a terminating zero is not
// read past its end.
QString FieldOf(const char* field, std::size_t capacity) {
    return QString::fromUtf8(field, qsizetype(strnlen(field, capacity)));
}

const QString kNotAvailable = QStringLiteral("N/A");

// Asks for one projection record of the connection; false when the service gives none.
template <class Record> bool ReadProjection(HRASCONN handle, RASPROJECTION type, Record& record) {
    record = Record{};
    record.dwSize = sizeof record;
    DWORD size = sizeof record;
    // Two failures count here: the call itself can fail, or it can succeed and report in dwError
    // that this protocol was not negotiated.
    return services().ras->RasGetProjectionInfoA(handle, type, &record, &size) == RAS_SUCCESS &&
           record.dwError == 0;
}

} // namespace

CActiveConnView::CActiveConnView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_doc(doc) {
    setFocusPolicy(Qt::StrongFocus);
    // The document gets a function rather than a pointer, so it sees the current record after
    // m_pConnection is replaced or reset. The function holds this, which is why the destructor
    // takes it back.
    m_doc->SetConnectionSource([this]() -> const CConnectObj* { return m_pConnection.get(); });
    // Painting covers every pixel, so there is nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    InstallFontSubstitutes();
    // The picture is converted once; paintEvent stretches it to whatever size the pane has then.
    m_background = QPixmap::fromImage(SkyBackground());
}

CActiveConnView::~CActiveConnView() {
    // A lookup still running finishes before the record goes.
    if (m_hHostThread) {
        m_hHostThread->Wait();
        m_hHostThread.reset();
    }
    // The document may outlive the pane; it must not reach into a destroyed one.
    if (m_doc) {
        // m_doc is a QPointer and reads null when the document was destroyed first; then there is
        // no source left to clear.
        m_doc->SetConnectionSource({});
    }
}

void CActiveConnView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_FANCY_BACKGROUND, 1) != 0) {
        painter.drawPixmap(rect(), m_background);
    } else {
        painter.setPen(QPen(Qt::black));
        painter.setBrush(QColor(192, 192, 192));
        // A one-pixel pen makes drawRect cover one column and one row more than the rectangle's
        // size. For a pane 300 by 80 the rectangle is 299 by 79, which puts the outline on column
        // 299 and row 79, the last visible ones.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    DrawProductName(painter, height());
    if (m_doc && m_doc->IsConnected()) {
        DrawConnectionLines(painter, m_lines, width(), LineFonts());
    }
}

// Matches both fonts and measures their heights against this widget on the first call, then keeps
// returning the cached set.
const CLineFonts& CActiveConnView::LineFonts() {
    if (!m_fonts) {
        CLineFonts fonts;
        fonts.big = CellFont(QStringLiteral("Comic Sans MS"), 28, this);
        fonts.small = CellFont(QStringLiteral("Comic Sans MS"), 20, this);
        fonts.bigHeight = QFontMetrics(fonts.big, this).height();
        fonts.smallHeight = QFontMetrics(fonts.small, this).height();
        m_fonts = fonts;
    }
    return *m_fonts;
}

// Fills the vector in up to two calls. The first offers room for one record; if that is too small,
// the count it gave back sizes the second. With three lines up, the first call leaves count at 3
// and the second offers three records. With no line up the result is an empty vector and true. A
// failure is reported to the frame and returns false, and the vector's contents then mean nothing.
bool CActiveConnView::ListConnections(std::vector<RASCONNA>& connections) {
    IRas* ras = services().ras;
    connections.assign(1, RASCONNA{});
    connections[0].dwSize = sizeof(RASCONNA);
    DWORD byteSize = sizeof(RASCONNA);
    DWORD count = 0;
    DWORD result = ras->RasEnumConnectionsA(connections.data(), &byteSize, &count);
    if (result == ERROR_BUFFER_TOO_SMALL) {
        try {
            // At least one record is kept even for a count of 0, so data() still points at a real
            // record in the second call.
            connections.assign(std::max<DWORD>(count, 1), RASCONNA{});
        } catch (const std::bad_alloc&) {
            m_frame->ReportRasError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        // assign has just zeroed the records, so the size has to be written again before they are
        // handed over.
        for (RASCONNA& connection : connections) {
            connection.dwSize = sizeof(RASCONNA);
        }
        byteSize = static_cast<DWORD>(connections.size() * sizeof(RASCONNA));
        result = ras->RasEnumConnectionsA(connections.data(), &byteSize, &count);
    }
    if (result != RAS_SUCCESS) {
        m_frame->ReportRasError(result);
        return false;
    }
    // Never more than was handed in.
    connections.resize(std::min<std::size_t>(count, connections.size()));
    return true;
}

// One supervision pass. A line seen for the first time only gets its record, and the pass ends
// there; its addresses and price follow from the next pass on. A failed listing ends the pass
// before the missed-line count is touched, so it is not taken for a closed line.
void CActiveConnView::RefreshConnections() {
    // A pass that runs further up the stack (a hang-up inside it, a nested wait) goes on alone.
    if (m_inRefresh || m_engine == nullptr || CExclusiveWait::Active()) {
        return;
    }
    m_inRefresh = true;
    // The guard clears the flag on each of the returns below; a flag left set would stop
    // supervision for good.
    const auto running = qScopeGuard([this] { m_inRefresh = false; });

    std::vector<RASCONNA> connections;
    if (!ListConnections(connections)) {
        return;
    }
    // Compares the existing record with the listing before the loop can create a new record from
    // it.
    WatchForClosedLine(connections);
    for (const RASCONNA& listed : connections) {
        RASCONNSTATUSA status{};
        status.dwSize = sizeof status;
        // Gone between the listing and the question: no state to judge it by this time.
        if (services().ras->RasGetConnectStatusA(listed.hrasconn, &status) != RAS_SUCCESS) {
            continue;
        }
        // During a dial a disconnected state is not judged a drop; such a line goes on to the
        // steps below.
        if (status.rasconnstate == RASCS_Disconnected && !m_doc->IsDialing()) {
            // The line can stay listed as disconnected for several passes, and the flag lets the
            // drop be counted and acted on once. StartDial in the tree view clears it for the next
            // call.
            if (m_bDropReported) {
                continue;
            }
            m_bDropReported = true;
            // Without a record there is no call to count or redial. m_inRefresh is still set while
            // the message box is open, so a pass started meanwhile returns at once.
            if (!m_pConnection) {
                services().dialogs->messageBox(m_frame->Window(), LoadStr(IDS_SUSPENDED_CONNECTION),
                                               LoadStr(IDS_APP_TITLE), MB_OK);
                // Queued, so the window closes from the event loop and not with this pass still on
                // the stack.
                QMetaObject::invokeMethod(m_frame->Window(), "close", Qt::QueuedConnection);
                return;
            }
            OnDrop(listed.hrasconn);
            continue;
        }
        // The first listed line that gets here becomes the connection, and the return leaves any
        // others alone. Outside a dial the call was started elsewhere, so the host is also asked
        // to adopt it.
        if (!m_pConnection) {
            auto record = std::make_unique<CConnectObj>();
            StoreText(record->m_entryName, FieldOf(listed.szEntryName, sizeof listed.szEntryName));
            record->m_hRasConn = listed.hrasconn;
            StoreText(record->m_deviceType,
                      FieldOf(status.szDeviceType, sizeof status.szDeviceType));
            StoreText(record->m_deviceName,
                      FieldOf(status.szDeviceName, sizeof status.szDeviceName));
            m_pConnection = std::move(record);
            if (!m_doc->IsDialing()) {
                m_engine->Host().SetDeferredAction(ACTION_ADOPT);
            }
            return;
        }
        UpdateProjection();
    }
}

// Takes two misses to end a call, so one incomplete listing does no harm. If the line is missing
// at time 1000, the count goes to 1 and 1000 is kept; if it is missing again in the next pass, the
// call is ended with 1000 as its time, the moment it was first missed. A pass that lists the line,
// or runs during a dial, starts the count again at 0.
void CActiveConnView::WatchForClosedLine(const std::vector<RASCONNA>& connections) {
    const CConnectObj* record = m_pConnection.get();
    const bool listed =
        record == nullptr ||
        std::any_of(connections.begin(), connections.end(), [record](const RASCONNA& connection) {
            return connection.hrasconn == record->m_hRasConn;
        });
    if (listed || m_doc->IsDialing()) {
        m_missedPasses = 0;
        return;
    }
    if (m_missedPasses++ == 0) {
        m_firstMissed = services().clock->now();
        return;
    }
    m_missedPasses = 0;
    // A line already seen dropped ends as a dropped call.
    m_engine->EndCallClosedOutside(m_firstMissed, m_bDropReported ? 1 : 0);
}

// Expects m_pConnection to be set, which RefreshConnections checks first. The drop is counted
// before either path, since both the redial and the hang-up move on from this call.
void CActiveConnView::OnDrop(HRASCONN handle) {
    IDialHost& host = m_engine->Host();
    host.LogTrace(QStringLiteral("*** Connection was terminated unexpectedly???"));
    m_engine->Tree()->BumpDrops(BufferText(m_pConnection->m_entryName));
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_AUTO_REESTABLISH, 1) != 0) {
        host.LogTrace(
            QStringLiteral("*** Dialvane 95 is automatically reestablishing connection."));
        // Handed to the host as a deferred action, because a supervision pass is still running
        // here.
        host.SetDeferredAction(ACTION_REESTABLISH);
    } else {
        m_engine->HangUp(true, handle, 1);
    }
}

// Reads each protocol by the record's own handle. A protocol without a projection is stored as
// "N/A" rather than as empty text, because StartHostLookup tells the two apart.
void CActiveConnView::UpdateProjection() {
    CConnectObj* record = m_pConnection.get();
    if (record == nullptr) {
        return;
    }
    RASPPPIPA ip;
    if (ReadProjection(record->m_hRasConn, RASP_PppIp, ip)) {
        StoreText(record->m_ipAddress, FieldOf(ip.szIpAddress, sizeof ip.szIpAddress));
        StoreText(record->m_serverIpAddress,
                  FieldOf(ip.szServerIpAddress, sizeof ip.szServerIpAddress));
        m_doc->NudgeChat();
    } else {
        StoreText(record->m_ipAddress, kNotAvailable);
        StoreText(record->m_serverIpAddress, kNotAvailable);
    }
    RASPPPIPXA ipx;
    StoreText(record->m_ipxAddress, ReadProjection(record->m_hRasConn, RASP_PppIpx, ipx)
                                        ? FieldOf(ipx.szIpxAddress, sizeof ipx.szIpxAddress)
                                        : kNotAvailable);
    RASPPPNBFA nbf;
    if (ReadProjection(record->m_hRasConn, RASP_PppNbf, nbf)) {
        StoreText(record->m_netbeuiName,
                  FieldOf(nbf.szWorkstationName, sizeof nbf.szWorkstationName));
        record->m_lana = nbf.bLana;
    } else {
        StoreText(record->m_netbeuiName, kNotAvailable);
        record->m_lana = 0;
    }
    // Pricing comes before the text, since UpdateConnectionText builds its lines from the record
    // that the pricing has just updated.
    StartHostLookup();
    UpdateElapsedAndCost();
    UpdateConnectionText();
    // The first projection paints the whole pane at once; later passes rely on the smaller updates
    // that SetLine asks for.
    if (!m_projectedOnce) {
        m_projectedOnce = true;
        repaint();
    }
}

void CActiveConnView::StartHostLookup() {
    // Only once the IP projection was given, one lookup at a time, until a name is known.
    if (m_hHostThread || m_pConnection->m_hostName[0] != '\0' ||
        FieldOf(m_pConnection->m_ipAddress, sizeof m_pConnection->m_ipAddress) == kNotAvailable) {
        return;
    }
    // "N/A" was ruled out above, so an empty address means that the projection came without one,
    // and the lookup is asked to find the address too.
    const bool resolve = m_pConnection->m_ipAddress[0] == '\0';
    // The lookup function and the flag are copied into the task, so the running lookup reads no
    // member of the pane.
    m_hHostThread = std::make_unique<CHostLookup<CHostLookupResult>>(
        [lookup = m_hostLookup, resolve] { return lookup(resolve); }, this,
        [this](const CHostLookupResult& result) { OnHostLookupDone(result); });
}

void CActiveConnView::OnHostLookupDone(const CHostLookupResult& result) {
    // Released before the result is judged: when no name was found, the next pass with an IP
    // projection can start another lookup.
    m_hHostThread.reset();
    // The connection may have gone, or been replaced, while the lookup ran.
    if (!m_pConnection || !result.found) {
        return;
    }
    StoreText(m_pConnection->m_hostName, QString::fromUtf8(result.hostName));
    // An address from the projection wins; the lookup's address only fills an empty one.
    if (m_pConnection->m_ipAddress[0] == '\0' && !result.ipAddress.isEmpty()) {
        StoreText(m_pConnection->m_ipAddress, QString::fromUtf8(result.ipAddress));
    }
    UpdateConnectionText();
}

// Goes from the record's entry name to the tree's entry and its provider name. A missing record,
// engine, tree or entry gives an empty name.
QString CActiveConnView::ConnectionProviderName() const {
    const CDataObj* entry =
        m_pConnection && m_engine != nullptr && m_engine->Tree() != nullptr
            ? m_engine->Tree()->Entries().FindByName(BufferText(m_pConnection->m_entryName))
            : nullptr;
    return entry != nullptr ? entry->m_providerName : QString();
}

CProviderObj* CActiveConnView::ConnectionProvider() const {
    return FindProvider(m_frame->ProviderSelector(), ConnectionProviderName());
}

// Leaving the program while connected: the next start adopts the call and prices the gap.
void CActiveConnView::RecordExitWhileConnected() {
    if (CProviderObj* provider = ConnectionProvider()) {
        provider->RecordExitWhileConnected(BufferText(m_pConnection->m_entryName));
    }
}

void CActiveConnView::UpdateElapsedAndCost() {
    if (!m_doc->IsConnected()) {
        return;
    }
    CProviderObj* provider = ConnectionProvider();
    if (provider == nullptr) {
        // Unpriced calls are not shown as connected.
        m_pConnection->m_complete = 0;
        return;
    }
    // The snapshot has to be taken before UpdateCallTexts, because the budget watch compares the
    // figures before and after the update.
    const CBillingBefore before(*provider);
    const QString title = UpdateCallTexts(*m_pConnection, *provider, services().clock->now());
    WatchBudget(before, *provider);
    if (QWidget* window = m_frame->Window()) {
        window->setWindowTitle(title);
    }
}

// Logs each warning even when there is no notifier to show it. m_budgetHangUpPending keeps one
// hang-up in the queue at a time, however many passes run before it is carried out.
void CActiveConnView::WatchBudget(const CBillingBefore& before, const CProviderObj& provider) {
    const CBudgetNotices notices = m_budgetWatch.AfterUpdate(
        before, provider, m_pConnection->m_connectTime, ConnectionBudget());
    for (const QString& warning : notices.warnings) {
        m_frame->LogTrace(warning);
        if (INotifier* notifier = services().notifier)
            notifier->notify(LoadStr(IDS_APP_TITLE), warning);
    }
    if (!notices.hangUp || m_budgetHangUpPending)
        return;
    m_budgetHangUpPending = true;
    m_frame->LogTrace(notices.hangUpLine);
    // The hang-up runs a supervision pass of its own: not from inside this one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The hang-up prices the call once more; that pass must not ask again.
            if (m_engine != nullptr && m_pConnection)
                m_engine->HangUp(true, m_pConnection->m_hRasConn, 0);
            // Cleared after HangUp has returned, and also when the call was already gone, so a
            // later call can be hung up at its budget too.
            m_budgetHangUpPending = false;
        },
        Qt::QueuedConnection);
}

const CBudget& CActiveConnView::ConnectionBudget() {
    const QString provider = ConnectionProviderName();
    // The stamp is taken before the settings are read: a change that arrives during the read
    // leaves an older stamp here, and the next call reads again.
    const std::optional<uint64_t> stamp = services().registry->changeStamp();
    // With stamp 41 and the same provider as last time the cached budget is used; a stamp of 42 or
    // another provider reads it anew. Without a stamp nothing proves the cache current, so it is
    // read on each call.
    if (!stamp || stamp != m_budgetReadAt || provider != m_budgetProvider) {
        m_budget = ReadBudget(provider);
        m_budgetProvider = provider;
        m_budgetReadAt = stamp;
    }
    return m_budget;
}

void CActiveConnView::UpdateConnectionText() {
    if (!m_doc->IsConnected()) {
        return;
    }
    for (const CLineText& line : ConnectionLineTexts(*m_pConnection)) {
        if (!SetLine(line.id, line.text)) {
            m_lines.push_back(std::make_unique<CConnLine>(line.id, line.text, line.emphasis));
            // Never drawn, so it has no rectangle of its own yet.
            update();
        }
    }
}

bool CActiveConnView::SetLine(int32_t id, const QString& text) {
    const auto found = std::find_if(m_lines.begin(), m_lines.end(),
                                    [id](const auto& line) { return line->m_id == id; });
    if (found == m_lines.end()) {
        return false;
    }
    CConnLine& line = **found;
    // Unchanged text asks for no repaint but still counts as found. Changed text repaints its last
    // rectangle, or the whole pane while the line has not been drawn.
    if (line.m_text != text) {
        line.m_text = text;
        if (line.m_lastRect.isEmpty()) {
            update();
        } else {
            update(line.m_lastRect);
        }
    }
    return true;
}

// Asks for no repaint, so the old text stays on screen until something else updates the pane.
void CActiveConnView::ClearLines() {
    m_lines.clear();
}

std::unique_ptr<QMenu> CActiveConnView::CreateContextMenu() {
    return CreatePaneMenu(
        *this, "ACTIVECON",
        {{"Refresh", ID_REFRESH_CONNECTION}, {"&Change font...", ID_CHANGE_FONT}});
}

void CActiveConnView::ShowContextMenu(const QPoint& globalPos) {
    const std::unique_ptr<QMenu> menu = CreateContextMenu();
    RunPaneMenu(*this, *menu, globalPos);
}

void CActiveConnView::contextMenuEvent(QContextMenuEvent* event) {
    ShowContextMenu(event->globalPos());
}

bool CActiveConnView::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_REFRESH_CONNECTION) {
        return false;
    }
    ui.enabled = m_doc && m_doc->IsConnected();
    return true;
}

bool CActiveConnView::OnCommand(int id) {
    if (id != ID_REFRESH_CONNECTION) {
        return false;
    }
    // Paints at once, before the pass, which may stop at a message box.
    repaint();
    RefreshConnections();
    return true;
}
