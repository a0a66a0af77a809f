/*
 * Finds and works the controls of this process's own windows. A control is a child widget carrying
 * a number in a dynamic property; reading its text and sending it a command both go through the
 * same lookup, so they agree on which widget an id means.
 */
#include "platform/windows/OwnWindows.h"

#include "platform/windows/IWindowSystem.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace platform::own {

QString CutText(const QString& text, int maxChars) {
    if (maxChars <= 0)
        return {};
    if (text.size() <= maxChars)
        return text;
    // With maxChars 3, two letters followed by an emoji (four UTF-16 units) would end on the first
    // half of the pair, so the length drops to 2.
    int length = maxChars;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QWidget* FindControl(QWidget* window, int controlId) {
    const auto children = window->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Controls of a dialog owned by this window belong to that dialog.
        if (child->window() != window)
            continue;
        // A child without the property converts to 0 with ok false, so looking for id 0 does not
        // match unnumbered widgets.
        bool ok = false;
        const int id = child->property(kControlIdProperty).toInt(&ok);
        if (ok && id == controlId)
            return child;
    }
    return nullptr;
}

QString ControlText(QWidget* window, int controlId, int maxChars) {
    QWidget* control = FindControl(window, controlId);
    QString text;
    // A missing control is null, which fails each cast and leaves the text empty, as does a widget
    // of another kind.
    if (auto* label = qobject_cast<QLabel*>(control))
        text = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        text = edit->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        text = button->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        text = plain->toPlainText();
    return CutText(text, maxChars);
}

bool SendCommand(QWidget* window, int controlId) {
    if (auto* button = qobject_cast<QAbstractButton*>(FindControl(window, controlId))) {
        button->click();
        return true;
    }
    // A dialog takes Cancel even when it shows no such button.
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && controlId == kCancelControlId) {
        dialog->reject();
        return true;
    }
    return false;
}

void ShowWithoutActivation(QWidget* window) {
    // The attribute is read while the window is being shown, so it is set before and then put
    // back, leaving later shows to activate as they did.
    const bool wasQuiet = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, wasQuiet);
}

} // namespace platform::own
