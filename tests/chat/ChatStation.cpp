/*
 * Stages both ends of a chat over loopback UDP: the program's own document and views as a station,
 * and a bare socket that a test drives by hand. What reaches the peer waits in its socket until
 * Collect decodes it into m_received, which the counting and lookup methods search. WaitFor
 * collects by itself, while Count, CountFrom and First see only what was collected before. The
 * port lease picks a port below the range for port 0 and has to outlive the stations that use it.
 */
#include "ChatStation.h"

#include "common/Format.h"

#include <QFile>
#include <QHostAddress>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

CStation::CStation(const QString& ownAddress, const QString& startDirectory)
    : m_frame(startDirectory), m_members(&m_doc), m_room(&m_doc) {
    m_connection.m_hRasConn = 7;
    m_connection.m_connectedWindow = std::make_unique<CConnectedToInfo>();
    m_connection.m_complete = 1;
    StoreText(m_connection.m_ipAddress, ownAddress);
    // A connection without a usable address still listens somewhere.
    const QHostAddress listen(ownAddress);
    m_doc.Chat().SetListenAddress(listen.isNull() ? QHostAddress(QHostAddress::LocalHost) : listen);
    // The document is given a pointer to a member of this station, so the station must stay at its
    // address while the document can ask for it.
    m_doc.SetConnectionSource([this] { return &m_connection; });
    m_doc.SetMainFrame(&m_frame);
}

std::vector<CSockAddrIn> CStation::Members() const {
    std::vector<CSockAddrIn> origins;
    for (int i = 0; i < m_members.List()->count(); ++i) {
        // Rows without a record are skipped, so the result can be shorter than the list.
        if (const CChatInPacket* record = m_members.MemberRecord(i)) {
            origins.push_back(record->m_origin);
        }
    }
    return origins;
}

bool CStation::HasMember(const CSockAddrIn& address) const {
    for (const CSockAddrIn& origin : Members()) {
        if (origin.GetIPv4() == address.GetIPv4() && origin.GetPort() == address.GetPort()) {
            return true;
        }
    }
    return false;
}

CRawPeer::CRawPeer(const QString& address, uint16_t port) {
    const QHostAddress host(address);
    if (!m_socket.bind(host, port, QAbstractSocket::DontShareAddress)) {
        qFatal("peer cannot bind %s:%u", qPrintable(address), port);
    }
    // The port is read back from the socket, so a peer made with port 0 reports the one the system
    // chose.
    m_address = CSockAddrIn::FromIPv4(host.toIPv4Address(), m_socket.localPort());
}

void CRawPeer::Send(const CSockAddrIn& destination, uint16_t type,
                    std::unique_ptr<CChatBody> body) {
    Send(destination, type, std::move(body), m_address);
}

void CRawPeer::Send(const CSockAddrIn& destination, uint16_t type, std::unique_ptr<CChatBody> body,
                    const CSockAddrIn& origin) {
    CChatOutPacket packet(destination, origin, std::move(body), type, false);
    // When encoding fails, QVERIFY records it and returns from this method, so nothing is sent.
    QVERIFY(Encode(packet));
    SendBytes(destination, QByteArray(reinterpret_cast<const char*>(packet.m_datagram.data()),
                                      static_cast<qsizetype>(packet.m_datagram.size())));
}

void CRawPeer::SendBytes(const CSockAddrIn& destination, const QByteArray& datagram) {
    m_socket.writeDatagram(datagram, QHostAddress(destination.GetIPv4()), destination.GetPort());
}

void CRawPeer::Collect() {
    while (m_socket.hasPendingDatagrams()) {
        QByteArray bytes(static_cast<qsizetype>(m_socket.pendingDatagramSize()), '\0');
        m_socket.readDatagram(bytes.data(), bytes.size());
        ChatDecodeResult decoded = DecodeChatDatagram(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size())));
        if (decoded.packet) {
            m_received.push_back(std::move(decoded.packet));
        } else {
            ++m_dropped;
        }
    }
}

bool CRawPeer::WaitFor(uint16_t type, int timeoutMs) {
    // Only packets collected before this call are discounted. With one HELLO in m_received the
    // wait ends at the second, which may already be waiting in the socket.
    const int before = Count(type);
    return QTest::qWaitFor(
        [&] {
            Collect();
            return Count(type) > before;
        },
        timeoutMs);
}

int CRawPeer::Count(uint16_t type) const {
    return static_cast<int>(std::count_if(m_received.begin(), m_received.end(),
                                          [type](const auto& p) { return p->m_type == type; }));
}

int CRawPeer::CountFrom(uint16_t type, const CSockAddrIn& origin) const {
    return static_cast<int>(std::count_if(m_received.begin(), m_received.end(), [&](const auto& p) {
        return p->m_type == type && p->m_origin == origin;
    }));
}

// Gives the earliest collected packet of the type; it stays owned by m_received.
const CChatInPacket* CRawPeer::First(uint16_t type) const {
    for (const auto& packet : m_received) {
        if (packet->m_type == type) {
            return packet.get();
        }
    }
    return nullptr;
}

namespace {

// The lowest port the system hands out for port 0.
uint16_t FirstEphemeralPort() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    bool ok = false;
    const int first = range.open(QIODevice::ReadOnly)
                          ? QString::fromLatin1(range.readAll()).split(u'\t').value(0).toInt(&ok)
                          : 0;
    // The file holds the first and last port with a tab between them. If it can't be read, or
    // starts too low to leave room above 1024, 32768 is assumed.
    return ok && first > 2048 ? uint16_t(first) : uint16_t(32768);
}

} // namespace

CChatPortLease::CChatPortLease() {
    // With a first system port of 32768, the candidates are 24767 to 32767, a span of 8001. The
    // search starts at a random one and wraps round, trying each port once.
    const int last = FirstEphemeralPort() - 1;
    const int first = std::max(1024, last - 8000);
    const int span = last - first + 1;
    const int start = int(QRandomGenerator::global()->bounded(span));
    const QHostAddress holder(QStringLiteral("127.255.255.254"));
    for (int tried = 0; tried < span; ++tried) {
        const auto port = uint16_t(first + (start + tried) % span);
        if (m_hold.bind(holder, port, QAbstractSocket::DontShareAddress))
            return;
    }
}

CSockAddrIn Loopback(int last, uint16_t port) {
    return CSockAddrIn::FromIPv4(0x7F000000u | static_cast<uint32_t>(last), port);
}
