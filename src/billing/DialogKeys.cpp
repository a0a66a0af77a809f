/*
 * Handles mnemonics in one event filter, shared by a dialog's buttons and the labels whose buddy
 * is a line edit.
 */
#include "billing/DialogKeys.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcutEvent>

namespace {

class CMnemonicFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A mnemonic that several controls share stays with Qt's own handling.
        if (event->type() != QEvent::Shortcut || static_cast<QShortcutEvent*>(event)->isAmbiguous())
            return QObject::eventFilter(watched, event);
        if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
            // Swallows the shortcut, so a disabled button takes neither focus nor click.
            if (!button->isEnabled())
                return true;
            // Focus comes before the click; afterwards it would take the focus back from whatever
            // the click opened.
            button->setFocus(Qt::ShortcutFocusReason);
            button->click();
            return true;
        }
        if (auto* label = qobject_cast<QLabel*>(watched)) {
            if (auto* edit = qobject_cast<QLineEdit*>(label->buddy())) {
                edit->setFocus(Qt::ShortcutFocusReason);
                edit->selectAll();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void UseDialogMnemonics(QWidget* dialog) {
    // The dialog owns the filter, which therefore lives as long as the controls it watches.
    auto* filter = new CMnemonicFilter(dialog);
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        button->installEventFilter(filter);
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (qobject_cast<QLineEdit*>(label->buddy()) != nullptr)
            label->installEventFilter(filter);
}
