/*
 * Keeps a multi-line edit within a length limit counted in sent characters, where a line break is
 * two. Enter keys, typed text, pasted text and input-method commits each pass through an override
 * that asks Room() what still fits before the base class or the cursor changes the document. Enter
 * and typing are all or nothing, while pasted and committed text is cut to the part that fits.
 */
#include "chat/CChatEdit.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>
#include <limits>

namespace {
// The edit works with "\n" breaks; pasted or inserted text may carry "\r\n" or "\r".
QString EditBreaks(QString text) {
    // Pairs go first: replacing a lone "\r" before them would turn "a\r\nb" into "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Ctrl+M types a carriage return, as on the console.
bool IsCtrlM(const QKeyEvent* event) {
    return event->key() == Qt::Key_M &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

// Only the plain Enter keys complete a line; Shift does not change the key.
bool CompletesLine(const QKeyEvent* event) {
    constexpr Qt::KeyboardModifiers kChording =
        Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return IsEnterKey(event) && !event->isAutoRepeat() && !(event->modifiers() & kChording);
}

bool TypesText(const QKeyEvent* event) {
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}
} // namespace

CChatEdit::CChatEdit(QWidget* parent) : QPlainTextEdit(parent) {}

// The text is sent with "\r\n" breaks, so each break between lines counts twice.
int CChatEdit::CharacterCount() const {
    const QTextDocument* text = document();
    // Qt counts one closing separator beyond the text, hence the first -1. "ab\ncd" gives 6 - 1 +
    // 2 - 1 = 6, the length of "ab\r\ncd".
    return text->characterCount() - 1 + text->blockCount() - 1;
}

int CChatEdit::Room() const {
    if (m_limit <= 0) {
        return std::numeric_limits<int>::max();
    }
    // A selection spells its breaks as paragraph separators.
    const QString selected = textCursor().selectedText();
    const int freed = static_cast<int>(selected.size() + selected.count(QChar::ParagraphSeparator));
    // The selection counts as free because the insertion replaces it. Text already over the limit
    // gives 0, not a negative room.
    return std::max(0, m_limit - (CharacterCount() - freed));
}

void CChatEdit::InsertLineBreak() {
    if (isReadOnly() || Room() < kLineBreakSize) {
        return;
    }
    textCursor().insertText(QStringLiteral("\n"));
    ensureCursorVisible();
}

void CChatEdit::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(event) || IsCtrlM(event)) {
        InsertLineBreak();
        event->accept();
        // An auto-repeated or chorded Enter still breaks the line but is not reported. A completed
        // one is reported even when the break did not fit.
        if (CompletesLine(event)) {
            emit EnterPressed();
        }
        return;
    }
    if (TypesText(event) && !isReadOnly() && Room() < event->text().size()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CChatEdit::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    emit RightClicked(event->globalPos());
}

QString CChatEdit::Fitting(QString text) const {
    int room = Room();
    qsizetype fits = 0;
    // With room for 4, "ab\ncd" ends as "ab\n": the two letters take 2 and the break takes the
    // other 2.
    for (; fits < text.size(); ++fits) {
        const int size = text.at(fits) == QLatin1Char('\n') ? kLineBreakSize : 1;
        if (size > room) {
            break;
        }
        room -= size;
    }
    text.truncate(fits);
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        text.chop(1);
    }
    return text;
}

void CChatEdit::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || source == nullptr || !source->hasText()) {
        return;
    }
    // Breaks are unified first, since Fitting() charges two characters only for "\n".
    const QString text = Fitting(EditBreaks(source->text()));
    if (!text.isEmpty()) {
        textCursor().insertText(text);
        ensureCursorVisible();
    }
}

void CChatEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = Fitting(event->commitString());
    if (commit.size() == event->commitString().size()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The shortened commit needs a new event, which keeps the preedit text and replacement range.
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
}
