/*
 * Runs real chat stations over loopback UDP and checks what they send, list and show. init gives a
 * test its port, clock, settings and peer list; the test then announces a station, usually with
 * hand-driven peers, and exchanges packets with it. Each station's sender thread works beside the
 * test thread, so results are polled for, and absence is checked after some sender passes or after
 * a later packet was answered. An unanswered poll moves from the awaited list to the missed list
 * once the clock passes its timeout, and NudgeChat then charges it to the member.
 */
#include "ChatStation.h"
#include "chat/CChatInfoDlg.h"
#include "common/ChatCommands.h"
#include "common/Format.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "peer/ChatQueue.h"
#include "peer/PeerList.h"
#include "tst_chat.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace {

// The whole 127 block is loopback, so stations and peers can each bind an address of their own
// while sharing one port number.
const QString kStation = QStringLiteral("127.0.0.2");

std::unique_ptr<CChatBody> Handle(const char* handle) {
    return std::make_unique<CChatTextBody>(handle);
}

// Lets each station's sender thread finish that many more passes while this thread takes in
// what arrives: whatever was due to be sent or timed out by then has been. Counting passes
// instead of sleeping keeps a busy machine from cutting the wait short.
bool LetSendersPass(std::initializer_list<CDialvaneDoc*> docs, uint32_t passes) {
    // Each station gets its own target, taken from its counter at the call: at 40 passes done and
    // 3 asked for, it is waited for until 43.
    std::vector<std::pair<CDialvaneDoc*, uint32_t>> until;
    for (CDialvaneDoc* doc : docs)
        until.emplace_back(doc, doc->Chat().SenderPasses() + passes);
    // The wait runs the event loop, so datagrams and posted work are handled meanwhile. False
    // means that some station fell short within 30 seconds, hence the callers wrap the call in
    // QVERIFY.
    return QTest::qWaitFor(
        [&until] {
            return std::all_of(until.begin(), until.end(), [](const auto& wait) {
                return wait.first->Chat().SenderPasses() >= wait.second;
            });
        },
        30000);
}

// Polls to the station at address still waiting for their reply.
int PollsTo(CDialvaneDoc& doc, const CSockAddrIn& address) {
    int count = 0;
    // The sender thread changes this list too, so the lock is held for the whole walk and not just
    // for fetching the head. An empty list has a null head position and counts 0.
    doc.Chat().RepliesAwaited().Lock();
    POSITION position = doc.Chat().RepliesAwaited().GetHeadPosition();
    while (position != nullptr) {
        const auto* poll =
            static_cast<const CChatOutPacket*>(doc.Chat().RepliesAwaited().GetNext(position));
        count += poll->m_destination == address ? 1 : 0;
    }
    doc.Chat().RepliesAwaited().Unlock();
    return count;
}

// Runs the event loop flat out, as the program's own does: a wait of the test library
// sleeps between rounds, and each round reads only one datagram.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs) {
    // A monotonic clock measures the limit, so neither the test's own clock nor a change of system
    // time affects it.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // The condition is tested before the limit, so one that holds at once succeeds even with a
        // limit of 0.
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        // Without WaitForMoreEvents this returns as soon as nothing is pending, which makes the
        // loop spin instead of sleep. The 10 ms only bound a round that keeps finding events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A datagram put together by hand, for bodies the encoder would not write.
QByteArray RawDatagram(uint16_t type, const CSockAddrIn& origin, const QByteArray& body) {
    // The fixed part is 4 bytes of mark and version, 4 of length, 2 of type, 16 of origin and 1
    // end byte, 27 together. A 20 byte body thus gives a length of 47.
    const auto length = static_cast<uint32_t>(27 + body.size());
    QByteArray datagram("dv!\x01", 4);
    for (int i = 0; i < 4; ++i) {
        // Low byte first: 300 goes out as 2C 01 00 00.
        datagram.append(static_cast<char>(length >> (8 * i)));
    }
    // The type takes two bytes, also low byte first. The high one is written as zero, so this
    // helper suits only types below 256.
    datagram.append(static_cast<char>(type)).append('\0');
    datagram.append(reinterpret_cast<const char*>(origin.Bytes().data()), 16);
    // The four zero bytes after the end byte are not counted in the length field.
    return datagram + body + '\x03' + QByteArray(4, '\0');
}

QStringList Handles(const CStation& station) {
    QStringList texts;
    for (int i = 0; i < station.m_members.List()->count(); ++i) {
        texts << station.m_members.List()->item(i)->text();
    }
    return texts;
}

} // namespace

// Runs before each test function and each data row, so no settings, peers or clock time carry over
// from one to the next. A station reads its port, handle and list path from the settings, so these
// must be written before a test announces one.
void ChatEngineTest::init() {
    m_platform = std::make_unique<TestPlatform>();
    m_clock = std::make_unique<CSharedClock>();
    // The services keep a bare pointer to the clock. It is put in after the platform is built, and
    // the clock has to live as long as the platform does.
    platform::services().clock = m_clock.get();
    m_dir = std::make_unique<QTemporaryDir>();
    m_portLease = std::make_unique<CChatPortLease>();
    m_port = m_portLease->Port();
    // Port 0 would mean that none could be leased. A failure in init makes Qt Test skip the test
    // function itself.
    QVERIFY(m_port != 0);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_PORT, m_port);
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_IP_FILE, m_dir->filePath("peers.txt"));
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QStringLiteral("Zed"));
    // Leaves an empty file rather than none, since a missing list is reported in the station's
    // trace and would disturb the tests that compare it.
    WritePeerList({});
}

void ChatEngineTest::cleanup() {
    // The clock goes last because the platform's services still point to it until the platform is
    // gone.
    m_portLease.reset();
    m_dir.reset();
    m_platform.reset();
    m_clock.reset();
}

void ChatEngineTest::WritePeerList(const QStringList& lines) {
    QFile file(m_dir->filePath("peers.txt"));
    // Truncating makes each call replace the whole list. The file is closed when the function
    // returns, so a station announced afterwards reads the complete text.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
}

// A running station with peer P listed as a member.
void ChatEngineTest::Join(CStation& station, CRawPeer& peer) {
    // A station that already runs is not announced again, because a second announcement would poll
    // the members it knows and upset the tests that count polls.
    if (!station.m_doc.Chat().IsRunning()) {
        station.m_doc.Announce();
        QVERIFY(station.m_doc.Chat().IsRunning());
    }
    // The own address is read only after the start above, which is what sets it.
    peer.Send(station.m_doc.Chat().OwnAddress(), HELLO, Handle("Peer"));
    // Waiting for the row and then for the reply leaves no part of the greeting under way when the
    // test goes on. A failed check in here ends only this helper, not the test that called it.
    QTRY_VERIFY(station.HasMember(peer.Address()));
    QVERIFY(peer.WaitFor(HELLO_REPLY));
}

void ChatEngineTest::peerListTokens_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("one per line") << QByteArray("10.0.0.1\r\nhost.example\n")
                                  << QStringList{"10.0.0.1", "host.example"};
    QTest::newRow("several on a line") << QByteArray(" 10.0.0.1\t10.0.0.2  10.0.0.3")
                                       << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    // A semicolon that begins a token hides the rest of its line, so the second address there is
    // skipped; reading resumes on the next line.
    QTest::newRow("comment after an address")
        << QByteArray("10.0.0.1 ;office 10.0.0.9\n10.0.0.2") << QStringList{"10.0.0.1", "10.0.0.2"};
    // With the semicolon in front, the first address belongs to the comment, and so does the one
    // after the space.
    QTest::newRow("address glued to the semicolon")
        << QByteArray(";10.0.0.1 10.0.0.2\n") << QStringList{};
    QTest::newRow("semicolon inside a token") << QByteArray("a;b") << QStringList{"a;b"};
    QTest::newRow("comment on the last line without end")
        << QByteArray("x\n; y") << QStringList{"x"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // A token keeps at most 4095 bytes. Of the 5000 letters the last 905 are dropped, not turned
    // into a second token, and reading goes on with b.
    QTest::newRow("token too long is cut")
        << QByteArray(5000, 'a') + " b" << QStringList{QString(4095, 'a'), "b"};
    // A character across the cut goes whole.
    QTest::newRow("cut keeps characters whole")
        << QByteArray(4094, 'a') + "\xc3\xa9" + "zz" << QStringList{QString(4094, 'a')};
}

void ChatEngineTest::peerListTokens() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, tokens);
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QStringList read;
    for (const std::string& token : ReadPeerTokens(buffer)) {
        read << QString::fromStdString(token);
    }
    QCOMPARE(read, tokens);
}

void ChatEngineTest::missingPeerListIsReported() {
    // Peers of a list read before must not outlive the list.
    WritePeerList({QStringLiteral("stale")});
    CStation station(kStation);
    station.m_doc.Chat().ReadChatList();
    QCOMPARE(station.m_doc.Chat().PeerAddresses(), std::vector<std::string>{"stale"});
    QFile::remove(m_dir->filePath("peers.txt"));
    station.m_doc.Chat().ReadChatList();
    // A failed read must leave the list empty. If the old entry stayed, the next announcement
    // would still greet a peer that is no longer listed.
    QVERIFY(station.m_doc.Chat().PeerAddresses().empty());
    QCOMPARE(station.m_frame.m_trace,
             QStringList{QStringLiteral("*** PROBLEM: Can't open chat list file\n")});
    // Cleared so that the count at the end covers the announcement alone, which tries to read the
    // list again and reports it once more.
    station.m_frame.m_trace.clear();

    // Chat still starts, and the station still meets itself.
    station.m_doc.Announce();
    QVERIFY(station.m_doc.Chat().IsRunning());
    QTRY_COMPARE(Handles(station), QStringList{QStringLiteral("Zed, 12:00")});
    QCOMPARE(station.m_frame.m_trace.size(), 1);
}

void ChatEngineTest::announceNeedsChat_data() {
    QTest::addColumn<int>("enabled");
    QTest::addColumn<int>("complete");
    QTest::newRow("chat disabled") << 0 << 1;
    QTest::newRow("no complete connection") << 1 << 0;
}

void ChatEngineTest::announceNeedsChat() {
    QFETCH(int, enabled);
    QFETCH(int, complete);
    // Sits at the listed address and on the chat port, so a HELLO sent in spite of the switch
    // would be seen here.
    CRawPeer peer(QStringLiteral("127.0.0.3"), m_port);
    WritePeerList({QStringLiteral("127.0.0.3")});
    CStation station(kStation);
    station.m_doc.Chat().SetEnabled(enabled != 0);
    station.m_connection.m_complete = complete;
    station.m_doc.Announce();
    QVERIFY(!station.m_doc.Chat().IsRunning());
    // The peer list is not even read when chat may not start.
    QVERIFY(station.m_doc.Chat().PeerAddresses().empty());
    // Three sender passes are enough for a queued HELLO to leave; a single instant check would
    // pass before the thread had run.
    QVERIFY(!peer.WaitFor(HELLO, 3 * CChatEngine::kSenderPassMs));
    // A missing connection must not turn chat off for good: the switch keeps the value it was
    // given.
    QCOMPARE(station.m_doc.Chat().IsEnabled(), enabled != 0);
}

void ChatEngineTest::announceGreetsSelfMembersAndPeers() {
    // The peer list holds addresses without a port, and the station greets them on its own chat
    // port, so a listed peer must be bound to m_port. A peer that speaks first can use any free
    // port, asked for with 0.
    CRawPeer listed(QStringLiteral("127.0.0.3"), m_port);
    CRawPeer member(QStringLiteral("127.0.0.4"), 0);
    WritePeerList({QStringLiteral("127.0.0.3 ; the office"), QStringLiteral("; 127.0.0.9")});
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QString());
    CStation station(kStation);
    StoreText(station.m_connection.m_hostName, QStringLiteral("dusk"));
    Join(station, member);
    QCOMPARE(station.m_doc.Chat().PeerAddresses(), std::vector<std::string>{"127.0.0.3"});
    // The host name stood in for the missing handle, and stays.
    QCOMPARE(GetSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, {}), QStringLiteral("dusk"));

    QVERIFY(listed.WaitFor(HELLO));
    const CChatInPacket* hello = listed.First(HELLO);
    QCOMPARE(hello->GetHandle(), std::string("dusk"));
    // FromIPv4 takes the address as a number with the first octet highest, so 0x7F000002 is
    // kStation.
    QCOMPARE(hello->m_origin, CSockAddrIn::FromIPv4(0x7F000002, m_port));
    QTRY_VERIFY(station.HasMember(station.m_doc.Chat().OwnAddress()));

    // Each announcement polls the members it knows; the peer list only gets a plain HELLO.
    station.m_doc.Announce();
    QTRY_COMPARE(PollsTo(station.m_doc, member.Address()), 1);
    // Join left only a HELLO_REPLY with this peer, so the HELLO found here belongs to the second
    // announcement.
    QVERIFY(member.WaitFor(HELLO));
    QCOMPARE(member.First(HELLO)->m_origin, station.m_doc.Chat().OwnAddress());
}

void ChatEngineTest::portInUseDisablesChatOnce() {
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress(kStation), m_port));
    CStation station(kStation);
    station.m_doc.Announce();
    // The first failure has switched chat off, so this call ends before it tries the port and no
    // second dialog appears.
    station.m_doc.Announce();
    QCOMPARE(m_platform->dialogs().texts(),
             QStringList{QStringLiteral("Another application is using port\nClose the other "
                                        "application to free the port and re-enable chat.\n")});
    QVERIFY(!station.m_doc.Chat().IsEnabled());
    QVERIFY(!station.m_doc.Chat().IsRunning());

    other.close();
    // The command both turns the switch on and starts chat, with no further Announce. The dialog
    // count stays at 1 because the port is free by now.
    QVERIFY(station.m_members.OnCommand(ID_CHAT_ENABLE));
    QVERIFY(station.m_doc.Chat().IsEnabled());
    QVERIFY(station.m_doc.Chat().IsRunning());
    QCOMPARE(m_platform->dialogs().messages().size(), 1);
}

void ChatEngineTest::ownAddressOfTheConnection_data() {
    QTest::addColumn<QString>("ipAddress");
    QTest::addColumn<bool>("running");
    QTest::addColumn<uint>("own");
    QTest::newRow("dotted") << kStation << true << 0x7F000002u;
    // Text that is no dotted address comes out as all ones. Chat runs all the same, but receivers
    // refuse what it sends.
    QTest::newRow("no projection") << QStringLiteral("N/A") << true << 0xFFFFFFFFu;
    // With no text at all chat does not start, and it is switched off without a dialog, unlike the
    // case of a port in use.
    QTest::newRow("empty") << QString() << false << 0u;
}

void ChatEngineTest::ownAddressOfTheConnection() {
    QFETCH(QString, ipAddress);
    QFETCH(bool, running);
    QFETCH(uint, own);
    CRawPeer listed(QStringLiteral("127.0.0.3"), m_port);
    WritePeerList({QStringLiteral("127.0.0.3")});
    CStation station(ipAddress);
    station.m_doc.Announce();
    QCOMPARE(station.m_doc.Chat().IsRunning(), running);
    QCOMPARE(station.m_doc.Chat().IsEnabled(), running);
    QVERIFY(m_platform->dialogs().messages().isEmpty());
    if (!running) {
        return;
    }
    QCOMPARE(station.m_doc.Chat().OwnAddress(), CSockAddrIn::FromIPv4(own, m_port));
    // Nobody takes a packet that claims the broadcast address as its origin.
    QTRY_VERIFY((listed.Collect(), listed.Count(HELLO) + listed.m_dropped > 0));
    // The wait above also accepts a dropped datagram, so a count of 0 here means that the HELLO
    // arrived and was refused, not that it is still on its way.
    QCOMPARE(listed.Count(HELLO), own == 0xFFFFFFFFu ? 0 : 1);
}

void ChatEngineTest::helloReplyClearsEveryPollToThatStation() {
    CStation station(kStation);
    CRawPeer peer(QStringLiteral("127.0.0.3"), 0);
    CRawPeer samePortElsewhere(QStringLiteral("127.0.0.4"), 0);
    Join(station, peer);
    // Two announcements make two polls for each of the two members, the station and the peer, so
    // four in all. The station's answers to itself take away two.
    station.m_doc.Announce();
    station.m_doc.Announce();
    QTRY_COMPARE(PollsTo(station.m_doc, peer.Address()), 2);
    // The station answers its own polls.
    QTRY_COMPARE(station.m_doc.Chat().RepliesAwaited().GetCount(), 2);

    // The port must match too: another station at that address answers nothing here.
    samePortElsewhere.Send(station.m_doc.Chat().OwnAddress(), HELLO_REPLY, Handle("Other"),
                           CSockAddrIn::FromIPv4(peer.Address().GetIPv4(), 1));
    // One reply has to clear both polls to this peer, not just the oldest.
    peer.Send(station.m_doc.Chat().OwnAddress(), HELLO_REPLY, Handle("Peer"));
    QTRY_COMPARE(station.m_doc.Chat().RepliesAwaited().GetCount(), 0);
    // The reply from the other port adds no row, since members are told apart by address without
    // the port.
    QCOMPARE(station.Members().size(), size_t(2));
}

void ChatEngineTest::unansweredPollsDropAtTheFourthMiss() {
    CStation station(kStation);
    CRawPeer peer(QStringLiteral("127.0.0.3"), 0);
    Join(station, peer);
    // Looks the row up afresh on each call, because a record does not outlive the removal of its
    // member; null means that the peer is no longer listed.
    auto peerRecord = [&]() -> const CChatInPacket* {
        for (int i = 0; i < station.m_members.List()->count(); ++i) {
            const CChatInPacket* record = station.m_members.MemberRecord(i);
            if (record != nullptr && record->m_origin == peer.Address()) {
                return record;
            }
        }
        return nullptr;
    };
    // Each round makes one poll, lets it time out and charges it. The count goes 1, 2, 3, and the
    // fourth miss removes the member instead of being stored.
    for (int miss = 1; miss <= 4; ++miss) {
        station.m_doc.Announce();
        // The station answers its own poll; only the peer's stays unanswered.
        QTRY_VERIFY(PollsTo(station.m_doc, peer.Address()) == 1 &&
                    station.m_doc.Chat().RepliesAwaited().GetCount() == 1);
        // One second short of the limit the poll must still be waiting. The passes give the sender
        // thread its chance to drop it too early.
        m_clock->advance(CChatEngine::kPollTimeoutSeconds - 1);
        QVERIFY(LetSendersPass({&station.m_doc}, 3));
        QCOMPARE(station.m_doc.Chat().RepliesAwaited().GetCount(), 1);
        // Now the poll's age is exactly the timeout, and that already counts as missed.
        m_clock->advance(1);
        QTRY_COMPARE(station.m_doc.Chat().MissedPolls().GetCount(), 1);
        if (miss == 2) {
            // Too late: the poll has been counted as missed already.
            peer.Send(station.m_doc.Chat().OwnAddress(), HELLO_REPLY, Handle("Peer"));
            QVERIFY(LetSendersPass({&station.m_doc}, 2));
            // The late reply does not take the miss back, nor does it reset the earlier one: the
            // nudge below still brings the count from 1 to 2.
            QCOMPARE(station.m_doc.Chat().MissedPolls().GetCount(), 1);
        }
        // The sender thread only files a miss. The member list is changed here, on the test's
        // thread, and the missed list is emptied by it.
        station.m_doc.NudgeChat();
        QCOMPARE(station.m_doc.Chat().MissedPolls().GetCount(), 0);
        if (miss < 4) {
            QVERIFY(peerRecord() != nullptr);
            QCOMPARE(peerRecord()->m_missCount, miss);
        }
    }
    QCOMPARE(peerRecord(), nullptr);
    // The station answered its own poll in each round, so it gathered no misses and stays.
    QVERIFY(station.HasMember(station.m_doc.Chat().OwnAddress()));
}

void ChatEngineTest::goodbyeDropsEveryWaitingMiss() {
    CStation station(kStation);
    CRawPeer silent1(QStringLiteral("127.0.0.3"), 0);
    CRawPeer silent2(QStringLiteral("127.0.0.4"), 0);
    CRawPeer leaving(QStringLiteral("127.0.0.5"), 0);
    for (CRawPeer* peer : {&silent1, &silent2, &leaving}) {
        Join(station, *peer);
    }
    station.m_doc.Announce();
    QVERIFY(leaving.WaitFor(HELLO));
    // Only this peer answers, so the two silent ones are left with one awaited poll each.
    leaving.Send(station.m_doc.Chat().OwnAddress(), HELLO_REPLY, Handle("Peer"));
    QTRY_VERIFY(PollsTo(station.m_doc, silent1.Address()) == 1 &&
                PollsTo(station.m_doc, silent2.Address()) == 1 &&
                station.m_doc.Chat().RepliesAwaited().GetCount() == 2);
    // Both misses are now filed, but no NudgeChat has charged them yet, so they are still waiting
    // when the GOODBYE comes in.
    m_clock->advance(CChatEngine::kPollTimeoutSeconds);
    QTRY_COMPARE(station.m_doc.Chat().MissedPolls().GetCount(), 2);

    leaving.Send(station.m_doc.Chat().OwnAddress(), GOODBYE, std::make_unique<CChatBody>());
    // Four members shrink to one. The silent peers go along with the leaving one although each has
    // a single miss, far from the four that a nudge would ask for.
    QTRY_COMPARE(station.Members().size(), size_t(1));
    QVERIFY(station.HasMember(station.m_doc.Chat().OwnAddress()));
    QCOMPARE(station.m_doc.Chat().MissedPolls().GetCount(), 0);
}

void ChatEngineTest::twoStationsBehindOneAddressAreOneMember() {
    CStation station(kStation);
    CRawPeer first(QStringLiteral("127.0.0.3"), 0);
    CRawPeer second(QStringLiteral("127.0.0.3"), 0);
    Join(station, first);
    // No HELLO comes first; the message alone shows its text under the sender's handle, whether or
    // not the sender gets a row.
    second.Send(station.m_doc.Chat().OwnAddress(), MESSAGE,
                std::make_unique<CChatMessageBody>("Second", "hi\r\n"));
    QTRY_VERIFY(station.m_room.DisplayedText().contains("Second=> hi"));
    // The row keeps the handle that came first, since the second station shares its address.
    QTRY_COMPARE(Handles(station), (QStringList{"Peer, 12:00", "Zed, 12:00"}));
    // Still answered at its own port.
    second.Send(station.m_doc.Chat().OwnAddress(), HELLO, Handle("Second"));
    // The reply goes to the origin in the packet and not to the listed record, which holds the
    // other port.
    QVERIFY(second.WaitFor(HELLO_REPLY));
    QCOMPARE(station.Members().size(), size_t(2));
}

void ChatEngineTest::messageAndHailFromStrangers_data() {
    QTest::addColumn<int>("wavEnable");
    QTest::addColumn<int>("beep");
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("beeps");
    // The last two columns are totals: one sound played and two beeps, the second of which comes
    // later.
    QTest::newRow("both on") << 1 << 1 << 1 << 2;
    QTest::newRow("sound only") << 1 << 0 << 1 << 0;
    QTest::newRow("both off") << 0 << 0 << 0 << 0;
}

void ChatEngineTest::messageAndHailFromStrangers() {
    QFETCH(int, wavEnable);
    QFETCH(int, beep);
    QFETCH(int, plays);
    QFETCH(int, beeps);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_HAIL_WAV_ENABLE, wavEnable);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_HAIL_BEEP, beep);
    QTemporaryDir start;
    CStation station(kStation, start.path());
    station.m_doc.Announce();
    CRawPeer ann(QStringLiteral("127.0.0.3"), 0);
    CRawPeer bob(QStringLiteral("127.0.0.4"), 0);

    // Ann has sent no HELLO before; the message itself makes her a member and brings up the chat
    // view.
    ann.Send(station.m_doc.Chat().OwnAddress(), MESSAGE,
             std::make_unique<CChatMessageBody>("Ann", "hello all\r\n"));
    QTRY_VERIFY(station.m_room.DisplayedText().contains("Ann=> hello all\r\n"));
    QCOMPARE(station.m_room.DisplayMode(), CChatRoomView::MODE_CHAT);
    QVERIFY(Handles(station).contains("Ann, 12:00"));

    // Moves away from the start directory, so that the check below can tell whether playing the
    // sound went back to it. The sound's name is relative and would not be found from here.
    QDir::setCurrent(QDir::tempPath());
    bob.Send(station.m_doc.Chat().OwnAddress(), HAIL, Handle("Bob"));
    QTRY_VERIFY(station.m_room.DisplayedText().endsWith("Bob=>  [You are being hailed!]\r\n"));
    QVERIFY(Handles(station).contains("Bob, 12:00"));
    QCOMPARE(m_platform->sound().plays().size(), plays);
    if (plays > 0) {
        QCOMPARE(m_platform->sound().plays().first(), QStringLiteral("hail.wav"));
        // The canonical form is needed because the current path has its symbolic links resolved,
        // while the temporary directory's name may contain some.
        QCOMPARE(QDir::currentPath(), QDir(start.path()).canonicalPath());
    }
    // Half of the beeps are due as soon as the text shows: 2 / 2 gives the first one at once, and
    // 0 / 2 none. The next line waits for the rest.
    QCOMPARE(m_platform->sound().beeps(), beeps / 2);
    QTRY_COMPARE(m_platform->sound().beeps(), beeps);
    // No feedback of any kind goes back to the hailer.
    bob.Collect();
    // This peer sent only a HAIL, so a reply or message in its socket could only be feedback.
    QCOMPARE(bob.Count(HELLO_REPLY) + bob.Count(MESSAGE), 0);
}

void ChatEngineTest::infoRequestIsAnswered_data() {
    QTest::addColumn<QString>("eMail");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("comment");
    QTest::newRow("nothing set") << QString() << QString() << QString();
    QTest::newRow("all set") << "ann@example.org"
                             << "Leeds"
                             << "Mornings only";
}

void ChatEngineTest::infoRequestIsAnswered() {
    QFETCH(QString, eMail);
    QFETCH(QString, from);
    QFETCH(QString, comment);
    // The first row leaves the settings unwritten, so it checks the defaults rather than stored
    // empty strings.
    if (!eMail.isEmpty()) {
        WriteSettingString(IDS_SECTION_GENERAL, IDS_EMAIL, eMail);
        WriteSettingString(IDS_SECTION_GENERAL, IDS_FROM, from);
        WriteSettingString(IDS_SECTION_GENERAL, IDS_COMMENT, comment);
    }
    CStation station(kStation);
    station.m_doc.SetVersionText(QStringLiteral("1.0 BETA 2, build 7"));
    station.m_doc.Announce();
    CRawPeer asker(QStringLiteral("127.0.0.3"), 0);
    asker.Send(station.m_doc.Chat().OwnAddress(), INFO_REQUEST, Handle("Ann"));
    QVERIFY(asker.WaitFor(INFO_REPLY));
    // The cast gives null if the reply was decoded into another kind of body.
    const auto* info = dynamic_cast<const CChatInfoBody*>(asker.First(INFO_REPLY)->m_body.get());
    QVERIFY(info != nullptr);
    QCOMPARE(info->GetVersion(), std::string("1.0 BETA 2, build 7"));
    QCOMPARE(QString::fromStdString(info->GetEMail()), eMail);
    QCOMPARE(QString::fromStdString(info->GetLocation()), from);
    QCOMPARE(QString::fromStdString(info->GetComment()), comment);
    QCOMPARE(asker.First(INFO_REPLY)->m_origin, station.m_doc.Chat().OwnAddress());
    // Asking for information is enough to become a member, without a HELLO.
    QTRY_VERIFY(station.HasMember(asker.Address()));
}

void ChatEngineTest::newerVersionIsReportedAndDropped() {
    CStation station(kStation);
    station.m_doc.Announce();
    QTRY_COMPARE(station.Members().size(), size_t(1));
    CRawPeer peer(QStringLiteral("127.0.0.3"), 0);
    // Destination first, then origin: the packet claims to come from the raw peer, so an answer
    // would reach it.
    CChatOutPacket hello(station.m_doc.Chat().OwnAddress(), peer.Address(), Handle("Ann"), HELLO,
                         false);
    // Encode fills m_datagram, which is copied below so that single bytes of a valid packet can be
    // changed.
    QVERIFY(Encode(hello));
    QByteArray bytes(reinterpret_cast<const char*>(hello.m_datagram.data()),
                     static_cast<qsizetype>(hello.m_datagram.size()));
    QByteArray newer = bytes;
    // The fourth byte carries the version, 1 in a valid packet, so everything but the version
    // stays valid.
    newer[3] = 2;
    QByteArray broken = bytes;
    broken[0] = 'x';
    // The broken packet goes first. Once the newer one is reported, the broken one has been taken
    // as well, and the single trace entry shows that it was passed over silently.
    peer.SendBytes(station.m_doc.Chat().OwnAddress(), broken);
    peer.SendBytes(station.m_doc.Chat().OwnAddress(), newer);
    QTRY_COMPARE(station.m_frame.m_trace,
                 QStringList{QStringLiteral("*** PROBLEM: Received Dialvane 95 packet which is "
                                            "newer than this version can handle.. please "
                                            "upgrade.")});
    // Neither packet made the sender a member; the one row is the station itself.
    QCOMPARE(station.Members().size(), size_t(1));
    QVERIFY(!peer.WaitFor(HELLO_REPLY, 3 * CChatEngine::kSenderPassMs));
}

void ChatEngineTest::stopChatSaysGoodbyeBeforeClosing() {
    CStation station(kStation);
    CRawPeer first(QStringLiteral("127.0.0.3"), 0);
    CRawPeer second(QStringLiteral("127.0.0.4"), 0);
    Join(station, first);
    Join(station, second);

    station.m_doc.StopChat();
    // Already on the wire when StopChat returns: the hang-up may follow at once.
    first.Collect();
    // Collect takes only what has already arrived. A retrying check would also accept a GOODBYE
    // sent after StopChat had returned.
    second.Collect();
    QCOMPARE(first.CountFrom(GOODBYE, station.m_doc.Chat().OwnAddress()), 1);
    QCOMPARE(second.CountFrom(GOODBYE, station.m_doc.Chat().OwnAddress()), 1);
    QCOMPARE(station.m_members.List()->count(), 0);
    QVERIFY(!station.m_doc.Chat().IsRunning());
    // Stopping is not disabling: the switch stays on, so a later announcement can start chat
    // again.
    QVERIFY(station.m_doc.Chat().IsEnabled());
    QVERIFY(station.m_doc.Chat().PeerAddresses().empty());
    QVERIFY(station.m_doc.Chat().SendQueue().IsEmpty());

    // The port is free again, and the station answers nobody.
    QUdpSocket rebind;
    // DontShareAddress makes the bind fail if the station still held its socket.
    QVERIFY(rebind.bind(QHostAddress(kStation), m_port, QAbstractSocket::DontShareAddress));
    rebind.close();
    first.Send(station.m_doc.Chat().OwnAddress(), HELLO, Handle("Peer"));
    QVERIFY(!first.WaitFor(HELLO_REPLY, 3 * CChatEngine::kSenderPassMs));
}

void ChatEngineTest::destructionKeepsTheEnableSwitch() {
    {
        CStation station(kStation);
        station.m_doc.Announce();
        // With chat running, the same command turns the switch off and stops the station.
        QVERIFY(station.m_members.OnCommand(ID_CHAT_ENABLE));
        QVERIFY(!station.m_doc.Chat().IsRunning());
    }
    // The default passed here is 1, so a 0 must have been stored, and the destructor must not have
    // written over it.
    QCOMPARE(GetSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_ENABLED, 1), 0);
    CStation next(kStation);
    QVERIFY(!next.m_doc.Chat().IsEnabled());
}

void ChatEngineTest::relaysIntroduceNewcomers_data() {
    QTest::addColumn<int>("super");
    QTest::newRow("relays") << 1;
    QTest::newRow("plain stations") << 0;
}

void ChatEngineTest::relaysIntroduceNewcomers() {
    QFETCH(int, super);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_SUPER, super);
    // Two stations that list each other.
    WritePeerList({QStringLiteral("127.0.0.2 127.0.0.3")});
    CStation r1(QStringLiteral("127.0.0.2"));
    CStation r2(QStringLiteral("127.0.0.3"));
    // Both stations read the same list, so each finds its own address in it as well as the
    // other's.
    r1.m_doc.Announce();
    r2.m_doc.Announce();
    QTRY_VERIFY(r1.HasMember(r2.m_doc.Chat().OwnAddress()) &&
                r2.HasMember(r1.m_doc.Chat().OwnAddress()));
    CRawPeer observer(QStringLiteral("127.0.0.4"), 0);
    Join(r1, observer);
    Join(r2, observer);

    CRawPeer newcomer(QStringLiteral("127.0.0.5"), 0);
    observer.m_received.clear();
    newcomer.Send(r1.m_doc.Chat().OwnAddress(), HELLO, Handle("New"));
    QTRY_VERIFY(r1.HasMember(newcomer.Address()));
    if (super == 0) {
        // Gives both stations time to pass the HELLO on, so that the missing member is not merely
        // a late one.
        QVERIFY(LetSendersPass({&r1.m_doc, &r2.m_doc}, 5));
        QVERIFY(!r2.HasMember(newcomer.Address()));
        newcomer.Collect();
        // A passed-on HELLO keeps the newcomer's origin, so the second station would have answered
        // the newcomer itself.
        QCOMPARE(newcomer.CountFrom(HELLO_REPLY, r2.m_doc.Chat().OwnAddress()), 0);
        return;
    }
    // The second relay meets the newcomer and answers it directly.
    QTRY_VERIFY(r2.HasMember(newcomer.Address()));
    QTRY_VERIFY(
        (newcomer.Collect(), newcomer.CountFrom(HELLO_REPLY, r2.m_doc.Chat().OwnAddress()) > 0));
    // Each relay introduces the newcomer to the observer once, then the HELLO stops.
    QTRY_COMPARE((observer.Collect(), observer.CountFrom(HELLO, newcomer.Address())), 2);
    // The two copies are one from each relay. The second relay also offers the HELLO back to the
    // first, which knows the newcomer by then and lets it end there; an endless exchange would
    // show up in these passes.
    QVERIFY(LetSendersPass({&r1.m_doc, &r2.m_doc}, 5));
    observer.Collect();
    QCOMPARE(observer.CountFrom(HELLO, newcomer.Address()), 2);
    QVERIFY(r1.m_doc.Chat().SendQueue().IsEmpty() && r2.m_doc.Chat().SendQueue().IsEmpty());
}

void ChatEngineTest::StartWithPeers(CStation& station, const QStringList& peers) {
    // All stations of a test share one list file and read it in Announce, so it is rewritten just
    // before each start. Stations started earlier keep the peers they have read.
    WritePeerList(peers);
    station.m_doc.Announce();
    QVERIFY(station.m_doc.Chat().IsRunning());
}

void ChatEngineTest::relayPassesOnHellosStraightFromTheirOrigin() {
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_SUPER, 1);
    CRawPeer listed(QStringLiteral("127.0.0.3"), m_port);
    CRawPeer member(QStringLiteral("127.0.0.4"), 0);
    CStation relay(kStation);
    StartWithPeers(relay, {QStringLiteral("127.0.0.3")});
    Join(relay, member);
    // The listed station answers the announcement: met through its HELLO_REPLY, not a HELLO.
    QVERIFY(listed.WaitFor(HELLO));
    listed.Send(relay.m_doc.Chat().OwnAddress(), HELLO_REPLY, Handle("Listed"));
    QTRY_VERIFY(relay.HasMember(listed.Address()));
    // Lets packets left over from the greetings go out before the counters are cleared, so that
    // the counts below start from nothing.
    QVERIFY(LetSendersPass({&relay.m_doc}, 2));
    listed.Collect();
    member.Collect();
    listed.m_received.clear();
    member.m_received.clear();

    // Its later HELLO reaches the relay's other member, and the member's reaches it.
    listed.Send(relay.m_doc.Chat().OwnAddress(), HELLO, Handle("Listed"));
    QTRY_COMPARE((member.Collect(), member.CountFrom(HELLO, listed.Address())), 1);
    // Both senders are members already. A HELLO that comes straight from its origin is passed on
    // even so, and the other member sees it exactly once.
    member.Send(relay.m_doc.Chat().OwnAddress(), HELLO, Handle("Peer"));
    QTRY_COMPARE((listed.Collect(), listed.CountFrom(HELLO, member.Address())), 1);
}

void ChatEngineTest::chainOfRelaysIntroducesNewcomer() {
    // Built without relaying, so that each station knows only its neighbours.
    CStation first(QStringLiteral("127.0.0.2"));
    CStation middle(QStringLiteral("127.0.0.3"));
    CStation last(QStringLiteral("127.0.0.4"));
    // The links run from first to middle and from middle to last. A greeted station also lists the
    // one that greeted it, so each link works both ways.
    StartWithPeers(first, {QStringLiteral("127.0.0.3")});
    StartWithPeers(middle, {QStringLiteral("127.0.0.4")});
    StartWithPeers(last, {});
    QTRY_VERIFY(first.HasMember(middle.m_doc.Chat().OwnAddress()) &&
                middle.HasMember(first.m_doc.Chat().OwnAddress()) &&
                middle.HasMember(last.m_doc.Chat().OwnAddress()) &&
                last.HasMember(middle.m_doc.Chat().OwnAddress()));
    CRawPeer far(QStringLiteral("127.0.0.5"), 0);
    Join(last, far);
    // Shows that the chain is still apart: the first station has not heard of the last one, nor of
    // the peer behind it.
    QVERIFY(!first.HasMember(last.m_doc.Chat().OwnAddress()) && !first.HasMember(far.Address()));

    // The stations are running already, so the relay switch has to take effect without a restart.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_SUPER, 1);
    far.m_received.clear();
    CRawPeer newcomer(QStringLiteral("127.0.0.6"), 0);
    newcomer.Send(first.m_doc.Chat().OwnAddress(), HELLO, Handle("New"));
    // Passed on from relay to relay while the newcomer is new to each.
    QTRY_COMPARE((far.Collect(), far.CountFrom(HELLO, newcomer.Address())), 1);
    // The HELLO has travelled first, middle, last, and each relay on the way has listed its
    // origin.
    QTRY_VERIFY(middle.HasMember(newcomer.Address()) && last.HasMember(newcomer.Address()));
    QTRY_VERIFY(
        (newcomer.Collect(), newcomer.CountFrom(HELLO_REPLY, last.m_doc.Chat().OwnAddress()) > 0));
    // And then no further.
    QTRY_VERIFY(first.m_doc.Chat().SendQueue().IsEmpty() &&
                middle.m_doc.Chat().SendQueue().IsEmpty() &&
                last.m_doc.Chat().SendQueue().IsEmpty());
    // The queues may look empty while a copy is still between two stations, so a few more passes
    // must go by before the count is final.
    QVERIFY(LetSendersPass({&first.m_doc, &middle.m_doc, &last.m_doc}, 3));
    far.Collect();
    QCOMPARE(far.CountFrom(HELLO, newcomer.Address()), 1);
}

void ChatEngineTest::memberListIsCappedUnderSpoofedOrigins() {
    CStation station(kStation);
    station.m_doc.Announce();
    QTRY_VERIFY(station.HasMember(station.m_doc.Chat().OwnAddress()));
    CRawPeer spoofer(QStringLiteral("127.0.0.3"), 0);
    // One hundred origins more than the list can hold, so the limit is reached well before the
    // end.
    const int origins = CRasChatListView::kMaxMembers + 100;
    constexpr int kBatch = 100;
    // Sent in batches, each awaited before the next, because one burst of all origins would
    // overrun the receiving socket.
    for (int start = 0; start < origins; start += kBatch) {
        const int end = std::min(origins, start + kBatch);
        // The extra one is the station's own row: after the first batch 100 origins make 101 rows.
        // Near the end the limit takes over.
        const int expected = std::min(CRasChatListView::kMaxMembers, end + 1);
        // The socket's buffer may drop part of a batch; sent again, listed ones are ignored.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (int i = start; i < end; ++i) {
                    // Each number yields an origin address of its own with the same port. The
                    // member list tells stations apart by address, so each would be a new row.
                    spoofer.Send(station.m_doc.Chat().OwnAddress(), HELLO, Handle("Spoof"),
                                 CSockAddrIn::FromIPv4(0x7F010000u + uint32_t(i), 5678));
                }
                // A round that falls short for two seconds returns false, and the outer wait sends
                // the whole batch again.
                return RunUntil([&] { return station.m_members.List()->count() >= expected; },
                                2000);
            },
            30000));
    }
    QCOMPARE(station.m_members.List()->count(), CRasChatListView::kMaxMembers);
    // The full list is reported once, not once for each origin turned away.
    QTRY_COMPARE(station.m_frame.m_trace.filter(QStringLiteral("member list is full")).size(), 1);
    // The window still answers its members.
    CRawPeer peer(QStringLiteral("127.0.0.4"), 0);
    spoofer.Send(station.m_doc.Chat().OwnAddress(), HELLO, Handle("Spoof"),
                 CSockAddrIn::FromIPv4(0x7F010000u, 5678));
    peer.Send(station.m_doc.Chat().OwnAddress(), INFO_REQUEST, Handle("Peer"));
    // Datagrams of the last batches may still be queued ahead of this request, and a waiting peer
    // reads them slowly, hence the longer limit.
    QVERIFY(peer.WaitFor(INFO_REPLY, 10000));
    // The answer does not depend on membership: the full list keeps the peer out, yet it gets its
    // reply.
    QVERIFY(!station.HasMember(peer.Address()));
}

void ChatEngineTest::groupOriginsAreNeitherAnsweredNorListed_data() {
    QTest::addColumn<uint>("origin");
    // The first octets are 0, 224, 239, 240 and 255, so the rows cover both ends of the multicast
    // range and the blocks beside it that no single host can own.
    QTest::newRow("this network") << 0x00000005u;
    QTest::newRow("all hosts") << 0xE0000001u;
    QTest::newRow("organisation group") << 0xEF010203u;
    QTest::newRow("reserved") << 0xF0000001u;
    QTest::newRow("limited broadcast") << 0xFFFFFFFFu;
}

void ChatEngineTest::groupOriginsAreNeitherAnsweredNorListed() {
    QFETCH(uint, origin);
    CStation station(kStation);
    station.m_doc.Announce();
    QTRY_VERIFY(station.HasMember(station.m_doc.Chat().OwnAddress()));
    const CSockAddrIn group = CSockAddrIn::FromIPv4(origin, 5678);
    CRawPeer spoofer(QStringLiteral("127.0.0.3"), 0);
    // Only the origin inside the packet is changed; the datagram itself leaves from the spoofer's
    // normal loopback address.
    spoofer.Send(station.m_doc.Chat().OwnAddress(), HELLO, Handle("Spoof"), group);
    // Datagrams are taken in order: once the genuine one is answered, the spoofed one was seen.
    CRawPeer peer(QStringLiteral("127.0.0.4"), 0);
    peer.Send(station.m_doc.Chat().OwnAddress(), HELLO, Handle("Peer"));
    QVERIFY(peer.WaitFor(HELLO_REPLY, 10000));
    QVERIFY(station.HasMember(peer.Address()));
    QVERIFY(!station.HasMember(group));
    // The station itself and the genuine peer, and nothing for the group origin.
    QCOMPARE(station.m_members.List()->count(), 2);
}

namespace {

// A resolver that holds each lookup until the test lets it go.
struct CHeldLookups {
    // Guards the two counters and the flag, which are shared by the lookup threads and the test.
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int returned = 0;
    bool released = false;

    // The returned function owns a share of this object, so a lookup that ends after the test
    // still finds its mutex and counters. That is why the caller passes its own shared pointer as
    // self.
    PeerLookupFunction Function(std::shared_ptr<CHeldLookups> self, uint32_t address) {
        return [self, address](const std::string&, uint32_t& found) {
            std::unique_lock<std::mutex> hold(self->mutex);
            ++self->entered;
            self->changed.notify_all();
            // Waiting gives up the mutex, so the test can read the counters and call Release
            // meanwhile. The 30 seconds keep the thread from hanging for good when a test fails
            // before it releases the lookup.
            self->changed.wait_for(hold, std::chrono::seconds(30), [&] { return self->released; });
            // Counted with the lock held again and just before the result is handed over, so a
            // count of 1 means that the chat code is about to get its answer.
            ++self->returned;
            found = address;
            return true;
        };
    }
    int Entered() {
        const std::lock_guard<std::mutex> hold(mutex);
        return entered;
    }
    int Returned() {
        const std::lock_guard<std::mutex> hold(mutex);
        return returned;
    }
    void Release() {
        const std::lock_guard<std::mutex> hold(mutex);
        // The flag stays set, so lookups that start later pass through without waiting.
        released = true;
        changed.notify_all();
    }
};

} // namespace

void ChatEngineTest::hostNamePeersAreLookedUp() {
    CRawPeer near(QStringLiteral("127.0.0.3"), m_port);
    CStation station(kStation);
    // Shared with the lookup threads, which may finish after the test.
    struct CAsked {
        std::mutex mutex;
        QStringList names;
    };
    // Held through a shared pointer by the lookup function too, not by reference to this test's
    // stack.
    auto asked = std::make_shared<CAsked>();
    station.m_doc.Chat().SetPeerLookup([asked](const std::string& host, uint32_t& address) {
        const std::lock_guard<std::mutex> hold(asked->mutex);
        asked->names << QString::fromStdString(host);
        // The address is filled in for the unknown name as well; only the return value says
        // whether it may be used.
        address = 0x7F000003;
        return host == "near.example";
    });
    auto names = [asked] {
        const std::lock_guard<std::mutex> hold(asked->mutex);
        QStringList sorted = asked->names;
        // The lookups run on threads of their own and may record their names in either order.
        sorted.sort();
        return sorted;
    };
    // The name nobody knows neither stops nor delays the others.
    StartWithPeers(station, {QStringLiteral("gone.example near.example 127.0.0.3")});
    // One HELLO for near.example and one for the plain address. A third would mean that the failed
    // lookup was used after all.
    QTRY_COMPARE((near.Collect(), near.CountFrom(HELLO, station.m_doc.Chat().OwnAddress())), 2);
    // The plain address is missing from the list, as it needs no lookup.
    QTRY_COMPARE(names(), (QStringList{"gone.example", "near.example"}));
}

void ChatEngineTest::stopChatDoesNotWaitForAHostLookup() {
    CRawPeer slow(QStringLiteral("127.0.0.3"), m_port);
    CRawPeer member(QStringLiteral("127.0.0.4"), 0);
    auto held = std::make_shared<CHeldLookups>();
    CStation station(kStation);
    // Set before the start, since the announcement begins the lookups.
    station.m_doc.Chat().SetPeerLookup(held->Function(held, 0x7F000003));
    StartWithPeers(station, {QStringLiteral("slow.example")});
    Join(station, member);
    // Makes sure that the lookup is already hanging when StopChat is called; otherwise the stop
    // could come before it began.
    QTRY_COMPARE(held->Entered(), 1);

    station.m_doc.StopChat();
    // Returned with the lookup still hanging, and the GOODBYE has left all the same.
    QCOMPARE(held->Returned(), 0);
    member.Collect();
    QCOMPARE(member.CountFrom(GOODBYE, station.m_doc.Chat().OwnAddress()), 1);

    // The lookup that ends after the stop sends nothing.
    held->Release();
    // Only now does the lookup deliver a valid address, so the silence below is owed to the stop
    // and not to a failed lookup.
    QTRY_COMPARE(held->Returned(), 1);
    QVERIFY(!slow.WaitFor(HELLO, 3 * CChatEngine::kSenderPassMs));
}

void ChatEngineTest::pollOfAStoppedRunCountsNoMiss() {
    CStation station(kStation);
    CRawPeer peer(QStringLiteral("127.0.0.3"), 0);
    Join(station, peer);
    station.m_doc.StopChat();
    // What the sender thread leaves when it files a poll it was sending while StopChat drained
    // the queues.
    QueuePacket(station.m_doc.Chat().RepliesAwaited(),
                std::make_unique<CChatOutPacket>(peer.Address(), station.m_doc.Chat().OwnAddress(),
                                                 Handle("Zed"), HELLO, true));

    // The station no longer runs, so this Join announces it again and starts a second run with the
    // old poll still in the list.
    Join(station, peer);
    // The new run has thrown the old poll away. It has made none of its own either, as the member
    // list was empty when it announced itself.
    QCOMPARE(station.m_doc.Chat().RepliesAwaited().GetCount(), 0);
    // Had the old poll survived, it would be due now, and the nudge below would charge it to the
    // peer that has just joined again.
    m_clock->advance(CChatEngine::kPollTimeoutSeconds);
    QVERIFY(LetSendersPass({&station.m_doc}, 3));
    station.m_doc.NudgeChat();
    QVERIFY(station.HasMember(peer.Address()));
    for (int i = 0; i < station.m_members.List()->count(); ++i) {
        QCOMPARE(station.m_members.MemberRecord(i)->m_missCount, 0);
    }
}

void ChatEngineTest::receivedTextsAreShownWhole() {
    CStation station(kStation);
    station.m_doc.Announce();
    CRawPeer peer(QStringLiteral("127.0.0.3"), 0);
    // L = 3535: far more than anybody can type here, well inside what a receiver takes.
    const QByteArray text = QByteArray(3500, 'm') + "\r\n";
    // The body is the handle and the text, each ended by a zero byte. Both the explicit length of
    // 4 and the added character are needed to get those zeros into the array.
    peer.SendBytes(station.m_doc.Chat().OwnAddress(),
                   RawDatagram(MESSAGE, peer.Address(), QByteArray("Ann\0", 4) + text + '\0'));
    QTRY_VERIFY(station.m_room.DisplayedText().endsWith(QString::fromLatin1("Ann=> " + text)));

    // An INFO_REPLY that ends at its fourth string still fills the open dialog.
    CChatInfoDlg& dialog = *station.m_members.InfoDialog();
    // The dialog is opened before the reply is sent, so that the reply has a window to fill.
    dialog.show();
    peer.SendBytes(
        station.m_doc.Chat().OwnAddress(),
        RawDatagram(INFO_REPLY, peer.Address(), QByteArray("v1\0me@here\0Leeds\0hi\0", 20)));
    // The strings arrive in the order version, e-mail, location, comment. One packet brings them
    // all, so only the first check has to wait.
    QTRY_COMPARE(dialog.Fields().location, QStringLiteral("Leeds"));
    QCOMPARE(dialog.Fields().version, QStringLiteral("v1"));
    QCOMPARE(dialog.Fields().eMail, QStringLiteral("me@here"));
    QCOMPARE(dialog.Fields().comment, QStringLiteral("hi"));
    dialog.hide();
}
