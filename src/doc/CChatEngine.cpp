#include "doc/CChatEngine.h"

#include "doc/CDialvaneDoc.h"
#include "doc/ChatPanes.h"

#include "common/ConnectObj.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "peer/CListeningSocket.h"
#include "peer/ChatQueue.h"
#include "peer/ChatSendSocket.h"
#include "peer/PeerList.h"
#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"
#include "platform/system/ISystem.h"

#include <QFile>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace {

std::string Bytes(const QString& text) {
    return text.toUtf8().toStdString();
}

QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

int32_t Now() {
    return platform::services().clock->now();
}

// A text that is no dotted IPv4 address converts to the broadcast address, as the socket
// layer's own conversion does.
uint32_t DottedToIPv4(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) {
        return CSockAddrIn::kBroadcast;
    }
    return address.toIPv4Address();
}

bool SameStation(const CSockAddrIn& a, const CSockAddrIn& b) {
    return a.GetIPv4() == b.GetIPv4() && a.GetPort() == b.GetPort();
}

const CChatMessageBody* MessageBody(const CChatInPacket& packet) {
    return dynamic_cast<const CChatMessageBody*>(packet.m_body.get());
}

} // namespace

CChatEngine::CChatEngine(CDialvaneDoc& doc)
    : m_doc(doc), m_bChatEnabled(GetSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_ENABLED, 1)) {}

CChatEngine::~CChatEngine() {
    StopChat();
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_ENABLED, m_bChatEnabled);
    if (m_senderThread) {
        m_senderThread->wait();
    }
    DrainQueue(m_sendQueue);
    DrainQueue(m_awaitReply);
    DrainQueue(m_missed);
}

void CChatEngine::ShowMessage(const QString& text) {
    IMainFrame* frame = m_doc.Frame();
    platform::services().dialogs->messageBox(frame != nullptr ? frame->Window() : nullptr, text,
                                             LoadStr(IDS_APP_TITLE), platform::MB_OK);
}

void CChatEngine::ReadChatList() {
    m_peerAddresses.clear();
    QFile file(
        GetSettingString(IDS_SECTION_GENERAL, IDS_CHAT_IP_FILE, QStringLiteral("CHATLIST.TXT")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_doc.ReportProblem(QStringLiteral("Can't open chat list file\n"));
        return;
    }
    m_peerAddresses = ReadPeerTokens(file);
}

bool CChatEngine::StartChat() {
    if (m_bChatRunning != 0 || m_bChatEnabled == 0 || !m_doc.IsConnected()) {
        return false;
    }
    m_bChatRunning = 0;
    // A poll the sender thread filed while the last run was being stopped belongs to that
    // run; it must not count a miss against a member of this one.
    DrainQueue(m_awaitReply);
    DrainQueue(m_missed);
    ReadChatList();

    m_listenSocket = std::make_unique<CListeningSocket>([this] { OnChatReceive(); });
    m_chatPort =
        static_cast<uint16_t>(GetSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_PORT, kDefaultChatPort));
    // Not shared: a second program on the port must be told, not quietly given half the
    // datagrams.
    if (!m_listenSocket->bind(m_listenAddress, m_chatPort, QAbstractSocket::DontShareAddress)) {
        m_listenSocket.reset();
        m_bChatEnabled = 0;
        ShowMessage(QStringLiteral("Another application is using port\nClose the other "
                                   "application to free the port and re-enable chat.\n"));
        return false;
    }
    if (m_chatPort == 0) {
        // Port 0 lets the system choose, so programs side by side on one machine (tests)
        // never race for a port; the one chosen is said, as nothing else names it.
        m_chatPort = m_listenSocket->localPort();
        qInfo("Chat port %u", unsigned(m_chatPort));
    }
    m_sendSocket = std::make_unique<CChatSendSocket>();
    if (!m_sendSocket->Open(m_listenAddress.toIPv4Address())) {
        m_bChatEnabled = 0;
        CloseSockets();
        return false;
    }
    m_ownAddressText = BufferText(m_doc.ConnectionRecord()->m_ipAddress);
    if (m_ownAddressText.isEmpty()) {
        m_bChatEnabled = 0;
        CloseSockets();
        return false;
    }
    m_ownAddress = CSockAddrIn::FromIPv4(DottedToIPv4(m_ownAddressText), m_chatPort);

    m_bChatRunning = 1;
    if (!m_senderThread) {
        m_senderThread.reset(QThread::create([this] { SenderThread(); }));
        m_senderThread->start(QThread::LowestPriority);
    }
    return true;
}

void CChatEngine::CloseSockets() {
    m_sendSocket.reset();
    m_listenSocket.reset();
}

void CChatEngine::StopChat() {
    DrainQueue(m_sendQueue);
    DrainQueue(m_awaitReply);
    DrainQueue(m_missed);
    if (m_bChatRunning != 0 && m_doc.MemberList()) {
        m_doc.MemberList()->LeaveAll(m_sendQueue);
    }
    {
        const std::lock_guard<std::mutex> hold(m_wakeMutex);
        m_bChatRunning = 0;
    }
    m_wake.notify_all();
    // Never long: the thread waits on no lookup and sends what is queued at once.
    if (m_senderThread) {
        m_senderThread->wait();
        m_senderThread.reset();
    }
    CloseSockets();
    m_peerAddresses.clear();
}

void CChatEngine::Announce() {
    if (m_bChatRunning == 0 && !StartChat()) {
        return;
    }
    if (m_bChatEnabled == 0 || !m_sendSocket || !m_doc.IsConnected()) {
        return;
    }
    // The station hears its own HELLO and so becomes a member of its own list.
    QueueHandlePacket(HELLO, m_ownAddress);
    if (m_doc.MemberList()) {
        m_doc.MemberList()->PollMembers(m_sendQueue);
    }
    for (const std::string& peer : m_peerAddresses) {
        QueuePacket(m_sendQueue, std::make_unique<CChatOutPacket>(
                                     peer, m_chatPort, m_ownAddress,
                                     std::make_unique<CChatTextBody>(Bytes(m_doc.GetChatHandle())),
                                     HELLO, false));
    }
}

void CChatEngine::NudgeChat() {
    if (m_bChatEnabled == 0) {
        return;
    }
    if (m_bChatRunning == 0) {
        Announce();
    }
    if (m_doc.MemberList()) {
        m_doc.MemberList()->ProcessMissed(false);
    }
}

void CChatEngine::QueueHandlePacket(uint16_t type, const CSockAddrIn& destination) {
    QueuePacket(m_sendQueue,
                std::make_unique<CChatOutPacket>(
                    destination, m_ownAddress,
                    std::make_unique<CChatTextBody>(Bytes(m_doc.GetChatHandle())), type, false));
}

void CChatEngine::SenderThread() {
    do {
        WaitForNextPass();
        TimeOutPolls();
        SendLookedUp();
        SendQueued();
        ++m_senderPasses;
    } while (m_bChatRunning != 0);
    // What was queued just before the stop (the GOODBYEs) still leaves; HELLOs to peer host
    // names still being looked up are given up, so that a stop never waits on the resolver.
    SendQueued();
    m_awaitingLookup.clear();
}

void CChatEngine::WaitForNextPass() {
    std::unique_lock<std::mutex> hold(m_wakeMutex);
    m_wake.wait_for(hold, std::chrono::milliseconds(kSenderPassMs),
                    [this] { return m_bChatRunning == 0; });
}

void CChatEngine::TimeOutPolls() {
    const int32_t now = Now();
    m_awaitReply.Lock();
    POSITION position = m_awaitReply.GetHeadPosition();
    while (position != nullptr) {
        CRecordRoot* record = m_awaitReply.GetNext(position);
        if (now - kPollTimeoutSeconds >= static_cast<CChatOutPacket*>(record)->m_sendTime) {
            // The one nesting of list locks: the reply-wait queue, then the missed queue.
            QueuePacket(m_missed, TakeRecord(m_awaitReply, record));
        }
    }
    m_awaitReply.Unlock();
}

void CChatEngine::SendQueued() {
    while (std::unique_ptr<CChatOutPacket> packet = TakeHead(m_sendQueue)) {
        SendPacket(std::move(packet));
    }
}

void CChatEngine::SendPacket(std::unique_ptr<CChatOutPacket> packet) {
    if (!Encode(*packet)) {
        return;
    }
    if (!packet->m_destination.IsEmpty()) {
        Transmit(std::move(packet));
        return;
    }
    uint32_t address = 0;
    if (ParseDottedIPv4(packet->m_destinationHost, address)) {
        packet->m_destination = CSockAddrIn::FromIPv4(address, packet->m_destinationPort);
        Transmit(std::move(packet));
        return;
    }
    // A lookup may take seconds on a dead link; the packets behind it do not wait.
    auto lookup = StartPeerLookup(packet->m_destinationHost, m_lookUpPeer);
    m_awaitingLookup.push_back({std::move(packet), std::move(lookup)});
}

// A failed lookup is a failed send: the packet is dropped.
void CChatEngine::SendLookedUp() {
    std::erase_if(m_awaitingLookup, [this](CAwaitingLookup& waiting) {
        const std::optional<CPeerAddress> peer = waiting.lookup->Finished();
        if (!peer) {
            return false;
        }
        if (peer->found) {
            waiting.packet->m_destination =
                CSockAddrIn::FromIPv4(peer->address, waiting.packet->m_destinationPort);
            Transmit(std::move(waiting.packet));
        }
        return true;
    });
}

void CChatEngine::Transmit(std::unique_ptr<CChatOutPacket> packet) {
    if (packet->IsTracked()) {
        packet->m_sendTime = Now();
    }
    const std::span<const uint8_t> datagram(packet->m_datagram);
    const long sent = m_sendSocket->SendTo(packet->m_destination, datagram);
    // A poll that never left is not waited for, so it never counts as a miss.
    if (sent == static_cast<long>(datagram.size()) && packet->IsTracked()) {
        QueuePacket(m_awaitReply, std::move(packet));
    }
}

void CChatEngine::OnChatReceive() {
    if (!m_listenSocket) {
        return;
    }
    std::vector<uint8_t> buffer(ChatReceiveBufferSize(kLargestDatagram));
    QHostAddress source;
    const qint64 received = m_listenSocket->readDatagram(
        reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(buffer.size()), &source);
    if (received <= 0) {
        return;
    }
    ChatDecodeResult decoded =
        DecodeChatDatagram(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(received)));
    if (decoded.status == ChatDecodeStatus::NewerVersion) {
        m_doc.ReportProblem(QStringLiteral("Received Dialvane 95 packet which is newer than this "
                                           "version can handle.. please upgrade."));
        return;
    }
    if (decoded.status == ChatDecodeStatus::Accepted) {
        Dispatch(std::move(decoded.packet), source.toIPv4Address());
    }
}

// Whatever the member list does not keep is deleted when the packet goes out of scope.
void CChatEngine::Dispatch(std::unique_ptr<CChatInPacket> packet, uint32_t source) {
    switch (packet->m_type) {
    case HELLO:
        OnHello(packet, source);
        break;
    case HELLO_REPLY:
        OnHelloReply(packet);
        break;
    case GOODBYE:
        OnGoodbye(*packet);
        break;
    case MESSAGE:
        OnMessage(packet);
        break;
    case HAIL:
        OnHail(packet);
        break;
    case INFO_REQUEST:
        OnInfoRequest(packet);
        break;
    case INFO_REPLY:
        if (m_doc.MemberList()) {
            if (auto* body = dynamic_cast<const CChatInfoBody*>(packet->m_body.get())) {
                m_doc.MemberList()->ShowInfoReply(*body);
            }
        }
        break;
    default:
        break;
    }
}

bool CChatEngine::AddMember(std::unique_ptr<CChatInPacket>& packet) {
    return m_doc.MemberList() && m_doc.MemberList()->AddMember(packet);
}

bool CChatEngine::SendQueueHasRoom(int packets) const {
    return m_sendQueue.GetCount() + packets <= kSendQueueLimit;
}

void CChatEngine::OnHello(std::unique_ptr<CChatInPacket>& packet, uint32_t source) {
    const CSockAddrIn origin = packet->m_origin;
    const std::string handle = packet->GetHandle();
    // Still valid after AddMember: a kept record lives on in the member list.
    const CChatInPacket* const hello = packet.get();
    const bool isNewMember = AddMember(packet);
    if (!SendQueueHasRoom(1)) {
        return;
    }
    QueueHandlePacket(HELLO_REPLY, origin);
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_SUPER, 0) == 0 || !SendQueueHasRoom(1)) {
        return;
    }
    QueuePacket(m_sendQueue,
                std::make_unique<CChatOutPacket>(
                    origin, origin, std::make_unique<CChatTextBody>(handle), HELLO_REPLY, false));
    // A HELLO straight from its origin is always passed on, so the members keep meeting every
    // station that greets or polls this relay, however it was first met. One that a relay
    // passed on goes on only while its origin is new here, which ends the forwarding among
    // relays that list each other.
    const bool straightFromOrigin = source == origin.GetIPv4();
    if ((straightFromOrigin || isNewMember) && m_doc.MemberList() &&
        SendQueueHasRoom(m_doc.MemberList()->MemberCount())) {
        m_doc.MemberList()->ForwardHello(m_sendQueue, *hello);
    }
}

void CChatEngine::OnHelloReply(std::unique_ptr<CChatInPacket>& packet) {
    const CSockAddrIn origin = packet->m_origin;
    AddMember(packet);
    m_awaitReply.Lock();
    POSITION position = m_awaitReply.GetHeadPosition();
    while (position != nullptr) {
        CRecordRoot* record = m_awaitReply.GetNext(position);
        if (SameStation(static_cast<CChatOutPacket*>(record)->m_destination, origin)) {
            TakeRecord(m_awaitReply, record);
        }
    }
    m_awaitReply.Unlock();
}

void CChatEngine::OnGoodbye(const CChatInPacket& packet) {
    QueuePacket(m_missed, std::make_unique<CChatOutPacket>(packet.m_origin, packet.m_origin,
                                                           nullptr, HELLO, false));
    if (m_doc.MemberList()) {
        m_doc.MemberList()->ProcessMissed(true);
    }
}

void CChatEngine::ShowChatLine(const QString& handle, const QString& text) {
    if (m_doc.ChatRoom()) {
        m_doc.ChatRoom()->ShowChat();
        m_doc.ChatRoom()->AppendChat(handle, text, false);
    }
}

void CChatEngine::OnMessage(std::unique_ptr<CChatInPacket>& packet) {
    const CChatMessageBody* body = MessageBody(*packet);
    const QString handle = body != nullptr ? Text(body->GetHandle()) : QString();
    const QString text = body != nullptr ? Text(body->GetText()) : QString();
    AddMember(packet);
    ShowChatLine(handle, text);
}

void CChatEngine::OnHail(std::unique_ptr<CChatInPacket>& packet) {
    const QString handle = Text(packet->GetHandle());
    AddMember(packet);
    ShowChatLine(handle, QStringLiteral(" [You are being hailed!]\r\n"));
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_HAIL_WAV_ENABLE, 1) != 0) {
        m_doc.PlayChatSound(
            GetSettingString(IDS_SECTION_GENERAL, IDS_HAIL_WAV, LoadStr(IDS_HAIL_WAV_DEFAULT)));
    }
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_HAIL_BEEP, 1) != 0) {
        platform::services().sound->beep();
        // The second beep is timed, not waited for: a burst of hails must not stall the
        // window.
        QTimer::singleShot(kHailBeepGapMs, &m_doc, [] { platform::services().sound->beep(); });
    }
}

void CChatEngine::OnInfoRequest(std::unique_ptr<CChatInPacket>& packet) {
    const CSockAddrIn origin = packet->m_origin;
    AddMember(packet);
    auto info = std::make_unique<CChatInfoBody>(
        Bytes(m_versionText), Bytes(GetSettingString(IDS_SECTION_GENERAL, IDS_EMAIL, {})),
        Bytes(GetSettingString(IDS_SECTION_GENERAL, IDS_FROM, {})),
        Bytes(GetSettingString(IDS_SECTION_GENERAL, IDS_COMMENT, {})));
    QueuePacket(m_sendQueue, std::make_unique<CChatOutPacket>(origin, m_ownAddress, std::move(info),
                                                              INFO_REPLY, false));
}
