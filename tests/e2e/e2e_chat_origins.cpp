// The real program in a network namespace of its own, a second station on the far end of a
// link, and two group listeners beside that station: HELLOs that claim a group as their
// origin must not make the program send anything to the group.

#include "ChatLink.h"
#include "ProgramRun.h"

#include "peer/ChatBody.h"
#include "peer/ChatPacket.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>
#include <memory>

namespace {

const QString kProgramIp = QStringLiteral("10.77.0.1");
const QString kStationIp = QStringLiteral("10.77.0.2");
const QStringList kGroups = {QStringLiteral("224.0.0.1"), QStringLiteral("239.1.2.3")};
constexpr uint16_t kChatPort = 5678;
constexpr int kWireTimeoutMs = 30000;

CSockAddrIn Address(const QString& dotted) {
    return CSockAddrIn::FromIPv4(QHostAddress(dotted).toIPv4Address(), kChatPort);
}

bool Route(const QString& side) {
    QProcess ip;
    ip.start("ip", {"-n", side, "route", "add", "224.0.0.0/4", "dev", side});
    return ip.waitForFinished(10000) && ip.exitCode() == 0;
}

// Datagrams of a type that reached the socket from the program.
int FromProgram(QUdpSocket& socket, uint16_t type, int* any = nullptr) {
    int count = 0;
    while (socket.hasPendingDatagrams()) {
        QByteArray bytes(static_cast<qsizetype>(socket.pendingDatagramSize()), '\0');
        QHostAddress sender;
        socket.readDatagram(bytes.data(), bytes.size(), &sender);
        if (sender != QHostAddress(kProgramIp))
            continue;
        if (any)
            ++*any;
        const ChatDecodeResult decoded =
            DecodeChatDatagram(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size())));
        if (decoded.packet && decoded.packet->m_type == type)
            ++count;
    }
    return count;
}

void SendHello(QUdpSocket& socket, const CSockAddrIn& origin) {
    CChatOutPacket packet(Address(kProgramIp), origin, std::make_unique<CChatTextBody>("spoof"),
                          HELLO, false);
    QVERIFY(Encode(packet));
    socket.writeDatagram(reinterpret_cast<const char*>(packet.m_datagram.data()),
                         static_cast<qint64>(packet.m_datagram.size()), QHostAddress(kProgramIp),
                         kChatPort);
}

} // namespace

class TestChatOrigins : public QObject {
    Q_OBJECT

private slots:
    void groupOriginsGetNothing();
};

void TestChatOrigins::groupOriginsGetNothing() {
    ChatLink link;
    if (const QString why = link.Up(); !why.isEmpty())
        QSKIP(qPrintable("no network namespaces here: " + why));
    // Group traffic of either side goes over the link, as on a LAN.
    QVERIFY(Route(link.Side('a')));
    QVERIFY(Route(link.Side('b')));
    QUdpSocket station;
    QVERIFY(link.Bind('b', station, QHostAddress(kStationIp), kChatPort));
    std::vector<std::unique_ptr<QUdpSocket>> listeners;
    for (const QString& group : kGroups) {
        listeners.push_back(std::make_unique<QUdpSocket>());
        QVERIFY(link.Bind('b', *listeners.back(), QHostAddress(group), kChatPort));
        if (group != kGroups.first())
            QVERIFY(listeners.back()->joinMulticastGroup(QHostAddress(group)));
    }

    ProgramRun run;
    run.SetNetworkNamespace(link.Side('a'));
    QVERIFY(run.Sim(
        {"phonebook", "add", "Line", "Ip=" + kProgramIp, "ServerIp=10.77.0.254", "StepMs=40"}));
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\General]\n\"Chat handle\"=\"alpha\"\n"));
    QVERIFY(run.Start());
    QVERIFY(run.Sim({"dial", "Line"}));

    // Spoofed origins first, then the station's own HELLO until it is answered: the program
    // takes datagrams in order, so by then it has seen the spoofed ones.
    QElapsedTimer sinceHello;
    int replies = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (!sinceHello.isValid() || sinceHello.elapsed() > 1000) {
                for (const QString& group : kGroups)
                    SendHello(station, Address(group));
                SendHello(station, Address(kStationIp));
                sinceHello.start();
            }
            replies += FromProgram(station, HELLO_REPLY);
            return replies > 0;
        },
        kWireTimeoutMs));
    // The program answers in the order it was greeted, over the same link: what it sent to
    // the groups is there by now.
    QVERIFY(run.CloseBox());
    QVERIFY(run.WaitForExit(kProgramWaitMs));
    for (std::size_t at = 0; at < listeners.size(); ++at) {
        int datagrams = 0;
        FromProgram(*listeners[at], HELLO_REPLY, &datagrams);
        QVERIFY2(datagrams == 0, qPrintable(QStringLiteral("%1 datagrams to %2")
                                                .arg(datagrams)
                                                .arg(kGroups[static_cast<qsizetype>(at)])));
    }
}

QTEST_MAIN(TestChatOrigins)
#include "e2e_chat_origins.moc"
