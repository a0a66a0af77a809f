#pragma once

#include "common/HostLookup.h"
#include "common/ThreadObList.h"
#include "peer/ChatPacket.h"

#include <QHostAddress>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CChatInPacket;
class CChatSendSocket;
class CDialvaneDoc;
class CListeningSocket;
class QThread;

// The peer-to-peer chat engine: the sockets, the sender thread and the queues between them.
// The document owns it and gives it the connection and the panes.
class CChatEngine {
public:
    static constexpr uint16_t kDefaultChatPort = 5678;
    static constexpr int kPollTimeoutSeconds = 5;
    static constexpr int kSenderPassMs = 200;
    static constexpr int kHailBeepGapMs = 200;
    // The largest UDP payload over IPv4.
    static constexpr std::size_t kLargestDatagram = 65507;
    // Answers and introductions wait for the sender thread in the send queue; beyond this
    // many a flood of HELLOs gets none, so memory stays bounded while the sender catches up.
    static constexpr int kSendQueueLimit = 8192;

    explicit CChatEngine(CDialvaneDoc& doc);
    ~CChatEngine();
    CChatEngine(const CChatEngine&) = delete;
    CChatEngine& operator=(const CChatEngine&) = delete;

    bool StartChat();
    // GOODBYE to every member has left when this returns; the sockets are closed.
    void StopChat();
    void Announce();
    // The supervision pass, once the connection has an IP address: chat starts if it is
    // enabled and not running, and unanswered polls are counted.
    void NudgeChat();
    void ReadChatList();

    // Passes the sender thread has finished since the engine was made: what one pass would
    // have sent or timed out is done once the count has moved on by two.
    uint32_t SenderPasses() const { return m_senderPasses.load(); }
    bool IsRunning() const { return m_bChatRunning != 0; }
    // For a member list shown without sockets: it only asks whether chat runs.
    void MarkRunning(bool running) { m_bChatRunning = running ? 1 : 0; }
    bool IsEnabled() const { return m_bChatEnabled != 0; }
    void SetEnabled(bool enabled) { m_bChatEnabled = enabled ? 1 : 0; }

    // Where this station's packets say they come from; set when chat starts.
    const CSockAddrIn& OwnAddress() const { return m_ownAddress; }
    void SetOwnAddress(const CSockAddrIn& address) { m_ownAddress = address; }
    // The peers of the chat list file, as last read.
    const std::vector<std::string>& PeerAddresses() const { return m_peerAddresses; }
    void SetVersionText(const QString& versionText) { m_versionText = versionText; }
    // Where both sockets are bound: all local addresses in the program; tests put several
    // stations on one machine by giving each its own loopback address, which is then also
    // the source address of what the station sends.
    void SetListenAddress(const QHostAddress& address) { m_listenAddress = address; }
    // How peer host names are looked up, on threads of their own; tests hand in their own.
    void SetPeerLookup(PeerLookupFunction lookUp) { m_lookUpPeer = std::move(lookUp); }

    // What the sender thread sends on its next pass.
    CThreadObList& SendQueue() { return m_sendQueue; }
    // Polls sent and not yet answered.
    CThreadObList& RepliesAwaited() { return m_awaitReply; }
    // Polls that went unanswered, for the member list to count.
    CThreadObList& MissedPolls() { return m_missed; }

private:
    // One datagram from the listening socket.
    void OnChatReceive();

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

    CDialvaneDoc& m_doc;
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
    QHostAddress m_listenAddress{QHostAddress::AnyIPv4};
    PeerLookupFunction m_lookUpPeer = LookUpPeerIPv4;
    // A packet to a peer host name, waiting for its lookup; the sender thread's alone.
    struct CAwaitingLookup {
        std::unique_ptr<CChatOutPacket> packet;
        std::unique_ptr<CHostLookup<CPeerAddress>> lookup;
    };
    std::vector<CAwaitingLookup> m_awaitingLookup;
    std::atomic<uint32_t> m_senderPasses{0};
    // Wakes the sender thread early when chat stops.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    // Declared after the queues and sockets it uses, so it is gone first.
    std::unique_ptr<CChatSendSocket> m_sendSocket;
    std::unique_ptr<CListeningSocket> m_listenSocket;
    std::unique_ptr<QThread> m_senderThread;
};
