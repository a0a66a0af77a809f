// Two stations, each in a network namespace of its own on one link, find each other through
// their peer lists, chat, hail, ask each other for details and say goodbye. Judged by the
// datagrams on the link, decoded with the program's own decoder, and by what each program
// shows: its discussion pane and its Chat Info dialog, copied out through the clipboard.

#include "ChatLink.h"
#include "ProgramRun.h"

#include "peer/ChatPacket.h"
#include "support/Step.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

const QString kGeneralKey = kProductKey + QStringLiteral("\\General");
constexpr uint16_t kChatPort = 5678;
constexpr int kWireTimeoutMs = 30000;

uint32_t IPv4(const QString& dotted) {
    return QHostAddress(dotted).toIPv4Address();
}

QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString Handle(const CChatInPacket& packet) {
    return Text(packet.GetHandle());
}

const CChatMessageBody& MessageBody(const CChatInPacket& packet) {
    return static_cast<const CChatMessageBody&>(*packet.m_body);
}

const CChatInfoBody& InfoBody(const CChatInPacket& packet) {
    return static_cast<const CChatInfoBody&>(*packet.m_body);
}

struct WireDatagram {
    uint32_t source = 0;
    uint32_t destination = 0;
    // Absent when the program's decoder refused the datagram.
    std::unique_ptr<CChatInPacket> packet;
};

// The chat datagrams crossing the link, as tcpdump inside one namespace sees them on its
// end of the link. The capture is read as it arrives, in the order of the wire.
class ChatWire {
public:
    ~ChatWire() { Stop(); }

    bool Start(const QString& side) {
        m_tcpdump.start("ip", {"netns", "exec", side, "tcpdump", "-i", side, "-n", "-U", "-w", "-",
                               "udp", "port", QString::number(kChatPort)});
        if (!m_tcpdump.waitForStarted(10000))
            return false;
        // Nothing sent before this line is seen would be captured.
        return QTest::qWaitFor(
                   [this] {
                       m_errors += m_tcpdump.readAllStandardError();
                       return m_errors.contains("listening on") ||
                              m_tcpdump.state() == QProcess::NotRunning;
                   },
                   10000) &&
               m_errors.contains("listening on");
    }

    // Ends the capture; tcpdump writes out what it holds before it goes.
    void Stop() {
        if (m_tcpdump.state() == QProcess::NotRunning)
            return;
        m_tcpdump.terminate();
        if (!m_tcpdump.waitForFinished(10000)) {
            m_tcpdump.kill();
            m_tcpdump.waitForFinished(5000);
        }
        Read();
    }

    QByteArray Errors() const { return m_errors; }

    const std::vector<WireDatagram>& Datagrams() {
        Read();
        return m_datagrams;
    }

    using Check = std::function<bool(const CChatInPacket&)>;

    // The first datagram at or after index `from` that goes from one address to the other
    // with the type and passes the check; nullptr when there is none yet.
    const CChatInPacket* Find(const QString& source, const QString& destination, uint16_t type,
                              const Check& check = {}, std::size_t from = 0) {
        const std::vector<WireDatagram>& seen = Datagrams();
        for (std::size_t i = from; i < seen.size(); ++i) {
            if (Matches(seen[i], source, destination, type, check))
                return seen[i].packet.get();
        }
        return nullptr;
    }

    int Count(const QString& source, const QString& destination, uint16_t type) {
        const std::vector<WireDatagram>& seen = Datagrams();
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const auto& datagram) {
            return Matches(datagram, source, destination, type, {});
        }));
    }

    int Refused() {
        const std::vector<WireDatagram>& seen = Datagrams();
        return static_cast<int>(std::count_if(
            seen.begin(), seen.end(), [](const auto& datagram) { return !datagram.packet; }));
    }

private:
    static bool Matches(const WireDatagram& datagram, const QString& source,
                        const QString& destination, uint16_t type, const Check& check) {
        return datagram.packet && datagram.source == IPv4(source) &&
               datagram.destination == IPv4(destination) && datagram.packet->m_type == type &&
               (!check || check(*datagram.packet));
    }

    static constexpr qsizetype kFileHeaderSize = 24;
    static constexpr qsizetype kRecordHeaderSize = 16;
    static constexpr uint32_t kLinkEthernet = 1;

    void Read() {
        m_stream += m_tcpdump.readAllStandardOutput();
        m_errors += m_tcpdump.readAllStandardError();
        if (!m_headerRead) {
            if (m_stream.size() < kFileHeaderSize)
                return;
            const auto* header = reinterpret_cast<const uchar*>(m_stream.constData());
            const uint32_t magic = qFromLittleEndian<uint32_t>(header);
            // Microsecond or nanosecond time stamps, written in this machine's byte order.
            QVERIFY2(magic == 0xa1b2c3d4 || magic == 0xa1b23c4d, "not a capture file");
            QCOMPARE(qFromLittleEndian<uint32_t>(header + 20), kLinkEthernet);
            m_stream.remove(0, kFileHeaderSize);
            m_headerRead = true;
        }
        while (m_stream.size() >= kRecordHeaderSize) {
            const auto* record = reinterpret_cast<const uchar*>(m_stream.constData());
            const auto captured = static_cast<qsizetype>(qFromLittleEndian<uint32_t>(record + 8));
            if (m_stream.size() < kRecordHeaderSize + captured)
                return;
            ReadFrame(std::span(record + kRecordHeaderSize, static_cast<std::size_t>(captured)));
            m_stream.remove(0, kRecordHeaderSize + captured);
        }
    }

    // Ethernet, IPv4, UDP: the filter lets nothing else through.
    void ReadFrame(std::span<const uchar> frame) {
        constexpr std::size_t kEthernetSize = 14;
        if (frame.size() < kEthernetSize + 20 || qFromBigEndian<uint16_t>(&frame[12]) != 0x0800)
            return;
        const std::span<const uchar> ip = frame.subspan(kEthernetSize);
        const std::size_t ipHeader = std::size_t(ip[0] & 0x0f) * 4;
        if (ip[9] != 17 || ip.size() < ipHeader + 8)
            return;
        const std::span<const uchar> udp = ip.subspan(ipHeader);
        const std::size_t udpLength = qFromBigEndian<uint16_t>(&udp[4]);
        if (udpLength < 8 || udpLength > udp.size())
            return;
        WireDatagram datagram;
        datagram.source = qFromBigEndian<uint32_t>(&ip[12]);
        datagram.destination = qFromBigEndian<uint32_t>(&ip[16]);
        datagram.packet = DecodeChatDatagram(udp.subspan(8, udpLength - 8)).packet;
        m_datagrams.push_back(std::move(datagram));
    }

    QProcess m_tcpdump;
    QByteArray m_stream;
    QByteArray m_errors;
    bool m_headerRead = false;
    std::vector<WireDatagram> m_datagrams;
};

// The panes of the main window in the order that F6 walks them.
enum Pane { ConnectionPane, TreePane, InputPane, MemberListPane, DiscussionPane, PaneCount };

// One program in its namespace, with its own settings, line and peer list.
struct Station {
    Station(QString name, QString side, QString address, QString peer)
        : handle(std::move(name)), namespaceName(std::move(side)), ip(std::move(address)),
          peerIp(std::move(peer)) {}

    QString handle;
    QString namespaceName;
    QString ip;
    QString peerIp;
    QString location = handle + QStringLiteral(" Street 1");
    QString eMail = handle + QStringLiteral("@example.org");
    QString comment = QStringLiteral("Comment of ") + handle;
    ProgramRun run;
    // Where the keys go: the tree pane has the focus after start-up.
    Pane pane = TreePane;
};

// The clipboard of the display, which a program fills on a copy.
QString Clipboard() {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    if (!xclip.waitForFinished(10000))
        return {};
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

bool Installed(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty() ||
           !QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}).isEmpty();
}

} // namespace

class TestProgramChat : public QObject {
    Q_OBJECT

private slots:
    void twoStationsChatAcrossALink();

private:
    void Prepare(Station& station);
    void Connect(Station& station);
    void GoToPane(Station& station, Pane pane);
    void SendLine(Station& station, const QString& line);
    // Selects the other station in the member list: Home or End, as the list is sorted.
    void SelectPeer(Station& station, const Station& peer);
    void Hail(Station& station, const Station& peer);
    void RequestInfo(Station& station, const Station& peer);
    QStringList DiscussionLines(Station& station);
    QStringList InfoFields(Station& station, platform::WindowId dialog);

    // The capture ends before its link goes; the programs, local to the test, go first.
    ChatLink m_link;
    ChatWire m_wire;
};

void TestProgramChat::Prepare(Station& station) {
    ProgramRun& run = station.run;
    run.SetNetworkNamespace(station.namespaceName);
    QVERIFY(run.Sim(
        {"phonebook", "add", "Line", "Ip=" + station.ip, "ServerIp=10.77.0.254", "StepMs=40"}));
    QString settings = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kGeneralKey + "]\n";
    settings += "\"Chat handle\"=\"" + station.handle + "\"\n";
    settings += "\"E-Mail\"=\"" + station.eMail + "\"\n";
    settings += "\"From\"=\"" + station.location + "\"\n";
    settings += "\"Comment\"=\"" + station.comment + "\"\n";
    QVERIFY(run.Import(settings));
    QFile peers(run.StartDirectory() + "/CHATLIST.TXT");
    QVERIFY(peers.open(QIODevice::WriteOnly));
    peers.write("; the other station\n" + station.peerIp.toLatin1() + " ; on the link\n");
}

// The line comes up from outside while the program runs; supervision adopts it, and chat
// starts once the connection is complete.
void TestProgramChat::Connect(Station& station) {
    QVERIFY(station.run.Sim({"dial", "Line"}));
    const QString own = station.ip;
    QTRY_VERIFY_WITH_TIMEOUT(m_wire.Find(own, station.peerIp, HELLO,
                                         [&](const CChatInPacket& hello) {
                                             return Handle(hello) == station.handle &&
                                                    hello.m_origin ==
                                                        CSockAddrIn::FromIPv4(IPv4(own), kChatPort);
                                         }),
                             kWireTimeoutMs);
}

void TestProgramChat::GoToPane(Station& station, Pane pane) {
    const int steps = (pane - station.pane + PaneCount) % PaneCount;
    if (steps == 0)
        return;
    QVERIFY(station.run.Keys(QStringList(steps, QStringLiteral("F6"))));
    station.pane = pane;
}

void TestProgramChat::SendLine(Station& station, const QString& line) {
    GoToPane(station, InputPane);
    QVERIFY(station.run.Type(line));
    QVERIFY(station.run.Keys({"Return"}));
}

void TestProgramChat::SelectPeer(Station& station, const Station& peer) {
    GoToPane(station, MemberListPane);
    // Each station is a member of its own list, beside the other one.
    const bool peerLast = station.handle.compare(peer.handle, Qt::CaseInsensitive) < 0;
    // From the far end, so the selection moves even when the current item was the one
    // wanted but left unselected.
    QVERIFY(station.run.Keys(peerLast ? QStringList{"Home", "End"} : QStringList{"End", "Home"}));
}

void TestProgramChat::Hail(Station& station, const Station& peer) {
    SelectPeer(station, peer);
    // "&Hail !" by its mnemonic.
    QVERIFY(station.run.Keys({"Menu", "h"}));
}

void TestProgramChat::RequestInfo(Station& station, const Station& peer) {
    SelectPeer(station, peer);
    // "&Info..." is the menu's last item; its mnemonic is shared with "&Ignore".
    QVERIFY(station.run.Keys({"Menu", "Up", "Return"}));
    platform::WindowId dialog = 0;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = station.run.FindWindow("^Chat Info$")) != 0, kProgramWaitMs);

    const CChatInPacket* request = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((request = m_wire.Find(station.ip, peer.ip, INFO_REQUEST)) != nullptr,
                             kWireTimeoutMs);
    QCOMPARE(Handle(*request), station.handle);
    QCOMPARE(request->m_origin, CSockAddrIn::FromIPv4(IPv4(station.ip), kChatPort));

    const CChatInPacket* reply = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((reply = m_wire.Find(peer.ip, station.ip, INFO_REPLY)) != nullptr,
                             kWireTimeoutMs);
    const CChatInfoBody& info = InfoBody(*reply);
    QCOMPARE(Text(info.GetEMail()), peer.eMail);
    QCOMPARE(Text(info.GetLocation()), peer.location);
    QCOMPARE(Text(info.GetComment()), peer.comment);
    const QString version = Text(info.GetVersion());
    QVERIFY(!version.isEmpty());

    // Handle, IP address, location, e-mail, version, comment: the dialog's order.
    const QStringList expected{peer.handle, peer.ip, peer.location,
                               peer.eMail,  version, peer.comment};
    QTRY_COMPARE_WITH_TIMEOUT(InfoFields(station, dialog), expected, kProgramWaitMs);
    QVERIFY(station.run.Keys({"Escape"}, dialog));
    QTRY_VERIFY_WITH_TIMEOUT(station.run.FindWindow("^Chat Info$") == 0, kProgramWaitMs);
}

QStringList TestProgramChat::DiscussionLines(Station& station) {
    GoToPane(station, DiscussionPane);
    if (!station.run.Keys({"ctrl+a", "ctrl+c"}))
        return {};
    return Clipboard().split('\n', Qt::SkipEmptyParts);
}

// Walks the dialog's fields from the first one, copying each, and comes back to it: six
// fields and the OK button are the whole round.
QStringList TestProgramChat::InfoFields(Station& station, platform::WindowId dialog) {
    QStringList fields;
    for (int field = 0; field < 6; ++field) {
        // An empty field copies nothing; the stale clipboard must not pass for it.
        if (!station.run.Keys({"ctrl+a", "ctrl+c"}, dialog))
            return {};
        fields.append(Clipboard());
        if (!station.run.Keys({"Tab"}, dialog))
            return {};
    }
    station.run.Keys({"Tab"}, dialog);
    return fields;
}

void TestProgramChat::twoStationsChatAcrossALink() {
    for (const char* tool : {"tcpdump", "xclip", "ip"})
        QVERIFY2(Installed(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    if (const QString why = m_link.Up(); !why.isEmpty())
        QSKIP(qPrintable("no network namespaces here: " + why));
    QVERIFY2(m_wire.Start(m_link.Side('a')), m_wire.Errors().constData());

    Station alpha("alpha", m_link.Side('a'), "10.77.0.1", "10.77.0.2");
    Station bravo("bravo", m_link.Side('b'), "10.77.0.2", "10.77.0.1");
    STEP(Prepare(alpha));
    STEP(Prepare(bravo));
    QVERIFY(alpha.run.Start());
    QVERIFY(bravo.run.Start());

    // Alpha announces to a peer whose chat is not running yet; bravo's own announcement
    // then reaches alpha, which answers, and each holds the other as a member.
    STEP(Connect(alpha));
    STEP(Connect(bravo));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_wire.Find(alpha.ip, bravo.ip, HELLO_REPLY,
                    [](const CChatInPacket& reply) { return Handle(reply) == "alpha"; }),
        kWireTimeoutMs);

    // A line typed with Enter goes to every member with its line break.
    STEP(SendLine(alpha, "hello from alpha"));
    QTRY_VERIFY_WITH_TIMEOUT(m_wire.Find(alpha.ip, bravo.ip, MESSAGE,
                                         [](const CChatInPacket& message) {
                                             return Handle(message) == "alpha" &&
                                                    MessageBody(message).GetText() ==
                                                        "hello from alpha\r\n";
                                         }),
                             kWireTimeoutMs);
    STEP(SendLine(bravo, "hello from bravo"));
    QTRY_VERIFY_WITH_TIMEOUT(m_wire.Find(bravo.ip, alpha.ip, MESSAGE,
                                         [](const CChatInPacket& message) {
                                             return Handle(message) == "bravo" &&
                                                    MessageBody(message).GetText() ==
                                                        "hello from bravo\r\n";
                                         }),
                             kWireTimeoutMs);

    // Hails go to the member selected in the list, which is the other station.
    STEP(Hail(alpha, bravo));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_wire.Find(alpha.ip, bravo.ip, HAIL,
                    [](const CChatInPacket& hail) { return Handle(hail) == "alpha"; }),
        kWireTimeoutMs);
    STEP(Hail(bravo, alpha));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_wire.Find(bravo.ip, alpha.ip, HAIL,
                    [](const CChatInPacket& hail) { return Handle(hail) == "bravo"; }),
        kWireTimeoutMs);

    STEP(RequestInfo(alpha, bravo));
    STEP(RequestInfo(bravo, alpha));

    // Each station's own line comes back to it as a member of its own list; a hail shows
    // only at the hailed station.
    QTRY_COMPARE_WITH_TIMEOUT(DiscussionLines(alpha),
                              QStringList({"alpha=> hello from alpha", "bravo=> hello from bravo",
                                           "bravo=>  [You are being hailed!]"}),
                              kProgramWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(DiscussionLines(bravo),
                              QStringList({"alpha=> hello from alpha", "bravo=> hello from bravo",
                                           "alpha=>  [You are being hailed!]"}),
                              kProgramWaitMs);

    // Alpha leaves: its GOODBYE reaches bravo, which drops it at once, so bravo's next line
    // reaches only bravo itself.
    QVERIFY(alpha.run.CloseBox());
    QTRY_VERIFY_WITH_TIMEOUT(
        m_wire.Find(alpha.ip, bravo.ip, GOODBYE,
                    [&](const CChatInPacket& goodbye) {
                        return goodbye.m_origin == CSockAddrIn::FromIPv4(IPv4(alpha.ip), kChatPort);
                    }),
        kWireTimeoutMs);
    STEP(SendLine(bravo, "anyone there"));
    QTRY_VERIFY_WITH_TIMEOUT(DiscussionLines(bravo).contains("bravo=> anyone there"),
                             kProgramWaitMs);

    // Alpha comes back on its line, still up, and the two find each other again; then bravo
    // leaves and alpha gets its GOODBYE.
    const std::size_t beforeReturn = m_wire.Datagrams().size();
    alpha.pane = TreePane;
    QVERIFY(alpha.run.Start());
    QTRY_VERIFY_WITH_TIMEOUT(m_wire.Find(bravo.ip, alpha.ip, HELLO_REPLY, {}, beforeReturn),
                             kWireTimeoutMs);
    QVERIFY(bravo.run.CloseBox());
    QTRY_VERIFY_WITH_TIMEOUT(m_wire.Find(bravo.ip, alpha.ip, GOODBYE, {}, beforeReturn),
                             kWireTimeoutMs);
    STEP(SendLine(alpha, "still here"));
    QTRY_VERIFY_WITH_TIMEOUT(DiscussionLines(alpha).contains("alpha=> still here"), kProgramWaitMs);
    QVERIFY(alpha.run.CloseBox());

    // Everything either program sent was read by the capture now; it holds no line for a
    // station that had said goodbye, and every datagram decodes.
    m_wire.Stop();
    QCOMPARE(m_wire.Count(bravo.ip, alpha.ip, MESSAGE), 1);
    QCOMPARE(m_wire.Count(alpha.ip, bravo.ip, MESSAGE), 1);
    QCOMPARE(m_wire.Count(alpha.ip, bravo.ip, GOODBYE), 1);
    QCOMPARE(m_wire.Count(bravo.ip, alpha.ip, GOODBYE), 1);
    QCOMPARE(m_wire.Refused(), 0);
    QVERIFY(alpha.run.Sim({"hangup"}));
    QVERIFY(bravo.run.Sim({"hangup"}));
}

QTEST_MAIN(TestProgramChat)
#include "e2e_chat.moc"
