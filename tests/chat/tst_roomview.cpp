/*
 * Drives a CChatRoomView through its public calls and compares the text, caret, scroll bar, menu
 * and settings it leaves. The view shows one of two contents at a time, the dialing trace or the
 * discussion; ShowTrace() and ShowChat() put the shown one aside and bring back the other. The
 * tests switch to a content before appending to it. Settings are the shared state: some are read
 * when the view is built and written back when it is destroyed, so a test sets them before it
 * makes its Pane.
 */
#include "chat/CChatEdit.h"
#include "chat/CChatRoomView.h"
#include "common/ChatCommands.h"
#include "common/Commands.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "tst_chat.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace {
// The fake clock's default time, 12:00:00 UTC; the test runs with TZ=UTC0.
const QString kStamp = QStringLiteral("12:00:00 - ");
// Takes the place of the whole displayed content at a reset. It carries neither a time stamp nor a
// "=> " of its own.
const QString kReset = QStringLiteral("Buffer limit exceeded, reset...\r\n");

// The tests pass -1 as the fallback, a value they never store, so a setting that was not written
// can't be mistaken for a stored 0.
int Setting(int value, int fallback) {
    return GetSettingInt(IDS_SECTION_GENERAL, value, fallback);
}

void SetSetting(int value, int data) {
    WriteSettingInt(IDS_SECTION_GENERAL, value, data);
}

// A text of exactly length characters with "\r\n" breaks in it, never ending inside one.
QString Filler(int length) {
    QString text;
    while (text.size() < length) {
        text += QLatin1String("abcdefgh\r\n");
    }
    text.truncate(length);
    // A cut after 9, 19, 29... characters would leave a lone '\r' at the end. Overwriting it,
    // rather than dropping it, keeps the length exact: Filler(19) is "abcdefgh\r\nabcdefghx".
    if (text.endsWith(QLatin1Char('\r'))) {
        text.back() = QLatin1Char('x');
    }
    return text;
}

// Turns each action into its text, then " +" if enabled or " -" if disabled, then " checked" if
// checked. Comparing the whole list therefore also checks the number and order of the entries.
QStringList MenuStates(QMenu& menu) {
    QStringList states;
    for (const QAction* action : menu.actions()) {
        states << action->text() +
                      (action->isEnabled() ? QLatin1String(" +") : QLatin1String(" -")) +
                      (action->isChecked() ? QLatin1String(" checked") : QString());
    }
    return states;
}

// The view is given a pointer to doc, so doc is declared first: members are destroyed in reverse
// order and the view goes while doc still exists. Building a Pane reads settings and destroying it
// writes them.
struct Pane {
    CDialvaneDoc doc;
    std::unique_ptr<CChatRoomView> view = std::make_unique<CChatRoomView>(&doc);
};
} // namespace

// Qt Test calls init() and cleanup() around each test function and each row of its table, so every
// case gets a new TestPlatform. The panes are locals of the test functions and so are gone,
// settings written, before cleanup() drops the platform.
void RoomViewTest::init() {
    m_platform = std::make_unique<TestPlatform>();
}

void RoomViewTest::cleanup() {
    m_platform.reset();
}

// A trace line is stamp, text and "\r\n". An empty text gets no stamp, and a "\n" that already
// ends the text becomes that one line end instead of adding a second.
void RoomViewTest::traceLineFormat_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("text") << "Dialing Home" << kStamp + "Dialing Home\r\n";
    QTest::newRow("empty text: a bare line end") << ""
                                                 << "\r\n";
    QTest::newRow("problem line") << "*** Busy" << kStamp + "*** Busy\r\n";
    QTest::newRow("bare line feed at the end: one line end")
        << "*** PROBLEM: Can't open chat list file\n"
        << kStamp + "*** PROBLEM: Can't open chat list file\r\n";
}

void RoomViewTest::traceLineFormat() {
    QFETCH(QString, text);
    QFETCH(QString, line);
    Pane pane;
    // With a line already there, the comparison also shows that the new one is added after it and
    // leaves it unchanged.
    pane.view->AppendTrace(QStringLiteral("first"));
    pane.view->AppendTrace(text);
    QCOMPARE(pane.view->DisplayedText(), kStamp + "first\r\n" + line);
}

// A chat line is name, "=> " and text, with " @" and the time after the name if asked for. Unlike
// a trace line it gets no line end of its own, so "typed" leaves the line open, though a final
// "\n" is still stored as "\r\n". Empty text adds nothing, not even the name.
void RoomViewTest::chatLineFormat_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withTime");
    QTest::addColumn<QString>("line");
    QTest::newRow("message") << "Ann"
                             << "hi\r\n"
                             << false << "Ann=> hi\r\n";
    // The two blanks in the result have different sources: one belongs to the "=> " separator, the
    // other is the first character of the text.
    QTest::newRow("hail") << "Bob"
                          << " [You are being hailed!]\r\n"
                          << false << "Bob=>  [You are being hailed!]\r\n";
    QTest::newRow("with time") << "Error:"
                               << "Chat pointer NULL\r\n"
                               << true << "Error: @12:00:00=> Chat pointer NULL\r\n";
    QTest::newRow("bare line feed at the end: one line end") << "Ann"
                                                             << "hi\n"
                                                             << false << "Ann=> hi\r\n";
    QTest::newRow("no line end added") << "Cy"
                                       << "typed" << false << "Cy=> typed";
    QTest::newRow("empty text adds nothing") << "Dee"
                                             << "" << true << "";
}

void RoomViewTest::chatLineFormat() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, withTime);
    QFETCH(QString, line);
    Pane pane;
    pane.view->ShowChat();
    pane.view->AppendChat(QStringLiteral("Zed"), QStringLiteral("one\r\n"), false);
    pane.view->AppendChat(name, text, withTime);
    QCOMPARE(pane.view->DisplayedText(), "Zed=> one\r\n" + line);
}

void RoomViewTest::contentsTakeTurns() {
    Pane pane;
    CChatRoomView& view = *pane.view;
    QCOMPARE(view.DisplayMode(), CChatRoomView::MODE_TRACE);
    view.AppendTrace(QStringLiteral("Dialing"));
    view.ShowChat();
    QCOMPARE(view.DisplayMode(), CChatRoomView::MODE_CHAT);
    QCOMPARE(view.DisplayedText(), QString());
    view.AppendChat(QStringLiteral("Ann"), QStringLiteral("hi\r\n"), false);

    // A trace line arrives while the discussion is shown.
    view.ShowTrace();
    view.AppendTrace(QStringLiteral("Connected"));
    QCOMPARE(view.DisplayedText(), kStamp + "Dialing\r\n" + kStamp + "Connected\r\n");
    QCOMPARE(view.StoredDiscussion(), QStringLiteral("Ann=> hi\r\n"));

    // A chat line switches back to the discussion as it was.
    view.ShowChat();
    view.AppendChat(QStringLiteral("Bob"), QStringLiteral("yo\r\n"), false);
    QCOMPARE(view.DisplayedText(), QStringLiteral("Ann=> hi\r\nBob=> yo\r\n"));
    // characterCount() includes the separator that ends the last block, so the last caret position
    // is one less. Here two lines of 8 characters, each with one break, and an empty last block
    // make 19, and the caret stands at 18.
    QCOMPARE(view.Edit()->textCursor().position(), view.Edit()->document()->characterCount() - 1);

    // Showing what is already shown changes nothing.
    view.ShowChat();
    QCOMPARE(view.DisplayedText(), QStringLiteral("Ann=> hi\r\nBob=> yo\r\n"));
    QCOMPARE(view.StoredTrace(), kStamp + "Dialing\r\n" + kStamp + "Connected\r\n");
}

// Switching and recording are separate: with the trace disabled ShowTrace() still changes the mode
// and puts the discussion aside, but AppendTrace() drops its text. The setting is written before
// the Pane because the view takes it over when it is built.
void RoomViewTest::disabledTraceStillSwitches() {
    SetSetting(IDS_ENABLE_DIALING_TRACE, 0);
    Pane pane;
    CChatRoomView& view = *pane.view;
    view.ShowChat();
    view.AppendChat(QStringLiteral("Ann"), QStringLiteral("hi\r\n"), false);

    view.ShowTrace();
    view.AppendTrace(QStringLiteral("lost"));
    QCOMPARE(view.DisplayMode(), CChatRoomView::MODE_TRACE);
    QCOMPARE(view.DisplayedText(), QString());
    QCOMPARE(view.StoredDiscussion(), QStringLiteral("Ann=> hi\r\n"));

    // Nothing was kept for later: enabling shows only new lines.
    QVERIFY(view.OnCommand(ID_WORK_ENABLE_TRACE));
    view.AppendTrace(QStringLiteral("kept"));
    QCOMPARE(view.DisplayedText(), kStamp + "kept\r\n");
}

// The length is that of the content before the last line is appended, with "\r\n" counted as two
// characters.
void RoomViewTest::bufferLimit_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("reset");
    QTest::newRow("trace, exactly 28000 kept") << 0 << 28000 << false;
    QTest::newRow("trace, 28001 reset") << 0 << 28001 << true;
    QTest::newRow("discussion, exactly 28000 kept") << 1 << 28000 << false;
    QTest::newRow("discussion, 28001 reset") << 1 << 28001 << true;
}

// Fills one content to an exact length, then appends a short line. The view compares the length it
// already holds with the limit, without the new line: 28000 plus a trace line of 17 is kept at
// 28017, while 28001 is replaced by kReset and the new line.
void RoomViewTest::bufferLimit() {
    QFETCH(int, mode);
    QFETCH(int, length);
    QFETCH(bool, reset);
    Pane pane;
    CChatRoomView& view = *pane.view;
    QString filled;
    QString next;
    QString other;
    if (mode == CChatRoomView::MODE_TRACE) {
        view.ShowChat();
        view.AppendChat(QStringLiteral("Ann"), QStringLiteral("hi\r\n"), false);
        other = view.DisplayedText();
        view.ShowTrace();
        // The stamp is 11 characters and the line end 2, so for 28000 the filler is 27987 long and
        // the finished line fills the buffer exactly.
        view.AppendTrace(Filler(length - kStamp.size() - 2));
        view.AppendTrace(QStringLiteral("next"));
        next = kStamp + "next\r\n";
    } else {
        view.AppendTrace(QStringLiteral("dialing"));
        other = view.DisplayedText();
        view.ShowChat();
        // An empty name still leaves "=> " in front, which takes 3 characters. No line end is
        // added to chat text, so nothing else has to be subtracted: 27997 of filler make 28000.
        view.AppendChat(QString(), Filler(length - 3), false);
        view.AppendChat(QString(), QStringLiteral("Z\r\n"), false);
        next = QStringLiteral("=> Z\r\n");
    }
    const QString shown = view.DisplayedText();
    if (reset) {
        QCOMPARE(shown, kReset + next);
    } else {
        // An exact size shows that nothing was cut from the front to make room for the new line.
        QCOMPARE(shown.size(), length + next.size());
        QVERIFY(shown.endsWith(next));
    }
    // The limit applies to each content by itself: the one set aside keeps its text even when the
    // shown one is reset.
    QCOMPARE(mode == CChatRoomView::MODE_TRACE ? view.StoredDiscussion() : view.StoredTrace(),
             other);
}

void RoomViewTest::clearEmptiesOnlyTheDisplayedContent() {
    Pane pane;
    CChatRoomView& view = *pane.view;
    view.AppendTrace(QStringLiteral("Dialing"));
    view.ShowChat();
    view.AppendChat(QStringLiteral("Ann"), QStringLiteral("hi\r\n"), false);

    QVERIFY(view.OnCommand(ID_WORK_CLEAR));
    QCOMPARE(view.DisplayedText(), QString());
    view.ShowTrace();
    QCOMPARE(view.DisplayedText(), kStamp + "Dialing\r\n");
    view.ShowChat();
    QCOMPARE(view.DisplayedText(), QString());

    // The trace, cleared while shown, stays empty after a round trip.
    view.ShowTrace();
    // Clearing must also hold for the copy that is set aside, or switching away and back would
    // bring the old lines up again.
    view.ClearPane();
    view.ShowChat();
    view.ShowTrace();
    QCOMPARE(view.DisplayedText(), QString());
}

// The extra "\r\n" is stored as part of the line being added. Line A, appended before the setting
// changed, therefore stays without one.
void RoomViewTest::chatSpaceAddsEmptyLine() {
    Pane pane;
    CChatRoomView& view = *pane.view;
    view.ShowChat();
    view.AppendChat(QStringLiteral("A"), QStringLiteral("1\r\n"), false);
    // Read when a line is added, so a change takes effect at once.
    SetSetting(IDS_CHAT_SPACE, 1);
    view.AppendChat(QStringLiteral("B"), QStringLiteral("2\r\n"), false);
    view.AppendChat(QStringLiteral("C"), QStringLiteral("3\r\n"), false);
    QCOMPARE(view.DisplayedText(), QStringLiteral("A=> 1\r\nB=> 2\r\n\r\nC=> 3\r\n\r\n"));
}

void RoomViewTest::lockWhenScrolledBack_data() {
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("caretAtEnd");
    QTest::addColumn<bool>("follows");
    QTest::newRow("locked, scrolled back: keeps the place") << true << false << false;
    QTest::newRow("locked, at the end: follows") << true << true << true;
    QTest::newRow("unlocked, scrolled back: follows") << false << false << true;
}

// The caret decides whether the user has scrolled back. With the lock on and the caret away from
// the end, a new line must move neither caret nor view to the end; in the other two cases both go
// there.
void RoomViewTest::lockWhenScrolledBack() {
    QFETCH(bool, lock);
    QFETCH(bool, caretAtEnd);
    QFETCH(bool, follows);
    SetSetting(IDS_LOCK_SCROLL_VIEW, lock ? 1 : 0);
    Pane pane;
    CChatRoomView& view = *pane.view;
    view.resize(300, 200);
    view.show();
    view.ShowChat();
    // 200 lines are far more than a pane 200 pixels high can show, so there is something to
    // scroll.
    for (int i = 0; i < 200; ++i) {
        view.AppendChat(QStringLiteral("Ann"), QStringLiteral("line %1\r\n").arg(i), false);
    }
    CChatEdit* edit = view.Edit();
    if (!caretAtEnd) {
        QTextCursor caret(edit->document()->findBlockByNumber(20));
        // Column 3 is chosen so that the caret's return to the start of its line can be seen in
        // the result.
        caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
        edit->setTextCursor(caret);
        edit->ensureCursorVisible();
    }

    view.AppendChat(QStringLiteral("Bob"), QStringLiteral("new\r\n"), false);
    // Lets pending layout and scroll events run before the scroll bar is read.
    QCoreApplication::processEvents();

    QVERIFY(view.DisplayedText().endsWith(QLatin1String("Ann=> line 199\r\nBob=> new\r\n")));
    const QScrollBar* bar = edit->verticalScrollBar();
    // If everything fitted, value and maximum would both be 0 and the check for following would
    // pass without proving anything.
    QVERIFY(bar->maximum() > 0);
    if (follows) {
        QCOMPARE(edit->textCursor().position(), edit->document()->characterCount() - 1);
        QCOMPARE(bar->value(), bar->maximum());
    } else {
        QCOMPARE(edit->textCursor().blockNumber(), 20);
        // The line is kept but not the column: the caret was at 3 and is put back at 0.
        QCOMPARE(edit->textCursor().positionInBlock(), 0);
        QVERIFY(bar->value() < bar->maximum());
    }
}

// The lock covers only the discussion. With the lock on and the caret back in block 10, a new
// trace line still moves caret and view to the end.
void RoomViewTest::traceAlwaysScrollsToEnd() {
    SetSetting(IDS_LOCK_SCROLL_VIEW, 1);
    Pane pane;
    CChatRoomView& view = *pane.view;
    view.resize(300, 200);
    view.show();
    for (int i = 0; i < 200; ++i) {
        view.AppendTrace(QStringLiteral("state %1").arg(i));
    }
    CChatEdit* edit = view.Edit();
    edit->setTextCursor(QTextCursor(edit->document()->findBlockByNumber(10)));
    view.AppendTrace(QStringLiteral("newest"));
    QCoreApplication::processEvents();
    QCOMPARE(edit->textCursor().position(), edit->document()->characterCount() - 1);
    QCOMPARE(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
}

// Each setting starts at a value other than its default and is changed once by a command, so both
// the reading and the writing are seen. The first two commands toggle, trace 0 to 1 and lock 1 to
// 0; the third selects the trace, which is stored as 0.
void RoomViewTest::settingsReadAndWrittenBack() {
    SetSetting(IDS_ENABLE_DIALING_TRACE, 0);
    SetSetting(IDS_ACTIVE_WORK_VIEW, 1);
    SetSetting(IDS_LOCK_SCROLL_VIEW, 1);
    {
        Pane pane;
        QVERIFY(!pane.view->TraceEnabled());
        QCOMPARE(pane.view->DisplayMode(), CChatRoomView::MODE_CHAT);
        QVERIFY(pane.view->LockWhenScrolledBack());
        QVERIFY(pane.view->OnCommand(ID_WORK_ENABLE_TRACE));
        QVERIFY(pane.view->OnCommand(ID_WORK_LOCK_SCROLL));
        QVERIFY(pane.view->OnCommand(ID_WORK_SHOW_TRACE));
        // Nothing is written until the pane goes.
        QCOMPARE(Setting(IDS_ENABLE_DIALING_TRACE, -1), 0);
    }
    QCOMPARE(Setting(IDS_ENABLE_DIALING_TRACE, -1), 1);
    QCOMPARE(Setting(IDS_ACTIVE_WORK_VIEW, -1), 0);
    QCOMPARE(Setting(IDS_LOCK_SCROLL_VIEW, -1), 0);
}

void RoomViewTest::defaultSettings() {
    {
        Pane pane;
        QVERIFY(pane.view->TraceEnabled());
        QCOMPARE(pane.view->DisplayMode(), CChatRoomView::MODE_TRACE);
        QVERIFY(!pane.view->LockWhenScrolledBack());
        pane.view->ShowChat();
    }
    // All three settings are written when the view goes, also the two that nobody changed; the
    // fallback of -1 would show up if one had been left out.
    QCOMPARE(Setting(IDS_ENABLE_DIALING_TRACE, -1), 1);
    QCOMPARE(Setting(IDS_ACTIVE_WORK_VIEW, -1), 1);
    QCOMPARE(Setting(IDS_LOCK_SCROLL_VIEW, -1), 0);
}

// The menu holds the state at the moment it is created, so it is made anew after the changes. The
// display entry for the content already shown is disabled, and Copy needs a selection. The last
// three entries stay disabled in both states.
void RoomViewTest::menuStates() {
    Pane pane;
    CChatRoomView& view = *pane.view;
    view.AppendTrace(QStringLiteral("Dialing"));
    std::unique_ptr<QMenu> menu = view.CreateContextMenu();
    QCOMPARE(menu->objectName(), QStringLiteral("WORKEDIT"));
    QCOMPARE(MenuStates(*menu), (QStringList{
                                    "&Copy -",
                                    "Clea&r +",
                                    "Display &dialing trace -",
                                    "Display &chat window +",
                                    "&Enable dialing trace + checked",
                                    "&Lock text view if scrolled back +",
                                    "&Save as... -",
                                    "&Change font... -",
                                    "Filter &noisy dialing messages -",
                                }));

    view.OnCommand(ID_WORK_ENABLE_TRACE);
    view.OnCommand(ID_WORK_LOCK_SCROLL);
    view.ShowChat();
    view.AppendChat(QStringLiteral("Ann"), QStringLiteral("hi\r\n"), false);
    view.Edit()->selectAll();
    menu = view.CreateContextMenu();
    QCOMPARE(MenuStates(*menu), (QStringList{
                                    "&Copy +",
                                    "Clea&r +",
                                    "Display &dialing trace +",
                                    "Display &chat window -",
                                    "&Enable dialing trace +",
                                    "&Lock text view if scrolled back + checked",
                                    "&Save as... -",
                                    "&Change font... -",
                                    "Filter &noisy dialing messages -",
                                }));
}

void RoomViewTest::copyCommand() {
    Pane pane;
    CChatRoomView& view = *pane.view;
    view.AppendTrace(QStringLiteral("Dialing"));
    QGuiApplication::clipboard()->clear();
    CCmdUI copy{ID_EDIT_COPY};
    // The return value says that the view handles this command, the enabled field whether it can
    // run now. Without a selection the answer is therefore true with enabled false.
    QVERIFY(view.OnUpdateCommand(copy));
    QVERIFY(!copy.enabled);

    QTextCursor selection = view.Edit()->textCursor();
    // Starts the selection behind the 11 characters of the stamp; EndOfBlock stops before the line
    // break, so exactly "Dialing" is copied.
    selection.setPosition(kStamp.size());
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    view.Edit()->setTextCursor(selection);
    QVERIFY(view.OnUpdateCommand(copy));
    QVERIFY(copy.enabled);
    QVERIFY(view.OnCommand(ID_EDIT_COPY));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Dialing"));

    // The read-only pane leaves the other edit commands to the rest of the route.
    for (int id : {ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_UNDO}) {
        CCmdUI ui{id};
        QVERIFY(!view.OnUpdateCommand(ui));
        QVERIFY(!view.OnCommand(id));
    }
}
