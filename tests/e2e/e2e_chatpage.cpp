// The Chat page through the real program: the program runs in a network namespace of its
// own, and a second station, a socket of the test's own, sits on the other end of the link.
// Confirming the page, in the member list's sheet and as the third page of the main sheet,
// restarts chat as its changes need it; judged by the datagrams that reach the second
// station, decoded with the program's own decoder, by the dialing trace, and by the settings
// the program stores. A screenshot of the page is kept as an artifact.

#include "ChatLink.h"
#include "ProgramRun.h"

#include "peer/ChatBody.h"
#include "peer/ChatPacket.h"
#include "support/Step.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString kGeneralKey = kProductKey + QStringLiteral("\\General");
const QString kProgramIp = QStringLiteral("10.77.0.1");
const QString kStationIp = QStringLiteral("10.77.0.2");
constexpr uint16_t kChatPort = 5678;
constexpr int kWireTimeoutMs = 30000;
const QString kNoPeerList = QStringLiteral("Can't open chat list file");

CSockAddrIn Address(const QString& dotted) {
    return CSockAddrIn::FromIPv4(QHostAddress(dotted).toIPv4Address(), kChatPort);
}

QString Handle(const CChatInPacket& packet) {
    const std::string handle = packet.GetHandle();
    return QString::fromUtf8(handle.data(), static_cast<qsizetype>(handle.size()));
}

// xdotool's names of the keys that type the text: letters and digits name themselves.
QStringList KeysFor(const QString& text) {
    QStringList keys;
    for (const QChar c : text)
        keys << (c == u'.' ? QStringLiteral("period") : QString(c));
    return keys;
}

// Runs xclip with the input given; what it printed, or nothing when it failed.
std::optional<QString> Xclip(const QStringList& arguments, const QString& input = {}) {
    QProcess xclip;
    xclip.start("xclip", arguments);
    xclip.write(input.toUtf8());
    xclip.closeWriteChannel();
    if (!xclip.waitForFinished(10000) || xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

bool HasText(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::any_of(line, line + image.width(), [](QRgb pixel) { return qGray(pixel) < 64; }))
            return true;
    }
    return false;
}

bool Installed(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty() ||
           !QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}).isEmpty();
}

// The second station: it says HELLO when told and keeps every chat datagram that reaches it
// from the program.
class Station {
public:
    QUdpSocket& Socket() { return m_socket; }

    void Send(uint16_t type) {
        CChatOutPacket packet(Address(kProgramIp), Address(kStationIp),
                              std::make_unique<CChatTextBody>("bravo"), type, false);
        QVERIFY(Encode(packet));
        m_socket.writeDatagram(reinterpret_cast<const char*>(packet.m_datagram.data()),
                               static_cast<qint64>(packet.m_datagram.size()),
                               QHostAddress(kProgramIp), kChatPort);
    }

    // Everything from the program so far; datagrams the decoder refuses count as refused.
    const std::vector<std::unique_ptr<CChatInPacket>>& Received() {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray bytes(static_cast<qsizetype>(m_socket.pendingDatagramSize()), '\0');
            QHostAddress sender;
            m_socket.readDatagram(bytes.data(), bytes.size(), &sender);
            if (sender != QHostAddress(kProgramIp))
                continue;
            ChatDecodeResult decoded =
                DecodeChatDatagram(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size())));
            if (decoded.packet)
                m_received.push_back(std::move(decoded.packet));
            else
                ++m_refused;
        }
        return m_received;
    }
    int Refused() const { return m_refused; }

    // The index of the first packet of the type at or after from, in the program's own name;
    // -1 when none came yet.
    int Find(uint16_t type, std::size_t from) {
        const auto& received = Received();
        for (std::size_t i = from; i < received.size(); ++i) {
            if (received[i]->m_type == type && received[i]->m_origin == Address(kProgramIp))
                return static_cast<int>(i);
        }
        return -1;
    }

    int Count(uint16_t type, std::size_t from) {
        const auto& received = Received();
        return static_cast<int>(
            std::count_if(received.begin() + static_cast<std::ptrdiff_t>(from), received.end(),
                          [type](const auto& packet) { return packet->m_type == type; }));
    }

    // Says HELLO until the program answers: it then holds this station as a member.
    bool Join() {
        const std::size_t from = Received().size();
        QElapsedTimer sinceHello;
        return QTest::qWaitFor(
            [&] {
                if (!sinceHello.isValid() || sinceHello.elapsed() > 1000) {
                    Send(HELLO);
                    sinceHello.start();
                }
                return Find(HELLO_REPLY, from) >= 0;
            },
            kWireTimeoutMs);
    }

private:
    QUdpSocket m_socket;
    std::vector<std::unique_ptr<CChatInPacket>> m_received;
    int m_refused = 0;
};

// The panes of the main window in the order that F6 walks them.
enum Pane { ConnectionPane, TreePane, InputPane, MemberListPane, DiscussionPane, PaneCount };

} // namespace

class TestChatPage : public QObject {
    Q_OBJECT
private slots:
    void confirmingRestartsChat();

private:
    void GoToPane(Pane pane);
    // Opens "Chat properties" from the member list's menu.
    platform::WindowId OpenChatProperties();
    // Presses the keys in the sheet, then OK, and waits for the sheet to go.
    void Confirm(platform::WindowId sheet, const QStringList& keys);
    // How many times chat started on a peer list it could not read, as the trace tells.
    int MissingListReads();
    void KeepScreenshot(platform::WindowId sheet);
    void WritePeerList(const QString& name);
    // Exactly one GOODBYE since from, then an announcement under the handle.
    void ExpectOneRestart(std::size_t from, const QString& handle);

    ChatLink m_link;
    Station m_station;
    ProgramRun m_run;
    // Where the keys go: the tree pane has the focus after start-up.
    Pane m_pane = TreePane;
};

void TestChatPage::GoToPane(Pane pane) {
    const int steps = (pane - m_pane + PaneCount) % PaneCount;
    if (steps == 0)
        return;
    QVERIFY(m_run.Keys(QStringList(steps, QStringLiteral("F6"))));
    m_pane = pane;
}

platform::WindowId TestChatPage::OpenChatProperties() {
    GoToPane(MemberListPane);
    // "&Properties..." by its mnemonic.
    if (!m_run.Keys({"Menu", "p"}))
        return 0;
    platform::WindowId sheet = 0;
    return QTest::qWaitFor([&] { return (sheet = m_run.FindWindow("^Chat properties$")) != 0; },
                           kProgramWaitMs)
               ? sheet
               : 0;
}

void TestChatPage::Confirm(platform::WindowId sheet, const QStringList& keys) {
    QVERIFY(m_run.Keys(keys + QStringList{"Return"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(m_run.FindWindow("^Chat properties$") == 0, kProgramWaitMs);
}

int TestChatPage::MissingListReads() {
    GoToPane(DiscussionPane);
    // A copy lands when the program gets to the keys; until then the marker shows.
    const QString marker = QStringLiteral("(nothing copied yet)");
    if (!Xclip({"-i", "-selection", "clipboard"}, marker) || !m_run.Keys({"ctrl+a", "ctrl+c"}))
        return -1;
    QString copied;
    if (!QTest::qWaitFor(
            [&] {
                copied = Xclip({"-o", "-selection", "clipboard"}).value_or(marker);
                return copied != marker;
            },
            10000))
        return -1;
    return static_cast<int>(copied.count(kNoPeerList));
}

void TestChatPage::KeepScreenshot(platform::WindowId sheet) {
    // Drawn once the picture holds text and stays the same from one look to the next. Each
    // look takes a picture, so it is asked once per look: a retry macro asks again after it
    // held, and a picture still being drawn on a busy machine then fails it.
    QImage shot;
    QImage previous;
    const bool settled = QTest::qWaitFor(
        [&] {
            previous = std::exchange(
                shot, QGuiApplication::primaryScreen()->grabWindow(sheet).toImage().convertToFormat(
                          QImage::Format_RGB32));
            return HasText(shot) && shot == previous;
        },
        kProgramWaitMs);
    QDir().mkpath(DV_ARTIFACT_DIR);
    const QString file = QStringLiteral(DV_ARTIFACT_DIR "/chat_page.png");
    QVERIFY(shot.save(file));
    if (!settled) {
        // The last two looks, to see what kept changing.
        const QString before = QStringLiteral(DV_ARTIFACT_DIR "/chat_page_before.png");
        (void)previous.save(before);
        QFAIL(qPrintable("the sheet's picture never settled: " + file + ", " + before));
    }
    qInfo("screenshot: %s", qPrintable(file));
}

void TestChatPage::WritePeerList(const QString& name) {
    QFile list(m_run.StartDirectory() + '/' + name);
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write(kStationIp.toLatin1() + " ; the second station\n");
}

void TestChatPage::ExpectOneRestart(std::size_t from, const QString& handle) {
    int goodbye = -1;
    QTRY_VERIFY_WITH_TIMEOUT((goodbye = m_station.Find(GOODBYE, from)) >= 0, kWireTimeoutMs);
    int hello = -1;
    QTRY_VERIFY_WITH_TIMEOUT(
        (hello = m_station.Find(HELLO, static_cast<std::size_t>(goodbye))) >= 0, kWireTimeoutMs);
    QCOMPARE(Handle(*m_station.Received()[static_cast<std::size_t>(hello)]), handle);
    QCOMPARE(m_station.Count(GOODBYE, from), 1);
}

void TestChatPage::confirmingRestartsChat() {
    for (const char* tool : {"xdotool", "xclip", "ip"})
        QVERIFY2(Installed(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    if (const QString why = m_link.Up(); !why.isEmpty())
        QSKIP(qPrintable("no network namespaces here: " + why));
    QVERIFY(m_link.Bind('b', m_station.Socket(), QHostAddress(kStationIp), kChatPort));

    m_run.SetNetworkNamespace(m_link.Side('a'));
    QVERIFY(m_run.Sim(
        {"phonebook", "add", "Line", "Ip=" + kProgramIp, "ServerIp=10.77.0.254", "StepMs=40"}));
    // No peer list yet: the program knows the station only once the station greets it.
    QVERIFY(m_run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kGeneralKey +
                         "]\n\"Chat handle\"=\"alpha\"\n"));
    QVERIFY(m_run.Start());
    QVERIFY(m_run.Sim({"dial", "Line"}));
    QVERIFY(m_station.Join());
    QTRY_COMPARE_WITH_TIMEOUT(MissingListReads(), 1, kProgramWaitMs);

    // Only the peer list file changes: one restart, which reads the new list.
    WritePeerList("peers1.txt");
    std::size_t from = m_station.Received().size();
    platform::WindowId sheet = OpenChatProperties();
    QVERIFY(sheet != 0);
    STEP(KeepScreenshot(sheet));
    STEP(Confirm(sheet, QStringList{"alt+f", "ctrl+a"} + KeysFor("peers1.txt")));
    STEP(ExpectOneRestart(from, "alpha"));
    QCOMPARE(m_run.Text(kGeneralKey, "ChatIPFile"), std::optional<QString>("peers1.txt"));
    QCOMPARE(MissingListReads(), 1);

    // Handle and file together: two restarts. The first, for the handle, still reads the
    // old list, which is gone from the disk now; the second finds no member left to leave.
    QVERIFY(m_station.Join());
    QVERIFY(QFile::remove(m_run.StartDirectory() + "/peers1.txt"));
    WritePeerList("peers2.txt");
    // One character more than the handle takes.
    const QString typedHandle(41, u'b');
    from = m_station.Received().size();
    QVERIFY((sheet = OpenChatProperties()) != 0);
    STEP(Confirm(sheet, QStringList{"alt+h", "ctrl+a"} + KeysFor(typedHandle) +
                            QStringList{"alt+f", "ctrl+a"} + KeysFor("peers2.txt")));
    STEP(ExpectOneRestart(from, typedHandle.left(40)));
    QCOMPARE(m_run.Text(kGeneralKey, "Chat handle"), std::optional(typedHandle.left(40)));
    QCOMPARE(m_run.Text(kGeneralKey, "ChatIPFile"), std::optional<QString>("peers2.txt"));
    QCOMPARE(MissingListReads(), 2);

    // Chat switched off: GOODBYE at once, and no announcement after it.
    QVERIFY(m_station.Join());
    from = m_station.Received().size();
    QVERIFY((sheet = OpenChatProperties()) != 0);
    // The enable box is the page's first control, two before the handle.
    STEP(Confirm(sheet, {"alt+h", "shift+Tab", "shift+Tab", "space"}));
    int goodbye = -1;
    QTRY_VERIFY_WITH_TIMEOUT((goodbye = m_station.Find(GOODBYE, from)) >= 0, kWireTimeoutMs);
    QCOMPARE(m_station.Count(GOODBYE, from), 1);
    QCOMPARE(m_station.Find(HELLO, static_cast<std::size_t>(goodbye)), -1);

    // Switched on again from the main sheet's third page: announced at once, to the list.
    from = m_station.Received().size();
    QVERIFY(m_run.Keys({"alt+o", "p"}));
    QTRY_VERIFY_WITH_TIMEOUT((sheet = m_run.FindWindow("^Dialvane 95 Properties$")) != 0,
                             kProgramWaitMs);
    QVERIFY(m_run.Keys(
        {"ctrl+Tab", "ctrl+Tab", "alt+h", "shift+Tab", "shift+Tab", "space", "Return"}, sheet));
    QTRY_VERIFY_WITH_TIMEOUT(m_run.FindWindow("^Dialvane 95 Properties$") == 0, kProgramWaitMs);
    int hello = -1;
    QTRY_VERIFY_WITH_TIMEOUT((hello = m_station.Find(HELLO, from)) >= 0, kWireTimeoutMs);
    QCOMPARE(Handle(*m_station.Received()[static_cast<std::size_t>(hello)]), typedHandle.left(40));
    QCOMPARE(m_station.Count(GOODBYE, from), 0);

    QVERIFY(m_run.CloseBox());
    QCOMPARE(m_run.Int(kGeneralKey, "ChatEnabled"), std::optional(1));
    QCOMPARE(m_station.Refused(), 0);
    QVERIFY(m_run.Sim({"hangup"}));
}

QTEST_MAIN(TestChatPage)
#include "e2e_chatpage.moc"
