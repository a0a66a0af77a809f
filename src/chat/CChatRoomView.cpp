/*
 * Shows either the dialing trace or the chat discussion in one edit and keeps the other as a
 * stored string. Switching saves the displayed text to its slot and loads the other one, so a slot
 * is current only while its content is hidden. Both append methods write into the edit through
 * InsertAtEnd(), after checking the length limit. Text has "\r\n" breaks outside the edit and "\n"
 * inside, converted on the way in and out. The mode and the two switches are read from the
 * settings at construction and written back at destruction.
 */
#include "chat/CChatRoomView.h"

#include "chat/CChatEdit.h"
#include "chat/CPaneHeader.h"
#include "common/ChatCommands.h"
#include "common/Commands.h"
#include "common/Format.h"
#include "common/PaneMenu.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "doc/CDialvaneDoc.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"

#include <QMenu>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {
constexpr int kTextLimit = 28000;
const QString kBufferReset = QStringLiteral("Buffer limit exceeded, reset...\r\n");

QString EditText(QString text) {
    // Pairs are replaced before lone "\r" characters, or each "\r\n" would become two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Some trace texts end in a bare "\n" of their own; the line's "\r\n" ends them already, so
// that "\n" must not show as an empty line after it.
QString WithoutBareLineFeed(const QString& text) {
    // "Busy\n" becomes "Busy", while "Busy\r\n" stays whole and so is followed by an empty line in
    // the trace.
    if (text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1String("\r\n"))) {
        return text.chopped(1);
    }
    return text;
}

QString TimeNow() {
    return FormatLocalTime(platform::services().clock->now(), "%H:%M:%S");
}
} // namespace

// A stored mode other than MODE_TRACE counts as MODE_CHAT, so m_displayMode starts with one of the
// two values the switching code knows.
CChatRoomView::CChatRoomView(CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc),
      m_traceEnabled(GetSettingInt(IDS_SECTION_GENERAL, IDS_ENABLE_DIALING_TRACE, 1)),
      m_displayMode(GetSettingInt(IDS_SECTION_GENERAL, IDS_ACTIVE_WORK_VIEW, MODE_TRACE) ==
                            MODE_TRACE
                        ? MODE_TRACE
                        : MODE_CHAT),
      m_header(new CPaneHeader(QStringLiteral("Chat discussion"), this)),
      m_edit(new CChatEdit(this)),
      m_lockScroll(GetSettingInt(IDS_SECTION_GENERAL, IDS_LOCK_SCROLL_VIEW, 0)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_edit->setReadOnly(true);
    // Read-only, yet the reader moves the caret with the keyboard to hold a place.
    m_edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With undo on, the document would record each append and grow beyond the text it shows.
    m_edit->setUndoRedoEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_edit);
    setFocusProxy(m_edit);
    connect(m_edit, &CChatEdit::RightClicked, this, &CChatRoomView::ShowContextMenu);
    // The pane is handed over last, when the edit and its layout exist.
    m_doc->AttachChatRoom(this, this);
}

CChatRoomView::~CChatRoomView() {
    // The && chain stops at the first write that fails, and the lambda then returns false.
    WriteSettingsTogether([this] {
        return WriteSettingInt(IDS_SECTION_GENERAL, IDS_LOCK_SCROLL_VIEW, m_lockScroll) &&
               WriteSettingInt(IDS_SECTION_GENERAL, IDS_ENABLE_DIALING_TRACE, m_traceEnabled) &&
               WriteSettingInt(IDS_SECTION_GENERAL, IDS_ACTIVE_WORK_VIEW, m_displayMode);
    });
}

QString CChatRoomView::DisplayedText() const {
    return m_edit->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

int CChatRoomView::DisplayedLength() const {
    // Each break between lines is a "\r\n" pair in the text's own terms.
    const QTextDocument* document = m_edit->document();
    // Same count as the length of DisplayedText(), but without building the string: "ab\ncd" gives
    // 6 - 1 + 2 - 1 = 6.
    return document->characterCount() - 1 + document->blockCount() - 1;
}

void CChatRoomView::SetDisplayedText(const QString& text) {
    m_edit->setPlainText(EditText(text));
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
}

void CChatRoomView::InsertAtEnd(const QString& text) {
    // Moving the cursor also drops the reader's selection. Without this, insertText() would
    // replace the selected text instead of adding at the end.
    m_edit->moveCursor(QTextCursor::End);
    m_edit->textCursor().insertText(EditText(text));
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
}

void CChatRoomView::ResetIfOverLimit() {
    // The check runs before an append, so the text may pass the limit by one addition and is
    // dropped at the next. Exactly 28000 characters are still kept.
    if (DisplayedLength() > kTextLimit) {
        SetDisplayedText(kBufferReset);
    }
}

void CChatRoomView::ShowTrace() {
    if (m_displayMode == MODE_TRACE) {
        return;
    }
    m_displayMode = MODE_TRACE;
    // The discussion must be saved before the next line overwrites the edit, its only up-to-date
    // copy.
    m_storedDiscussion = DisplayedText();
    SetDisplayedText(m_storedTrace);
}

void CChatRoomView::ShowChat() {
    if (m_displayMode == MODE_CHAT) {
        return;
    }
    m_displayMode = MODE_CHAT;
    m_storedTrace = DisplayedText();
    SetDisplayedText(m_storedDiscussion);
}

void CChatRoomView::AppendTrace(const QString& text) {
    if (m_traceEnabled == 0) {
        return;
    }
    ResetIfOverLimit();
    // An empty text gives a blank line without a time. Otherwise "Dialing" at 10:15:00 becomes
    // "10:15:00 - Dialing\r\n".
    InsertAtEnd(text.isEmpty() ? QStringLiteral("\r\n")
                               : TimeNow() + QLatin1String(" - ") + WithoutBareLineFeed(text) +
                                     QLatin1String("\r\n"));
}

void CChatRoomView::AppendChat(const QString& name, const QString& text, bool withTime) {
    // This comes before the check for empty text, so even an empty message can reset a pane that
    // is over the limit.
    ResetIfOverLimit();
    if (text.isEmpty()) {
        return;
    }
    QString line = name;
    if (withTime) {
        line += QLatin1String(" @") + TimeNow();
    }
    // With a time the line reads "guest @10:15:00=> hello", without one "guest=> hello".
    line += QLatin1String("=> ") + text;

    const QTextBlock caretLine = m_edit->textCursor().block();
    // The caret's line starts at the document's end only if it is the empty last line. For "ab\n"
    // the count is 4 and the last line starts at 3, so a caret there is at the end. The caret must
    // be examined before InsertAtEnd() moves it.
    const bool atEnd = caretLine.position() == m_edit->document()->characterCount() - 1;
    const int caretLineNumber = caretLine.blockNumber();

    InsertAtEnd(line);
    // The setting is read for each message, so a change stored by the chat page applies from the
    // next line on.
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_CHAT_SPACE, 0) != 0) {
        InsertAtEnd(QStringLiteral("\r\n"));
    }
    if (m_lockScroll != 0 && !atEnd) {
        // Text added at the end leaves earlier line numbers unchanged, so the number finds the
        // reader's line again. The caret returns to the start of that line, not to its old column.
        QTextCursor keep(m_edit->document()->findBlockByNumber(caretLineNumber));
        m_edit->setTextCursor(keep);
        m_edit->ensureCursorVisible();
    }
}

// The slot of the displayed content may still hold the text from the last switch, so it is emptied
// along with the edit. The hidden content stays.
void CChatRoomView::ClearPane() {
    m_edit->clear();
    (m_displayMode == MODE_TRACE ? m_storedTrace : m_storedDiscussion).clear();
}

bool CChatRoomView::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_EDIT_COPY:
        ui.enabled = m_edit->textCursor().hasSelection();
        return true;
    case ID_WORK_CLEAR:
        ui.enabled = true;
        return true;
    case ID_WORK_SHOW_TRACE:
        ui.enabled = m_displayMode == MODE_CHAT;
        return true;
    case ID_WORK_SHOW_CHAT:
        ui.enabled = m_displayMode == MODE_TRACE;
        return true;
    case ID_WORK_ENABLE_TRACE:
        ui.enabled = true;
        ui.checked = m_traceEnabled != 0;
        return true;
    case ID_WORK_LOCK_SCROLL:
        ui.enabled = true;
        ui.checked = m_lockScroll != 0;
        return true;
    // These items are claimed here only to be disabled; OnCommand() has no case for them and
    // returns false.
    case ID_WORK_SAVE_AS:
    case ID_WORK_CHANGE_FONT:
    case ID_WORK_FILTER_NOISY:
        ui.enabled = false;
        return true;
    default:
        return false;
    }
}

bool CChatRoomView::OnCommand(int id) {
    switch (id) {
    case ID_EDIT_COPY:
        m_edit->copy();
        return true;
    case ID_WORK_CLEAR:
        ClearPane();
        return true;
    case ID_WORK_SHOW_TRACE:
        ShowTrace();
        return true;
    case ID_WORK_SHOW_CHAT:
        ShowChat();
        return true;
    case ID_WORK_ENABLE_TRACE:
        // The toggles change only the member, which the next append reads; the destructor stores
        // it.
        m_traceEnabled = m_traceEnabled != 0 ? 0 : 1;
        return true;
    case ID_WORK_LOCK_SCROLL:
        m_lockScroll = m_lockScroll != 0 ? 0 : 1;
        return true;
    default:
        return false;
    }
}

std::unique_ptr<QMenu> CChatRoomView::CreateContextMenu() {
    return CreatePaneMenu(*this, "WORKEDIT",
                          {
                              {"&Copy", ID_EDIT_COPY},
                              {"Clea&r", ID_WORK_CLEAR},
                              {"Display &dialing trace", ID_WORK_SHOW_TRACE},
                              {"Display &chat window", ID_WORK_SHOW_CHAT},
                              {"&Enable dialing trace", ID_WORK_ENABLE_TRACE},
                              {"&Lock text view if scrolled back", ID_WORK_LOCK_SCROLL},
                              {"&Save as...", ID_WORK_SAVE_AS},
                              {"&Change font...", ID_WORK_CHANGE_FONT},
                              {"Filter &noisy dialing messages", ID_WORK_FILTER_NOISY},
                          });
}

void CChatRoomView::ShowContextMenu(const QPoint& screenPos) {
    // The pointer owns the menu and must outlive the RunPaneMenu() call that uses it.
    const std::unique_ptr<QMenu> menu = CreateContextMenu();
    RunPaneMenu(*this, *menu, screenPos);
}
