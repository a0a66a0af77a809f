/*
 * Keeps refused characters out of a line edit along two paths. Typed keys are checked in
 * keyPressEvent before QLineEdit sees them; inserted text meets CCharFilter, the validator, which
 * strips what AcceptsChar refuses. FilterInsert raises m_filteringInsert only while a base handler
 * runs, and with the flag down the validator accepts everything, so texts set by the program pass
 * unchanged.
 */
#include "common/CFilterEdit.h"

#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QValidator>

namespace {

// Every change of the text passes here, typed or not: what the keys refuse is taken out.
class CCharFilter : public QValidator {
public:
    explicit CCharFilter(CFilterEdit* edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString& input, int& position) const override {
        if (!m_edit->IsFilteringInsert())
            return Acceptable;
        QString kept;
        kept.reserve(input.size());
        // Counts the kept characters left of the cursor, so that it stays between the same
        // neighbours: where only digits are accepted, "1a2b" with the cursor at 3 becomes "12"
        // with the cursor at 2.
        int keptBeforeCursor = 0;
        for (int index = 0; index < input.size(); ++index) {
            const char16_t ch = input.at(index).unicode();
            if (ch < 32 || !m_edit->AcceptsChar(ch))
                continue;
            kept.append(QChar(ch));
            if (index < position)
                ++keptBeforeCursor;
        }
        if (kept.size() != input.size()) {
            platform::services().sound->beep();
            input = kept;
            position = keptBeforeCursor;
        }
        return Acceptable;
    }

private:
    CFilterEdit* m_edit;
};

} // namespace

CFilterEdit::CFilterEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new CCharFilter(this));
}

template <class Handler> void CFilterEdit::FilterInsert(Handler handler) {
    m_filteringInsert = true;
    handler();
    m_filteringInsert = false;
}

void CFilterEdit::dropEvent(QDropEvent* event) {
    FilterInsert([&] { QLineEdit::dropEvent(event); });
}

void CFilterEdit::mouseReleaseEvent(QMouseEvent* event) {
    FilterInsert([&] { QLineEdit::mouseReleaseEvent(event); });
}

void CFilterEdit::contextMenuEvent(QContextMenuEvent* event) {
    FilterInsert([&] { QLineEdit::contextMenuEvent(event); });
}

void CFilterEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        FilterInsert([&] { QLineEdit::keyPressEvent(event); });
        return;
    }
    // With Ctrl or Alt held a key is a command, not a character typed.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The text is empty for keys such as the arrows, which therefore go straight on to QLineEdit;
    // one refused character drops the whole event.
    for (const QChar ch : event->text()) {
        if (ch.unicode() >= 32 && !AcceptsChar(ch.unicode())) {
            platform::services().sound->beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
