/*
 * Feeds synthetic keys, clipboard text and commands to the chat input pane, then checks what
 * arrives in the recording document's m_sent and what stays in the edit. A function ending in
 * _data fills a table, and Qt Test runs the function of the same name once per row, so column
 * names and types must match the QFETCH lines. Break handling is tested on two sides: the edit
 * shows "\n", while sent text carries "\r\n", which counts as two characters towards the limit of
 * 700. The clipboard outlives a single test, so cases that depend on it set or clear it first.
 */
#include "chat/CChatEdit.h"
#include "chat/CRasChatEntryView.h"
#include "common/ChatCommands.h"
#include "common/Commands.h"
#include "tst_chat.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {
// Member order matters: the platform exists before the document and view, the view gets the
// address of a document already built, and destruction runs the other way. Moving doc below view
// would leave the view with a pointer to a dead document during teardown.
struct Input {
    TestPlatform platform;
    CRecordingDoc doc;
    CRasChatEntryView view{&doc};
    // Borrowed from the view, so it must stay declared after it; the initialiser calls into view.
    CChatEdit* edit = view.Edit();
};

// Sends a bare key press, with no release, because QTest::keyClick cannot set the auto-repeat
// flag. sendEvent delivers synchronously and takes no ownership, so the event may live on the
// stack.
void PressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(widget, &press);
}

// False has two causes: the target does not handle the id, or it handles it and leaves it
// disabled. A test that must tell these apart has to call OnUpdateCommand itself.
bool Enabled(CCmdTarget& target, int id) {
    CCmdUI ui{id};
    return target.OnUpdateCommand(ui) && ui.enabled;
}
} // namespace

void EntryViewTest::enterSendsWholeInput_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("sent");
    QTest::newRow("main Enter") << "hi" << int(Qt::Key_Return) << int(Qt::NoModifier) << "hi\r\n";
    QTest::newRow("keypad Enter") << "ok" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                  << "ok\r\n";
    QTest::newRow("shift does not change the key")
        << "up" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "up\r\n";
    // The break goes in before the send, so an empty input still produces one message, "\r\n".
    QTest::newRow("empty line") << "" << int(Qt::Key_Return) << int(Qt::NoModifier) << "\r\n";
}

void EntryViewTest::enterSendsWholeInput() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, sent);
    Input input;
    QTest::keyClicks(input.edit, typed);
    QTest::keyClick(input.edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Comparing the whole list also proves that one key press sends exactly once.
    QCOMPARE(input.doc.m_sent, QStringList{sent});
    QCOMPARE(input.edit->toPlainText(), QString());
}

void EntryViewTest::enterInTheMiddleSendsBreakAtCaret() {
    Input input;
    QTest::keyClicks(input.edit, QStringLiteral("abcd"));
    // Two steps left from the end put the caret between "b" and "c". The break lands there, and
    // the text after the caret is sent too, without a further break at the end.
    QTest::keyClick(input.edit, Qt::Key_Left);
    QTest::keyClick(input.edit, Qt::Key_Left);
    QTest::keyClick(input.edit, Qt::Key_Return);
    QCOMPARE(input.doc.m_sent, QStringList{QStringLiteral("ab\r\ncd")});
}

void EntryViewTest::breaksWithoutSending_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << false;
    QTest::newRow("auto-repeated Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("auto-repeated keypad Enter")
        << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
}

void EntryViewTest::breaksWithoutSending() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    Input input;
    QTest::keyClicks(input.edit, QStringLiteral("ab"));
    // PressKey is needed for the rows with autoRepeat set: holding Enter down must add lines, not
    // send a message for each repeat.
    PressKey(input.edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers), autoRepeat);
    QTest::keyClicks(input.edit, QStringLiteral("c"));
    QVERIFY(input.doc.m_sent.isEmpty());
    QCOMPARE(input.edit->toPlainText(), QStringLiteral("ab\nc"));

    // A fresh Enter adds its own break and sends both lines as one message, so the earlier break
    // is kept in the text.
    QTest::keyClick(input.edit, Qt::Key_Return);
    QCOMPARE(input.doc.m_sent, QStringList{QStringLiteral("ab\r\nc\r\n")});
}

void EntryViewTest::inputLimit_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("sent");
    const QString full(700, QLatin1Char('a'));
    QTest::newRow("698 and Enter: the break fits")
        << QString(698, QLatin1Char('a')) << QString() << QString(698, QLatin1Char('a')) + "\r\n";
    // The break is CR LF, two characters, and only one is left.
    QTest::newRow("699 and Enter: the break is refused")
        << QString(699, QLatin1Char('a')) << QString() << QString(699, QLatin1Char('a'));
    QTest::newRow("700 and Enter: the break is refused") << full << QString() << full;
    QTest::newRow("typing beyond 700 is refused") << full << "xyz" << full;
    // 349 "a" plus 2 for the break leave 700 - 351 = 349 places, so the last of the 350 "b" is
    // refused. The final Enter then finds no room for its break and sends the text as it stands.
    QTest::newRow("a break counts as two characters")
        << QString(349, QLatin1Char('a')) << QString(350, QLatin1Char('b'))
        << QString(349, QLatin1Char('a')) + "\r\n" + QString(349, QLatin1Char('b'));
}

void EntryViewTest::inputLimit() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, sent);
    Input input;
    QTest::keyClicks(input.edit, before);
    // Ctrl+M separates the two parts without sending. The row that starts with 700 characters
    // skips it, so that "xyz" is typed straight against the full input.
    if (before.size() < 700 && !after.isEmpty()) {
        QTest::keyClick(input.edit, Qt::Key_M, Qt::ControlModifier);
    }
    QTest::keyClicks(input.edit, after);
    // Checked before Enter, since sending empties the edit.
    QVERIFY(input.edit->CharacterCount() <= 700);
    QTest::keyClick(input.edit, Qt::Key_Return);
    QCOMPARE(input.doc.m_sent, QStringList{sent});
}

void EntryViewTest::pasteIsCutToTheLimit() {
    Input input;
    QTest::keyClicks(input.edit, QString(695, QLatin1Char('a')));
    // 695 characters leave five places, so the first five of the ten digits go in and the command
    // still reports success.
    QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
    QVERIFY(input.view.OnCommand(ID_EDIT_PASTE));
    QCOMPARE(input.edit->toPlainText(), QString(695, QLatin1Char('a')) + "01234");

    // Replacing a selection frees its room; a pasted "\r\n" is one break of two characters.
    input.edit->selectAll();
    input.edit->textCursor().insertText(QString(696, QLatin1Char('a')));
    // 696 + "x" is 697, the break makes 699 and "y" 700, so "z" is cut off.
    QGuiApplication::clipboard()->setText(QStringLiteral("x\r\nyz"));
    input.view.OnCommand(ID_EDIT_PASTE);
    QCOMPARE(input.edit->toPlainText(), QString(696, QLatin1Char('a')) + "x\ny");
    QCOMPARE(input.edit->CharacterCount(), 700);
    // A selection's breaks free two characters each.
    input.edit->selectAll();
    // A bare "\n" in pasted text costs two as well: after 699 "z" one place is left, so neither
    // break goes in.
    QGuiApplication::clipboard()->setText(QString(699, QLatin1Char('z')) + "\n\n");
    input.view.OnCommand(ID_EDIT_PASTE);
    QCOMPARE(input.edit->toPlainText(), QString(699, QLatin1Char('z')));

    // Text composed by an input method is held to the limit as well.
    input.edit->selectAll();
    input.edit->textCursor().insertText(QString(698, QLatin1Char('a')));
    // A commit string arrives without key presses, so a limit kept in the key handler alone would
    // miss it. Two of the three letters fit after 698.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u00e9\u00e8\u00ea"));
    QApplication::sendEvent(input.edit, &composed);
    QCOMPARE(input.edit->toPlainText(), QString(698, QLatin1Char('a')) + "\u00e9\u00e8");
}

void EntryViewTest::rightClickReportsScreenPosition() {
    // A bare edit: inside a pane the report would open the pane's menu.
    CChatEdit edit;
    QSignalSpy spy(&edit, &CChatEdit::RightClicked);
    // The local and the screen position differ on purpose, so the test can tell which of them the
    // signal carries.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 6), QPoint(105, 206));
    // A scroll area gets its mouse and context menu events through the viewport, hence the target.
    QApplication::sendEvent(edit.viewport(), &click);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toPoint(), QPoint(105, 206));
    QVERIFY(click.isAccepted());
}

void EntryViewTest::menuStates() {
    Input input;
    // Text left by an earlier test would enable Paste and break the check that each entry starts
    // disabled.
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu = input.view.CreateContextMenu();
    QCOMPARE(menu->objectName(), QStringLiteral("CHATENTRY"));
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << action->text();
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    }
    QCOMPARE(texts, (QStringList{"Cu&t", "&Copy", "&Paste", "Clea&r", "&Save", "Save &As...",
                                 "&Change font..."}));
    QVERIFY(!Enabled(input.view, ID_EDIT_UNDO));

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QVERIFY(Enabled(input.view, ID_EDIT_PASTE));
    QVERIFY(!Enabled(input.view, ID_EDIT_CUT));

    QTest::keyClicks(input.edit, QStringLiteral("hello"));
    QVERIFY(Enabled(input.view, ID_EDIT_UNDO));
    // Clear needs a selection, not just text; the same goes for Cut.
    QVERIFY(!Enabled(input.view, ID_ENTRY_CLEAR));
    input.edit->selectAll();
    for (int id : std::initializer_list<int>{ID_EDIT_CUT, ID_EDIT_COPY, ID_ENTRY_CLEAR}) {
        QVERIFY(Enabled(input.view, id));
    }
    // Enabled() would also give false for an unknown id. Here the view has to answer for the
    // command and still leave it disabled.
    for (int id :
         std::initializer_list<int>{ID_ENTRY_SAVE, ID_ENTRY_SAVE_AS, ID_ENTRY_CHANGE_FONT}) {
        CCmdUI ui{id};
        QVERIFY(input.view.OnUpdateCommand(ui));
        QVERIFY(!ui.enabled);
    }
}

void EntryViewTest::editCommands() {
    Input input;
    QTest::keyClicks(input.edit, QStringLiteral("hello"));
    input.edit->selectAll();
    QVERIFY(input.view.OnCommand(ID_EDIT_CUT));
    QCOMPARE(input.edit->toPlainText(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));

    QVERIFY(input.view.OnCommand(ID_EDIT_PASTE));
    QCOMPARE(input.edit->toPlainText(), QStringLiteral("hello"));
    // Undo takes back the paste alone, which leads to the empty text that the cut left behind.
    QVERIFY(input.view.OnCommand(ID_EDIT_UNDO));
    QCOMPARE(input.edit->toPlainText(), QString());
    QVERIFY(input.view.OnCommand(ID_EDIT_PASTE));

    input.edit->selectAll();
    QVERIFY(input.view.OnCommand(ID_EDIT_COPY));
    // Relies on Copy leaving the selection in place, as Clear works on the selected text.
    QVERIFY(input.view.OnCommand(ID_ENTRY_CLEAR));
    QCOMPARE(input.edit->toPlainText(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    QVERIFY(input.doc.m_sent.isEmpty());
}
