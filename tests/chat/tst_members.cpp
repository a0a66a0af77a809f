/*
 * Tests the chat member list inside a whole station: who is admitted, how members are counted,
 * polled, told of newcomers and dismissed, and how the hail, info and menu commands behave. A
 * typical case builds HELLO packets, offers them to AddMember, triggers an action and then drains
 * the chat's send queue to inspect the outgoing packets. The platform and the station are made
 * anew for each test function and data row, so settings, sounds, traces and queues do not carry
 * over. Members are told apart by IP address, not by port or handle.
 */
#include "ChatStation.h"
#include "chat/CChatInfoDlg.h"
#include "chat/CPaneHeader.h"
#include "common/ChatCommands.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "peer/ChatQueue.h"
#include "tst_chat.h"

#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

const CSockAddrIn kOwn = Loopback(2, 5678);
const CSockAddrIn kAnn = Loopback(3, 5678);
const CSockAddrIn kBob = Loopback(4, 5678);
const CSockAddrIn kNew = Loopback(5, 5678);

// Makes a HELLO as if it came from origin. Callers keep the result in a variable because AddMember
// takes the pointer by reference: it empties it on success and leaves it filled on refusal.
std::unique_ptr<CChatInPacket> Hello(const char* handle, const CSockAddrIn& origin) {
    return std::make_unique<CChatInPacket>(std::vector<uint8_t>{}, HELLO, origin,
                                           std::make_unique<CChatTextBody>(handle));
}

// Empties the queue in sending order, ending when TakeHead returns null. A second call therefore
// shows just the packets queued since the first.
std::vector<std::unique_ptr<CChatOutPacket>> Sent(CThreadObList& queue) {
    std::vector<std::unique_ptr<CChatOutPacket>> packets;
    while (auto packet = TakeHead(queue)) {
        packets.push_back(std::move(packet));
    }
    return packets;
}

// The cast is unchecked: the packet must have a body, and that body must be a CChatTextBody.
std::string HandleOf(const CChatOutPacket& packet) {
    return static_cast<const CChatTextBody&>(*packet.m_body).GetHandle();
}

// Gives the texts in row order, which is the sorted order, not the order of joining.
QStringList Texts(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) {
        texts << list.item(i)->text();
    }
    return texts;
}

} // namespace

// Qt Test calls this before each test function and data row. The platform comes first because the
// settings and the station are set up on top of it; "Zed" is the handle expected later in the
// station's own packets.
void MemberListTest::init() {
    m_platform = std::make_unique<TestPlatform>();
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QStringLiteral("Zed"));
    m_station = std::make_unique<CStation>(QStringLiteral("127.0.0.2"));
    m_station->m_doc.Chat().SetOwnAddress(kOwn);
}

// Tears down in the opposite order to init, so the station is gone before the platform it ran on.
void MemberListTest::cleanup() {
    m_station.reset();
    m_platform.reset();
}

void MemberListTest::membersByAddress() {
    CRasChatListView& members = m_station->m_members;
    auto ann = Hello("Ann", kAnn);
    QVERIFY(members.AddMember(ann));
    // A null pointer shows that the list has taken over the packet as the member's record.
    QCOMPARE(ann, nullptr);
    // Another port behind the same address is the same member.
    auto annElsewhere = Hello("Ann two", Loopback(3, 6000));
    QVERIFY(!members.AddMember(annElsewhere));
    // A refused packet stays with the caller.
    QVERIFY(annElsewhere != nullptr);
    auto carl = Hello("Carl", Loopback(6, 5678));
    auto bob = Hello("bob", kBob);
    QVERIFY(members.AddMember(carl));
    QVERIFY(members.AddMember(bob));
    // Sorted as the platform's list box sorts: letter case does not count.
    QCOMPARE(Texts(*members.List()), (QStringList{"Ann, 12:00", "bob, 12:00", "Carl, 12:00"}));
    // MemberRecord goes by the sorted row: bob joined last but stands in row 1, and the record has
    // to follow its item.
    QCOMPARE(members.MemberRecord(1)->m_origin, kBob);
    QCOMPARE(members.MemberRecord(1)->m_missCount, 0);
    QVERIFY(!members.HasSelection());
}

void MemberListTest::headerCountsJoinsAndLeaves() {
    CRasChatListView& members = m_station->m_members;
    members.resize(200, 150);
    members.show();
    QVERIFY(QTest::qWaitForWindowExposed(&members));
    QCOMPARE(members.Header()->Title(), QStringLiteral("Chat members [0/0]"));
    for (const auto& [handle, origin] : {std::pair{"Ann", kAnn}, {"Bob", kBob}, {"New", kNew}}) {
        auto packet = Hello(handle, origin);
        QVERIFY(members.AddMember(packet));
    }
    // Puts an unanswered poll to Bob in the missed queue by hand. The body may be null, since the
    // member is found by address.
    QueuePacket(m_station->m_doc.Chat().MissedPolls(),
                std::make_unique<CChatOutPacket>(kBob, kBob, nullptr, HELLO, false));
    // With true, one missed poll is enough to drop Bob. The count falls to 2, while the peak of 3
    // stays in the title.
    members.ProcessMissed(true);
    QCOMPARE(Texts(*members.List()), (QStringList{"Ann, 12:00", "New, 12:00"}));
    QCOMPARE(members.Header()->Title(), QStringLiteral("Chat members [2/3]"));
}

void MemberListTest::newMemberSignal_data() {
    QTest::addColumn<int>("wavEnable");
    QTest::addColumn<int>("beep");
    QTest::addColumn<QString>("wav");
    QTest::addColumn<QStringList>("plays");
    QTest::addColumn<int>("beeps");
    // -1 stands for writing no settings, so this row tests what applies when they are absent.
    QTest::newRow("defaults: silent") << -1 << -1 << QString() << QStringList{} << 0;
    // No name is stored here, so "newuser.wav" is what the list falls back on.
    QTest::newRow("sound") << 1 << 0 << QString() << QStringList{"newuser.wav", "newuser.wav"} << 0;
    QTest::newRow("named sound and beep")
        << 1 << 1 << "knock.wav" << QStringList{"knock.wav", "knock.wav"} << 2;
    QTest::newRow("beep only") << 0 << 1 << QString() << QStringList{} << 2;
}

void MemberListTest::newMemberSignal() {
    QFETCH(int, wavEnable);
    QFETCH(int, beep);
    QFETCH(QString, wav);
    QFETCH(QStringList, plays);
    QFETCH(int, beeps);
    // Both settings depend on wavEnable alone; a row with -1 there leaves its beep value unused.
    if (wavEnable >= 0) {
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_NEW_USER_WAV_ENABLE, wavEnable);
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_NEW_USER_BEEP, beep);
    }
    if (!wav.isEmpty()) {
        WriteSettingString(IDS_SECTION_GENERAL, IDS_NEW_USER_WAV, wav);
    }
    auto ann = Hello("Ann", kAnn);
    auto bob = Hello("Bob", kBob);
    auto bobAgain = Hello("Bob", kBob);
    QVERIFY(m_station->m_members.AddMember(ann));
    QVERIFY(m_station->m_members.AddMember(bob));
    // The repeated Bob is refused and must make no signal. That is why the rows expect two sounds
    // or beeps for three calls.
    QVERIFY(!m_station->m_members.AddMember(bobAgain));
    QCOMPARE(m_platform->sound().plays(), plays);
    QCOMPARE(m_platform->sound().beeps(), beeps);
}

void MemberListTest::forwardHelloSkipsOriginAndSelf() {
    CRasChatListView& members = m_station->m_members;
    for (const auto& [handle, origin] :
         {std::pair{"Ann", kAnn}, {"Bob", kBob}, {"Zed", kOwn}, {"New", kNew}}) {
        auto packet = Hello(handle, origin);
        QVERIFY(members.AddMember(packet));
    }
    // Same IP address as the listed "New" but port 7000 instead of 5678, so skipping the origin
    // must ignore the port. Of the four members, New and the station itself drop out, which leaves
    // Ann and Bob.
    const auto hello = Hello("New", CSockAddrIn::FromIPv4(kNew.GetIPv4(), 7000));
    members.ForwardHello(m_station->m_doc.Chat().SendQueue(), *hello);
    const auto sent = Sent(m_station->m_doc.Chat().SendQueue());
    QCOMPARE(sent.size(), size_t(2));
    for (size_t i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent[i]->m_destination, i == 0 ? kAnn : kBob);
        QCOMPARE(sent[i]->m_type, uint16_t(HELLO));
        // Answers go to the newcomer, not to the relay.
        QCOMPARE(sent[i]->m_origin, hello->m_origin);
        // The handle is the newcomer's as well; a poll would carry the station's own, "Zed".
        QCOMPARE(HandleOf(*sent[i]), std::string("New"));
        QVERIFY(!sent[i]->IsTracked());
    }
}

void MemberListTest::memberListIsCapped() {
    CRasChatListView& members = m_station->m_members;
    const QString full = QStringLiteral("*** PROBLEM: Chat member list is full at %1 members; "
                                        "new stations are not listed")
                             .arg(CRasChatListView::kMaxMembers);
    auto origin = [](int i) { return CSockAddrIn::FromIPv4(0x7F010000u + uint32_t(i), 5678); };
    for (int i = 0; i < CRasChatListView::kMaxMembers + 10; ++i) {
        auto packet = Hello("Spoof", origin(i));
        // The shared handle "Spoof" is no obstacle, as the address decides. The last ten attempts
        // go over the cap and are refused.
        QCOMPARE(members.AddMember(packet), i < CRasChatListView::kMaxMembers);
    }
    QCOMPARE(members.List()->count(), CRasChatListView::kMaxMembers);
    // Ten refusals leave a single line, so a flood of HELLOs cannot fill the trace.
    QCOMPARE(m_station->m_frame.m_trace, QStringList{full});
    // Listed members are still found, each at once.
    auto again = Hello("Spoof", origin(7));
    // Refused as a known member, not for lack of room, so it adds no trace line; the final
    // comparison would show one.
    QVERIFY(!members.AddMember(again));

    // Room again after a member left; full once more, it says so once more.
    QueuePacket(m_station->m_doc.Chat().MissedPolls(),
                std::make_unique<CChatOutPacket>(origin(3), origin(3), nullptr, HELLO, false));
    // Dropping origin(3) frees exactly one place. Late takes it, and Later is then the first
    // refusal of a new full spell.
    members.ProcessMissed(true);
    auto late = Hello("Late", kAnn);
    QVERIFY(members.AddMember(late));
    auto later = Hello("Later", kBob);
    QVERIFY(!members.AddMember(later));
    QCOMPARE(m_station->m_frame.m_trace, (QStringList{full, full}));
}

void MemberListTest::pollsAreTracked() {
    for (const auto& [handle, origin] : {std::pair{"Ann", kAnn}, {"Bob", kBob}}) {
        auto packet = Hello(handle, origin);
        QVERIFY(m_station->m_members.AddMember(packet));
    }
    // Queues one HELLO per member in list order. Unlike a forwarded HELLO, a poll names this
    // station as origin and handle, so the answer comes back here.
    m_station->m_members.PollMembers(m_station->m_doc.Chat().SendQueue());
    const auto sent = Sent(m_station->m_doc.Chat().SendQueue());
    QCOMPARE(sent.size(), size_t(2));
    QCOMPARE(sent[0]->m_destination, kAnn);
    QCOMPARE(sent[1]->m_destination, kBob);
    for (const auto& poll : sent) {
        QCOMPARE(poll->m_type, uint16_t(HELLO));
        // The send time comes from the platform's clock, which the tests hold at a known value.
        QCOMPARE(poll->m_sendTime, FakeClock::kDefaultNow);
        QCOMPARE(poll->m_origin, kOwn);
        QCOMPARE(HandleOf(*poll), std::string("Zed"));
    }
}

void MemberListTest::itemsWithoutReadableRecords() {
    CRasChatListView& members = m_station->m_members;
    auto bob = Hello("Bob", kBob);
    QVERIFY(members.AddMember(bob));
    // Put there by someone else: one without any record, one naming no record of the list.
    members.List()->addItem(QStringLiteral("Aaron"));
    auto* stranger = new QListWidgetItem(QStringLiteral("Zoe"));
    // 42 is a value in the item's data that matches no record, unlike Aaron, who has no data at
    // all. The list owns the item once it is added.
    stranger->setData(Qt::UserRole, 42);
    members.List()->addItem(stranger);
    QCOMPARE(Texts(*members.List()), (QStringList{"Aaron", "Bob, 12:00", "Zoe"}));

    members.PollMembers(m_station->m_doc.Chat().SendQueue());
    // Polling carries on past the foreign items: Bob still gets his packet, and the two strangers
    // cause one error line between them.
    QCOMPARE(Sent(m_station->m_doc.Chat().SendQueue()).size(), size_t(1));
    QCOMPARE(m_station->m_room.DisplayMode(), CChatRoomView::MODE_CHAT);
    QCOMPARE(m_station->m_room.DisplayedText(),
             QStringLiteral("Error: @12:00:00=> Chat pointer NULL\r\n"));

    // Forwarding stops at the item without a record, before Bob.
    members.ForwardHello(m_station->m_doc.Chat().SendQueue(), *Hello("New", kNew));
    // Sorting puts Aaron in row 0, so forwarding ends before a packet is queued. PollMembers
    // differs here, as it goes on to Bob.
    QVERIFY(m_station->m_doc.Chat().SendQueue().IsEmpty());

    // An unreadable item ends the search: nobody new is taken.
    auto ann = Hello("Ann", kAnn);
    // Ann's address is not in the list, but the search cannot finish, so she is turned away as if
    // she were known.
    QVERIFY(!members.AddMember(ann));

    // Three outcomes in one call: Bob gets a goodbye and goes, Aaron goes without a packet, and
    // Zoe stays and accounts for the trace line. The result is still true.
    QVERIFY(members.LeaveAll(m_station->m_doc.Chat().SendQueue()));
    QCOMPARE(m_station->m_frame.m_trace,
             QStringList{QStringLiteral("*** PROBLEM: GetItemData error")});
    QCOMPARE(Texts(*members.List()), QStringList{"Zoe"});
    QCOMPARE(Sent(m_station->m_doc.Chat().SendQueue()).size(), size_t(1));
}

void MemberListTest::leaveAll() {
    CRasChatListView& members = m_station->m_members;
    // With nobody listed the result is false and nothing is queued, so a caller can tell that
    // there are no goodbyes to wait for.
    QVERIFY(!members.LeaveAll(m_station->m_doc.Chat().SendQueue()));
    QVERIFY(m_station->m_doc.Chat().SendQueue().IsEmpty());
    for (const auto& [handle, origin] : {std::pair{"Ann", kAnn}, {"Bob", kBob}}) {
        auto packet = Hello(handle, origin);
        QVERIFY(members.AddMember(packet));
    }
    QVERIFY(members.LeaveAll(m_station->m_doc.Chat().SendQueue()));
    QCOMPARE(members.List()->count(), 0);
    const auto sent = Sent(m_station->m_doc.Chat().SendQueue());
    QCOMPARE(sent.size(), size_t(2));
    // From the last item back to the first.
    QCOMPARE(sent[0]->m_destination, kBob);
    QCOMPARE(sent[1]->m_destination, kAnn);
    for (const auto& goodbye : sent) {
        QCOMPARE(goodbye->m_type, uint16_t(GOODBYE));
        QCOMPARE(goodbye->m_origin, kOwn);
    }
    // Gone for good: the same stations join afresh.
    auto ann = Hello("Ann", kAnn);
    // Acceptance proves that the old record is gone; a leftover one with the same address would
    // have led to a refusal.
    QVERIFY(members.AddMember(ann));
}

void MemberListTest::sendToAllAndHail() {
    CRasChatListView& members = m_station->m_members;
    for (const auto& [handle, origin] : {std::pair{"Ann", kAnn}, {"Bob", kBob}}) {
        auto packet = Hello(handle, origin);
        QVERIFY(members.AddMember(packet));
    }
    // One message is queued per member, with the station's handle and the text unchanged,
    // including its line break.
    m_station->m_doc.SendChatMessage(QStringLiteral("tea?\r\n"));
    const auto messages = Sent(m_station->m_doc.Chat().SendQueue());
    QCOMPARE(messages.size(), size_t(2));
    for (const auto& message : messages) {
        QCOMPARE(message->m_type, uint16_t(MESSAGE));
        // This cast is for MESSAGE packets; HandleOf expects the other body type and does not fit
        // here.
        const auto& body = static_cast<const CChatMessageBody&>(*message->m_body);
        QCOMPARE(body.GetHandle(), std::string("Zed"));
        QCOMPARE(body.GetText(), std::string("tea?\r\n"));
    }

    // Joining selects nobody, so there is no one to hail. The command still counts as handled, but
    // no packet is queued.
    QVERIFY(members.OnCommand(ID_CHAT_HAIL));
    QVERIFY(m_station->m_doc.Chat().SendQueue().IsEmpty());
    members.List()->setCurrentRow(1);
    QVERIFY(members.OnCommand(ID_CHAT_HAIL));
    const auto hails = Sent(m_station->m_doc.Chat().SendQueue());
    QCOMPARE(hails.size(), size_t(1));
    QCOMPARE(hails[0]->m_type, uint16_t(HAIL));
    QCOMPARE(hails[0]->m_destination, kBob);
    QCOMPARE(HandleOf(*hails[0]), std::string("Zed"));
}

void MemberListTest::infoRequest() {
    CRasChatListView& members = m_station->m_members;
    auto ann = Hello("Ann", kAnn);
    QVERIFY(members.AddMember(ann));
    // Without a selection the user gets a message box in place of a request, and the command again
    // counts as handled.
    QVERIFY(members.OnCommand(ID_CHAT_INFO));
    QCOMPARE(m_platform->dialogs().texts(),
             QStringList{QStringLiteral("Please select a chat user to get info on")});
    QVERIFY(m_station->m_doc.Chat().SendQueue().IsEmpty());

    const CChatInfoBody reply("1.0 BETA 2, build 7", "ann@example.org", "Leeds", "Hi");
    members.ShowInfoReply(reply); // nobody asked: dropped
    members.List()->setCurrentRow(0);
    CChatInfoFields shown;
    CChatInfoFields filled;
    // The info command runs the dialog's own event loop and returns after it closes. The timer
    // must be set beforehand: it fires inside that loop, plays the arriving reply and accepts the
    // dialog. Without it the test would hang. The captured locals outlive the call.
    QTimer::singleShot(0, [&] {
        shown = members.InfoDialog()->Fields();
        members.ShowInfoReply(reply);
        filled = members.InfoDialog()->Fields();
        members.InfoDialog()->accept();
    });
    QVERIFY(members.OnCommand(ID_CHAT_INFO));
    // Before the reply arrives, the dialog already shows the handle and address from Ann's record;
    // the other four fields are blank.
    QCOMPARE(shown, (CChatInfoFields{"Ann", "127.0.0.3", "", "", "", ""}));
    // The second and third texts of the reply stand in the opposite order in the fields, so a
    // mix-up between them would show here.
    QCOMPARE(filled, (CChatInfoFields{"Ann", "127.0.0.3", "1.0 BETA 2, build 7", "Leeds",
                                      "ann@example.org", "Hi"}));
    QCOMPARE(members.InfoDialog()->windowTitle(), QStringLiteral("Chat Info"));
    const auto sent = Sent(m_station->m_doc.Chat().SendQueue());
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0]->m_type, uint16_t(INFO_REQUEST));
    QCOMPARE(sent[0]->m_destination, kAnn);
    QCOMPARE(HandleOf(*sent[0]), std::string("Zed"));

    // Closed again: a late reply changes nothing.
    members.ShowInfoReply(CChatInfoBody("9", "x", "y", "z"));
    // The dialog object outlives its closing, so its last fields can still be read and compared.
    QCOMPARE(members.InfoDialog()->Fields(), filled);
}

// Refresh needs a running chat, Hail and Info need a selected member as well, and Ignore is
// disabled in all four rows.
void MemberListTest::menuStates_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QList<bool>>("enabled");
    // Enable, Properties, Refresh, Ignore, Hail, Info.
    QTest::newRow("idle") << false << false << QList<bool>{true, true, false, false, false, false};
    QTest::newRow("idle, selected")
        << false << true << QList<bool>{true, true, false, false, false, false};
    QTest::newRow("running") << true << false << QList<bool>{true, true, true, false, false, false};
    QTest::newRow("running, selected")
        << true << true << QList<bool>{true, true, true, false, true, true};
}

void MemberListTest::menuStates() {
    QFETCH(bool, running);
    QFETCH(bool, selected);
    QFETCH(QList<bool>, enabled);
    auto ann = Hello("Ann", kAnn);
    QVERIFY(m_station->m_members.AddMember(ann));
    if (selected) {
        m_station->m_members.List()->setCurrentRow(0);
    }
    m_station->m_doc.Chat().MarkRunning(running);
    // The actions take their states while the menu is being built, so the chat has to be marked as
    // running just for this call.
    const std::unique_ptr<QMenu> menu = m_station->m_members.CreateContextMenu();
    // Reset before the first comparison: a failed check leaves the function at once, and the
    // station would be torn down while still marked as running.
    m_station->m_doc.Chat().MarkRunning(false);
    QCOMPARE(menu->objectName(), QStringLiteral("CHATLIST"));
    const QList<QAction*> actions = menu->actions();
    QStringList texts;
    QList<bool> states;
    for (const QAction* action : actions) {
        texts << action->text();
        states << action->isEnabled();
    }
    QCOMPARE(texts, (QStringList{"Enable TCP/IP Chat", "&Properties...", "&Refresh", "&Ignore",
                                 "&Hail !", "&Info..."}));
    QCOMPARE(states, enabled);
    // The check mark follows the enabled setting, not the running state, so it is set in the idle
    // rows too.
    QVERIFY(actions[0]->isChecked());
    m_station->m_doc.Chat().SetEnabled(false);
    // A new menu is needed to see the change. The temporary lives until the end of the whole
    // expression, so its action is still valid when read.
    QVERIFY(!m_station->m_members.CreateContextMenu()->actions()[0]->isChecked());
}
