/*
 * Checks all characters of a key press before QLineEdit sees them, so one refused character drops
 * the whole event.
 */
#include "dial/CFilterEdit.h"

#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"

#include <QKeyEvent>

void CFilterEdit::keyPressEvent(QKeyEvent* event) {
    for (const QChar ch : event->text()) {
        if (ch.unicode() >= 32 && !AcceptsChar(ch.unicode())) {
            platform::services().sound->beep();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}
