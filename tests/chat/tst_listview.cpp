/*
 * Checks the member list's title counts and the layout shared by the three chat panes, where a
 * header sits above a body that takes the remaining height.
 */
#include "chat/CChatEdit.h"
#include "chat/CChatRoomView.h"
#include "chat/CPaneHeader.h"
#include "chat/CRasChatEntryView.h"
#include "chat/CRasChatListView.h"
#include "tst_chat.h"

#include <QListWidget>
#include <QTest>

void ListViewTest::headerCountsMembers() {
    TestPlatform platform;
    CDialvaneDoc doc;
    CRasChatListView view(&doc);
    QCOMPARE(view.Header()->Title(), QStringLiteral("Chat members [0/0]"));
    view.List()->addItem(QStringLiteral("Bob, 12:00"));
    view.List()->addItem(QStringLiteral("Ann, 12:01"));
    QCOMPARE(view.Header()->Title(), QStringLiteral("Chat members [2/2]"));
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete view.List()->takeItem(0);
    // The most members seen stays.
    QCOMPARE(view.Header()->Title(), QStringLiteral("Chat members [1/2]"));
    // The list sorts its items, so row 0 was Ann although Bob was added first.
    QCOMPARE(view.List()->item(0)->text(), QStringLiteral("Bob, 12:00"));
    QCOMPARE(view.focusProxy(), view.List());
}

void ListViewTest::headersAreOneLetterHighPlusFive() {
    TestPlatform platform;
    CDialvaneDoc doc;
    CChatRoomView room(&doc);
    CRasChatEntryView input(&doc);
    CRasChatListView members(&doc);
    const std::initializer_list<std::pair<QWidget*, QWidget*>> panes{
        {&room, room.Edit()}, {&input, input.Edit()}, {&members, members.List()}};
    for (auto [pane, body] : panes) {
        pane->resize(240, 180);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane));
        CPaneHeader* header = pane->findChild<CPaneHeader*>();
        // With a text height of 15, say, the header is 20 high and the body runs from 20 for 160
        // pixels.
        const int expected = header->fontMetrics().size(Qt::TextSingleLine, "T").height() + 5;
        QCOMPARE(header->geometry(), QRect(0, 0, 240, expected));
        QCOMPARE(body->geometry(), QRect(0, expected, 240, 180 - expected));
        // Hidden again so that the next pane is measured on its own.
        pane->hide();
    }
    QCOMPARE(room.Header()->Title(), QStringLiteral("Chat discussion"));
    QCOMPARE(input.Header()->Title(), QStringLiteral("Chat input"));
}
