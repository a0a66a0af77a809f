/*
 * Holds the stations taking part in the chat and queues the packets addressed to them. A list item
 * carries only a pointer that names its record; the record itself is owned by m_records, and
 * m_byAddress leads from an IPv4 address back to the item. AddMember and RemoveMember keep these
 * three in step, so items should not be added or deleted in other ways. The sending methods walk
 * the items and append to the queue they are given, while ProcessMissed takes unanswered polls
 * from the engine and drops members that miss too many.
 */
#include "chat/CRasChatListView.h"

#include "chat/CChatInfoDlg.h"
#include "chat/CChatRoomView.h"
#include "chat/CPaneHeader.h"
#include "common/ChatCommands.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "common/PaneMenu.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "doc/CDialvaneDoc.h"
#include "peer/ChatPacket.h"
#include "peer/ChatQueue.h"
#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"
#include "platform/system/ISystem.h"

#include <QContextMenuEvent>
#include <QHostAddress>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

constexpr int kRecordRole = Qt::UserRole;

// Sorted as the platform's list box sorts: alphabetically, ignoring letter case.
class CMemberItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    // The list widget sorts with this operator. The text is the handle followed by the time of
    // joining, so "bob, 09:15" comes before "Bob, 10:02": letter case is ignored and the time
    // decides.
    bool operator<(const QListWidgetItem& other) const override {
        return QString::compare(text(), other.text(), Qt::CaseInsensitive) < 0;
    }
};

std::string Bytes(const QString& text) {
    return text.toUtf8().toStdString();
}

// The length is passed on, so a zero byte does not end the text early; invalid UTF-8 turns into
// replacement characters.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

CRasChatListView::CRasChatListView(CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_list(new QListWidget(this)),
      m_header(new CPaneHeader(QString(), this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSortingEnabled(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The count is read only while the strip is painted, so a change in the list shows in the
    // title after a repaint of the header.
    m_header->SetTitleSource([this] { return HeaderTitle(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list);
    setFocusProxy(m_list);
    // The document is used without a null test here and in the methods below, so the pane needs a
    // real one.
    m_doc->AttachMemberList(this, this);
}

// The dialog is kept and used again. Code that only wants to know whether it is open must test
// m_infoDlg, since calling this would create it.
CChatInfoDlg* CRasChatListView::InfoDialog() {
    if (m_infoDlg == nullptr)
        m_infoDlg = new CChatInfoDlg(this);
    return m_infoDlg;
}

// The items go with the list widget; the records with the map.
CRasChatListView::~CRasChatListView() = default;

QString CRasChatListView::HeaderTitle() {
    const int count = m_list->count();
    // The peak is raised only when the title is asked for. With three members listed at one paint
    // and two at the next, the title reads "Chat members [2/3]".
    m_mostMembers = static_cast<uint16_t>(std::max<int>(m_mostMembers, count));
    return QStringLiteral("Chat members [%1/%2]").arg(count).arg(m_mostMembers);
}

// repaint() draws at once, where update() would wait for the event loop. The items are drawn on
// the list's viewport, so that is what gets repainted.
void CRasChatListView::RedrawNow() {
    m_header->repaint();
    m_list->viewport()->repaint();
}

// --- items and records ---------------------------------------------------------------------

CRasChatListView::RecordState CRasChatListView::ItemRecord(int index,
                                                           CChatInPacket*& record) const {
    // Stays null unless the result is Present; MemberRecord ignores the state and relies on this.
    record = nullptr;
    const QListWidgetItem* item = m_list->item(index);
    if (item == nullptr) {
        return RecordState::Unreadable;
    }
    const QVariant data = item->data(kRecordRole);
    if (!data.isValid()) {
        return RecordState::Missing;
    }
    if (data.typeId() != QMetaType::VoidStar) {
        return RecordState::Unreadable;
    }
    // The stored pointer serves only as a key until the map confirms it. It must not be
    // dereferenced before the lookup, as it may name a record that is gone.
    const auto* named = static_cast<const CChatInPacket*>(data.value<void*>());
    if (named == nullptr) {
        return RecordState::Missing;
    }
    const auto found = m_records.find(named);
    if (found == m_records.end()) {
        return RecordState::Unreadable;
    }
    record = found->second.get();
    return RecordState::Present;
}

const CChatInPacket* CRasChatListView::MemberRecord(int index) const {
    CChatInPacket* record = nullptr;
    ItemRecord(index, record);
    return record;
}

// Only readable records are ever indexed, and one per address.
int CRasChatListView::FindMember(const CSockAddrIn& address) const {
    const auto found = m_byAddress.find(address.GetIPv4());
    if (found == m_byAddress.end()) {
        return -1;
    }
    const int index = m_list->row(found->second);
    CChatInPacket* record = nullptr;
    return ItemRecord(index, record) == RecordState::Present &&
                   record->m_origin.GetPort() == address.GetPort()
               ? index
               : -1;
}

bool CRasChatListView::IsListed(const CSockAddrIn& address) const {
    return m_byAddress.contains(address.GetIPv4());
}

bool CRasChatListView::SearchItems(const CSockAddrIn& address, bool& listed) const {
    listed = false;
    for (int i = 0; i < m_list->count(); ++i) {
        CChatInPacket* record = nullptr;
        const RecordState state = ItemRecord(i, record);
        // The address of such an item is unknown and might be the one sought, so the search gives
        // no answer and AddMember turns the newcomer away. A match found earlier in the list still
        // counts.
        if (state == RecordState::Unreadable) {
            return false;
        }
        // One member per address: the port is not compared.
        if (state == RecordState::Present && record->m_origin.GetIPv4() == address.GetIPv4()) {
            listed = true;
            return true;
        }
    }
    return true;
}

void CRasChatListView::RemoveMember(int index) {
    CChatInPacket* record = nullptr;
    if (ItemRecord(index, record) == RecordState::Present) {
        // The index entry goes first because its key is read from the record, which the next line
        // destroys.
        m_byAddress.erase(record->m_origin.GetIPv4());
        m_records.erase(record);
    }
    // takeItem gives up ownership, so the item must be deleted here. Items without a record are
    // removed as well.
    delete m_list->takeItem(index);
}

int CRasChatListView::SelectedIndex() const {
    // Asks for the selection and not the current row, as an item can be current without being
    // selected.
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->row(selected.first());
}

int CRasChatListView::MemberCount() const {
    return m_list->count();
}

bool CRasChatListView::HasSelection() const {
    return SelectedIndex() >= 0;
}

bool CRasChatListView::ChatRunning() const {
    return m_doc->Chat().IsRunning();
}

// --- membership ----------------------------------------------------------------------------

bool CRasChatListView::AddMember(std::unique_ptr<CChatInPacket>& packet) {
    bool listed = false;
    // Equal counts mean that each item has its record, so the address index is complete and one
    // lookup will do. With five items and four records the index cannot be relied on, and the
    // items are searched one by one.
    if (std::cmp_equal(m_records.size(), m_list->count())) {
        listed = IsListed(packet->m_origin);
    } else if (!SearchItems(packet->m_origin, listed)) {
        return false;
    }
    // The order matters: a station already listed never reaches HasRoom, so its packets cannot set
    // off the report of a full list.
    if (listed || !HasRoom()) {
        return false;
    }
    // Read before AddItem changes the count. A first member is signalled once it is listed, later
    // ones just before.
    const bool wasEmpty = m_list->count() == 0;
    if (!wasEmpty) {
        NewMemberSignal();
    }
    // From here on the caller's pointer is empty; on the false returns above it still owns the
    // packet.
    AddItem(std::move(packet));
    if (wasEmpty) {
        NewMemberSignal();
    }
    RedrawNow();
    return true;
}

bool CRasChatListView::HasRoom() {
    // At 1999 members one more fits; at 2000 the first newcomer refused causes a report and the
    // following ones are silent. The flag is cleared when a newcomer next finds room, so a list
    // that fills up again is reported again.
    if (m_list->count() < kMaxMembers) {
        m_fullReported = false;
        return true;
    }
    if (!m_fullReported) {
        m_fullReported = true;
        m_doc->ReportProblem(QStringLiteral("Chat member list is full at %1 members; new "
                                            "stations are not listed")
                                 .arg(kMaxMembers));
    }
    return false;
}

void CRasChatListView::AddItem(std::unique_ptr<CChatInPacket> packet) {
    // The time is the local time of joining, as in "bob, 14:05"; it is not updated later.
    const QString text = Text(packet->GetHandle()) + QLatin1String(", ") +
                         FormatLocalTime(platform::services().clock->now(), "%H:%M");
    auto* item = new CMemberItem(text);
    item->setSizeHint(QSize(kHorizontalExtent, m_list->fontMetrics().height()));
    item->setData(kRecordRole, QVariant::fromValue(static_cast<void*>(packet.get())));
    // Taken before the move: packet is empty afterwards, and the order in which the arguments of
    // emplace are evaluated is not fixed.
    const CChatInPacket* key = packet.get();
    m_byAddress.emplace(packet->m_origin.GetIPv4(), item);
    m_records.emplace(key, std::move(packet));
    // Comes last because the list sorts on insertion and needs the final text, and because the
    // item's record can be found by then. The list owns the item from here.
    m_list->addItem(item);
}

void CRasChatListView::NewMemberSignal() {
    // Sound and beep are independent and both off by default. The settings are read at each
    // signal, so a change applies to the next member.
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_NEW_USER_WAV_ENABLE, 0) != 0) {
        m_doc->PlayChatSound(GetSettingString(IDS_SECTION_GENERAL, IDS_NEW_USER_WAV,
                                              LoadStr(IDS_NEW_USER_WAV_DEFAULT)));
    }
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_NEW_USER_BEEP, 0) != 0) {
        platform::services().sound->beep();
    }
}

void CRasChatListView::QueueToMember(CThreadObList& queue, const CChatInPacket& member,
                                     uint16_t type, bool tracked, const std::string& handle) {
    QueuePacket(queue, std::make_unique<CChatOutPacket>(member.m_origin, m_doc->Chat().OwnAddress(),
                                                        std::make_unique<CChatTextBody>(handle),
                                                        type, tracked));
}

void CRasChatListView::ForwardHello(CThreadObList& queue, const CChatInPacket& hello) {
    const uint32_t own = m_doc->Chat().OwnAddress().GetIPv4();
    for (int i = 0; i < m_list->count(); ++i) {
        CChatInPacket* record = nullptr;
        const RecordState state = ItemRecord(i, record);
        if (state == RecordState::Unreadable) {
            continue;
        }
        if (state == RecordState::Missing) {
            return;
        }
        const uint32_t member = record->m_origin.GetIPv4();
        // Neither the newcomer nor this station is told. With A, B and this station listed, a
        // HELLO from A is forwarded to B alone.
        if (member == hello.m_origin.GetIPv4() || member == own) {
            continue;
        }
        // The HELLO keeps the newcomer as its origin, so the member answers the newcomer.
        QueuePacket(queue, std::make_unique<CChatOutPacket>(
                               record->m_origin, hello.m_origin,
                               std::make_unique<CChatTextBody>(hello.GetHandle()), HELLO, false));
    }
}

void CRasChatListView::PollMembers(CThreadObList& queue) {
    const std::string handle = Bytes(m_doc->GetChatHandle());
    for (int i = 0; i < m_list->count(); ++i) {
        CChatInPacket* record = nullptr;
        const RecordState state = ItemRecord(i, record);
        if (state == RecordState::Unreadable) {
            continue;
        }
        if (state == RecordState::Missing) {
            if (IChatRoom* room = m_doc->ChatRoom()) {
                room->ShowChat();
                room->AppendChat(QStringLiteral("Error:"), QStringLiteral("Chat pointer NULL\r\n"),
                                 true);
            }
            continue;
        }
        // Polls are the only packets this pane queues as tracked.
        QueueToMember(queue, *record, HELLO, true, handle);
    }
}

void CRasChatListView::ProcessMissed(bool immediate) {
    CThreadObList& missed = m_doc->Chat().MissedPolls();
    if (missed.IsEmpty()) {
        return;
    }
    bool removed = false;
    // The lock is held while the queue is drained and members are removed, and released before the
    // redraw, so painting does not hold up others waiting for it.
    missed.Lock();
    while (std::unique_ptr<CChatOutPacket> poll = TakeHead(missed)) {
        const int index = FindMember(poll->m_destination);
        // The member has left already, perhaps through an earlier poll in this same loop; the poll
        // is simply discarded.
        if (index < 0) {
            continue;
        }
        CChatInPacket* record = nullptr;
        ItemRecord(index, record);
        // Misses are never forgiven while the member stays listed.
        ++record->m_missCount;
        // With kMissesKept at 3, counts 1 to 3 keep the member and the fourth miss removes it.
        // With immediate set, the first is enough.
        if (record->m_missCount > kMissesKept || immediate) {
            RemoveMember(index);
            removed = true;
        }
    }
    missed.Unlock();
    // Nothing runs in between, so one redraw for all the members gone looks the same.
    if (removed) {
        RedrawNow();
    }
}

bool CRasChatListView::LeaveAll(CThreadObList& queue) {
    bool anyRead = false;
    // Runs backwards because removing an item shifts those after it: going forwards would skip
    // every second member. Unreadable items stay in the list, and redrawing the header is left to
    // the caller.
    for (int i = m_list->count() - 1; i >= 0; --i) {
        CChatInPacket* record = nullptr;
        const RecordState state = ItemRecord(i, record);
        if (state == RecordState::Unreadable) {
            m_doc->ReportProblem(QStringLiteral("GetItemData error"));
            continue;
        }
        if (state == RecordState::Present) {
            anyRead = true;
            // Must be built before RemoveMember, which destroys the record it reads from.
            QueuePacket(queue, std::make_unique<CChatOutPacket>(
                                   record->m_origin, m_doc->Chat().OwnAddress(),
                                   std::make_unique<CChatBody>(), GOODBYE, false));
        }
        RemoveMember(i);
    }
    return anyRead;
}

void CRasChatListView::SendToAll(CThreadObList& queue, const QString& text) {
    const std::string handle = Bytes(m_doc->GetChatHandle());
    const std::string line = Bytes(text);
    // This station is not filtered out as in ForwardHello; if it is listed, it is sent the message
    // too.
    for (int i = 0; i < m_list->count(); ++i) {
        CChatInPacket* record = nullptr;
        if (ItemRecord(i, record) != RecordState::Present) {
            continue;
        }
        QueuePacket(queue, std::make_unique<CChatOutPacket>(
                               record->m_origin, m_doc->Chat().OwnAddress(),
                               std::make_unique<CChatMessageBody>(handle, line), MESSAGE, false));
    }
}

void CRasChatListView::HailSelected(CThreadObList& queue) {
    CChatInPacket* record = nullptr;
    const int index = SelectedIndex();
    // Without a selection, or with an item that has no readable record, nothing is queued.
    if (index < 0 || ItemRecord(index, record) != RecordState::Present) {
        return;
    }
    QueueToMember(queue, *record, HAIL, false, Bytes(m_doc->GetChatHandle()));
}

// --- the info request ----------------------------------------------------------------------

void CRasChatListView::RequestInfo() {
    const int index = SelectedIndex();
    if (index < 0) {
        IMainFrame* frame = m_doc->Frame();
        platform::services().dialogs->messageBox(
            frame != nullptr ? frame->Window() : this,
            QStringLiteral("Please select a chat user to get info on"), LoadStr(IDS_APP_TITLE),
            platform::MB_OK);
        return;
    }
    CChatInPacket* record = nullptr;
    if (ItemRecord(index, record) != RecordState::Present) {
        return;
    }
    // Goes straight to the engine's send queue, as this request starts from the user and no caller
    // supplies a queue.
    QueueToMember(m_doc->Chat().SendQueue(), *record, INFO_REQUEST, false,
                  Bytes(m_doc->GetChatHandle()));
    CChatInfoFields fields;
    // Handle and address are known from the record and show at once; the other fields stay blank
    // until a reply arrives.
    fields.handle = Text(record->GetHandle());
    // QHostAddress takes the number in host byte order: 0xC0A80105 reads as 192.168.1.5.
    fields.ipAddress = QHostAddress(record->m_origin.GetIPv4()).toString();
    InfoDialog()->SetFields(fields);
    // exec() runs its own event loop, in which ShowInfoReply can fill the open dialog. The member
    // may also be removed meanwhile, so record must not be used after this call.
    m_infoDlg->exec();
}

void CRasChatListView::ShowInfoReply(const CChatInfoBody& body) {
    if (m_infoDlg == nullptr || !m_infoDlg->isVisible()) {
        return;
    }
    // Starts from the fields on show so that handle and address, which are not set from the reply,
    // are kept.
    CChatInfoFields fields = m_infoDlg->Fields();
    fields.location = Text(body.GetLocation());
    fields.eMail = Text(body.GetEMail());
    fields.version = Text(body.GetVersion());
    fields.comment = Text(body.GetComment());
    m_infoDlg->SetFields(fields);
}

// --- commands ------------------------------------------------------------------------------

bool CRasChatListView::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_CHAT_ENABLE:
        ui.enabled = true;
        ui.checked = m_doc->Chat().IsEnabled();
        return true;
    case ID_CHAT_PROPERTIES:
        ui.enabled = true;
        return true;
    case ID_CHAT_REFRESH:
        ui.enabled = ChatRunning();
        return true;
    case ID_CHAT_IGNORE:
        ui.enabled = false;
        return true;
    case ID_CHAT_INFO:
        ui.enabled = ChatRunning() && HasSelection();
        return true;
    default:
        // As a view does, the pane passes what it does not handle to its document.
        return m_doc->OnUpdateCommand(ui);
    }
}

bool CRasChatListView::OnCommand(int id) {
    switch (id) {
    case ID_CHAT_ENABLE:
        m_doc->Chat().SetEnabled(!m_doc->Chat().IsEnabled());
        // Asked again after the switch, so the branch follows the state the engine now reports.
        if (m_doc->Chat().IsEnabled()) {
            m_doc->Announce();
        } else {
            m_doc->StopChat();
        }
        RedrawNow();
        return true;
    case ID_CHAT_PROPERTIES:
        emit propertiesRequested();
        return true;
    case ID_CHAT_REFRESH:
        m_doc->Announce();
        RedrawNow();
        return true;
    case ID_CHAT_INFO:
        RequestInfo();
        return true;
    default:
        // ID_CHAT_HAIL is in this pane's menu but has no case here or in OnUpdateCommand, so the
        // document both sets its state and carries it out.
        return m_doc->OnCommand(id);
    }
}

std::unique_ptr<QMenu> CRasChatListView::CreateContextMenu() {
    return CreatePaneMenu(*this, "CHATLIST",
                          {
                              {"Enable TCP/IP Chat", ID_CHAT_ENABLE},
                              {"&Properties...", ID_CHAT_PROPERTIES},
                              {"&Refresh", ID_CHAT_REFRESH},
                              {"&Ignore", ID_CHAT_IGNORE},
                              {"&Hail !", ID_CHAT_HAIL},
                              {"&Info...", ID_CHAT_INFO},
                          });
}

void CRasChatListView::contextMenuEvent(QContextMenuEvent* event) {
    // Built anew for each click, so the states are current, and destroyed when the handler
    // returns.
    const std::unique_ptr<QMenu> menu = CreateContextMenu();
    RunPaneMenu(*this, *menu, event->globalPos());
}
