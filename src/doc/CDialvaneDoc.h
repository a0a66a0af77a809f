#pragma once

#include "common/CommandTarget.h"
#include "common/HostLookup.h"
#include "common/ThreadObList.h"
#include "peer/ChatPacket.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CChatInPacket;
class CChatSendSocket;
class CConnectObj;
class IChatMemberList;
class IChatRoom;
class CListeningSocket;
class IMainFrame;
class QThread;
class QWidget;

// The application's document: the one connection's state and the peer-to-peer chat engine.
class CDialvaneDoc : public QObject, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr uint16_t kDefaultChatPort = 5678;
    static constexpr int kPollTimeoutSeconds = 5;
    static constexpr int kSenderPassMs = 200;
    static constexpr int kHailBeepGapMs = 200;
    // The largest UDP payload over IPv4.
    static constexpr std::size_t kLargestDatagram = 65507;
    // Answers and introductions wait for the sender thread in m_sendQueue; beyond this many a
    // flood of HELLOs gets none, so memory stays bounded while the sender catches up.
    static constexpr int kSendQueueLimit = 8192;

    explicit CDialvaneDoc(QObject* parent = nullptr);
    ~CDialvaneDoc() override;

    // The connection pane owns the record; the document only looks at it.
    void SetConnectionSource(std::function<const CConnectObj*()> source);
    const CConnectObj* ConnectionRecord() const;
    // True while the connection record reports a complete connection.
    bool IsConnected() const;

    // What the engine needs of the rest of the program. The panes attach themselves.
    void SetMainFrame(IMainFrame* frame);
    void SetVersionText(const QString& versionText);
    // lifetime: the pane's object; the document forgets the pane when it goes.
    void AttachMemberList(IChatMemberList* memberList, QObject* lifetime);
    void AttachChatRoom(IChatRoom* chatRoom, QObject* lifetime);
    IChatMemberList* MemberList() const;
    IChatRoom* ChatRoom() const;
    // The main window, while it lives.
    IMainFrame* Frame() const;

    bool StartChat();
    // GOODBYE to every member has left when this returns; the sockets are closed.
    virtual void StopChat();
    void Announce();
    // One datagram from the listening socket.
    void OnChatReceive();
    virtual void SendChatMessage(const QString& text);
    QString GetChatHandle();
    void ReportProblem(const QString& text);
    void ReadChatList();
    // The supervision pass, once the connection has an IP address: chat starts if it is
    // enabled and not running, and unanswered polls are counted.
    void NudgeChat();
    // Plays a sound file named relative to the main window's start directory.
    void PlayChatSound(const QString& fileName);

    // True from the start of a dial until it ends, connected or given up.
    bool IsDialing() const { return m_bDialing; }
    void SetDialing(bool dialing) { m_bDialing = dialing; }

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;

    std::atomic<int32_t> m_bChatRunning{0};
    int32_t m_bChatEnabled;
    CThreadObList m_sendQueue;
    CThreadObList m_awaitReply;
    CThreadObList m_missed;
    std::vector<std::string> m_peerAddresses;
    QString m_ownAddressText;
    uint16_t m_chatPort = kDefaultChatPort;
    CSockAddrIn m_ownAddress;
    QString m_versionText;

    // Where both sockets are bound: all local addresses in the program; tests put several
    // stations on one machine by giving each its own loopback address, which is then also
    // the source address of what the station sends.
    QHostAddress m_listenAddress{QHostAddress::AnyIPv4};
    // How peer host names are looked up, on threads of their own; tests hand in their own.
    PeerLookupFunction m_lookUpPeer = LookUpPeerIPv4;

private:
    // The worker: times out polls and sends what is queued, every pass.
    void SenderThread();
    void WaitForNextPass();
    void TimeOutPolls();
    void SendQueued();
    void SendPacket(std::unique_ptr<CChatOutPacket> packet);
    void SendLookedUp();
    void Transmit(std::unique_ptr<CChatOutPacket> packet);
    void CloseSockets();

    // source: the IPv4 address the datagram came from (host order).
    void Dispatch(std::unique_ptr<CChatInPacket> packet, uint32_t source);
    bool AddMember(std::unique_ptr<CChatInPacket>& packet);
    bool SendQueueHasRoom(int packets) const;
    void OnHello(std::unique_ptr<CChatInPacket>& packet, uint32_t source);
    void OnHelloReply(std::unique_ptr<CChatInPacket>& packet);
    void OnGoodbye(const CChatInPacket& packet);
    void OnMessage(std::unique_ptr<CChatInPacket>& packet);
    void OnHail(std::unique_ptr<CChatInPacket>& packet);
    void OnInfoRequest(std::unique_ptr<CChatInPacket>& packet);
    void ShowChatLine(const QString& handle, const QString& text);
    void QueueHandlePacket(uint16_t type, const CSockAddrIn& destination);
    void ShowMessage(const QString& text);

    bool m_bDialing = false;
    std::function<const CConnectObj*()> m_connectionSource;
    IMainFrame* m_frame = nullptr;
    QPointer<QWidget> m_frameWindow;
    IChatMemberList* m_memberList = nullptr;
    QPointer<QObject> m_memberListLifetime;
    IChatRoom* m_chatRoom = nullptr;
    QPointer<QObject> m_chatRoomLifetime;
    // A packet to a peer host name, waiting for its lookup; the sender thread's alone.
    struct CAwaitingLookup {
        std::unique_ptr<CChatOutPacket> packet;
        std::unique_ptr<CHostLookup<CPeerAddress>> lookup;
    };
    std::vector<CAwaitingLookup> m_awaitingLookup;
    // Wakes the sender thread early when chat stops.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // Declared after the queues and sockets it uses, so it is gone first.
    std::unique_ptr<CChatSendSocket> m_sendSocket;
    std::unique_ptr<CListeningSocket> m_listenSocket;
    std::unique_ptr<QThread> m_senderThread;
};
