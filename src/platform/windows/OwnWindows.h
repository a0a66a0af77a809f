#pragma once

#include <QString>

class QWidget;

// What both window systems do with this process's own top-level widgets.
namespace platform::own {

// The text cut to maxChars characters without splitting a surrogate pair.
QString CutText(const QString& text, int maxChars);

QWidget* FindControl(QWidget* window, int controlId);
QString ControlText(QWidget* window, int controlId, int maxChars);
bool SendCommand(QWidget* window, int controlId);

// Shows the window in its normal size without taking the focus.
void ShowWithoutActivation(QWidget* window);

} // namespace platform::own
