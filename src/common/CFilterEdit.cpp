#include "common/CFilterEdit.h"

#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"

#include <QKeyEvent>

void CFilterEdit::keyPressEvent(QKeyEvent* event) {
    // With Ctrl or Alt held a key is a command, not a character typed.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    for (const QChar ch : event->text()) {
        if (ch.unicode() >= 32 && !AcceptsChar(ch.unicode())) {
            platform::services().sound->beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
