#pragma once

#include "chat/CChatRoomView.h"
#include "chat/CRasChatListView.h"
#include "common/ConnectObj.h"
#include "common/IMainFrame.h"
#include "doc/CDialvaneDoc.h"
#include "peer/ChatPacket.h"
#include "platform/system/ISystem.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

// The sender thread reads the time while the test moves it on.
class CSharedClock : public platform::IClock {
public:
    int32_t now() override { return m_now; }
    uint32_t tickCount() override { return static_cast<uint32_t>(m_now) * 1000u; }
    void advance(int32_t seconds) { m_now += seconds; }

private:
    std::atomic<int32_t> m_now{889876800};
};

// The main window as the chat engine sees it: trace lines are kept, the start directory
// is a directory of the test's own.
class CTestFrame : public IMainFrame {
public:
    explicit CTestFrame(QString startDirectory) : m_startDirectory(std::move(startDirectory)) {}
    void LogTrace(const QString& text) override { m_trace << text; }
    void ReportRasError(uint32_t) override {}
    QComboBox* ProviderSelector() override { return nullptr; }
    QString StartDirectory() const override { return m_startDirectory; }
    QWidget* Window() override { return &m_window; }

    QStringList m_trace;

private:
    QString m_startDirectory;
    QWidget m_window;
};

// The program's chat as one station: document, member list and discussion pane on a
// connection with the given own address.
class CStation {
public:
    // 127.0.0.x, listening there on the chat port of the settings.
    explicit CStation(const QString& ownAddress, const QString& startDirectory = QString());

    CConnectObj m_connection;
    CTestFrame m_frame;
    CDialvaneDoc m_doc;
    CRasChatListView m_members;
    CChatRoomView m_room;

    // The origins of the listed members, in list order.
    std::vector<CSockAddrIn> Members() const;
    bool HasMember(const CSockAddrIn& address) const;
};

// A station written by hand: it sends what the test tells it and keeps what it receives.
class CRawPeer {
public:
    CRawPeer(const QString& address, uint16_t port);

    CSockAddrIn Address() const { return m_address; }
    // A packet in this peer's name (or in origin's) to the station at destination.
    void Send(const CSockAddrIn& destination, uint16_t type, std::unique_ptr<CChatBody> body);
    void Send(const CSockAddrIn& destination, uint16_t type, std::unique_ptr<CChatBody> body,
              const CSockAddrIn& origin);
    void SendBytes(const CSockAddrIn& destination, const QByteArray& datagram);
    // Reads whatever has arrived, decoded; undecodable datagrams count in m_dropped.
    void Collect();
    // Waits until a packet of the type has arrived.
    bool WaitFor(uint16_t type, int timeoutMs = 3000);
    int Count(uint16_t type) const;
    int CountFrom(uint16_t type, const CSockAddrIn& origin) const;
    const CChatInPacket* First(uint16_t type) const;

    std::vector<std::unique_ptr<CChatInPacket>> m_received;
    int m_dropped = 0;

private:
    QUdpSocket m_socket;
    CSockAddrIn m_address;
};

// A chat port for the stations of one test, all on the same port as the protocol has them,
// held until the lease goes: it lies below the range the system hands out for port 0, so no
// other program is given it meanwhile, and the lease's own socket on a loopback address no
// station uses keeps a second run of these tests, or a socket on every address, off it.
class CChatPortLease {
public:
    CChatPortLease();
    // 0 when no port could be held.
    uint16_t Port() const { return m_hold.localPort(); }

private:
    QUdpSocket m_hold;
};
CSockAddrIn Loopback(int last, uint16_t port);
