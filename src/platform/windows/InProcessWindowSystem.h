#pragma once

#include "platform/windows/IWindowSystem.h"

#include <QObject>

class QWidget;

namespace platform {

// This process's top-level windows, for platforms without a window server to ask.
class InProcessWindowSystem : public QObject, public IWindowSystem {
public:
    InProcessWindowSystem();

    std::vector<WindowId> topLevelWindows() override;
    QString windowTitle(WindowId window, int maxChars = 256) override;
    QString controlText(WindowId window, int controlId, int maxChars) override;
    bool hasControl(WindowId window, int controlId) override;
    bool sendCommand(WindowId window, int controlId) override;
    bool isShown(WindowId window) override;
    void hideWindow(WindowId window) override;
    void minimizeWindow(WindowId window) override;
    void maximizeWindow(WindowId window) override;
    void showWithoutActivation(WindowId window) override;
    bool closeRequest(WindowId window, int timeoutMs = 2000) override;
    int64_t windowProcessId(WindowId window) override;
    QStringList windowClass(WindowId window) override;
    std::optional<QMargins> frameMargins(QWidget* window,
                                         std::function<void(QMargins)> whenKnown) override;
    void askFrameMargins(QWidget* window) override;
    bool listsOtherPrograms() override { return m_listsOtherPrograms; }
    // For a test whose own windows stand in for other programs'.
    void setListsOtherPrograms(bool lists) { m_listsOtherPrograms = lists; }
    // Not on Wayland, where the compositor alone places windows.
    bool placesWindows() override;

    // The id the widget is listed under; widgets keep theirs for their lifetime.
    static WindowId idOf(QWidget* widget);
    static QWidget* widgetOf(WindowId window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_listsOtherPrograms = false;
};

} // namespace platform
