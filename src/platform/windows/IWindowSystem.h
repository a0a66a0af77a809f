#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace platform {

// A top-level window of the display: an X11 window id, or an id the in-process
// implementation hands out. 0 is no window.
using WindowId = uint64_t;

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // Top-level windows in stacking order, topmost first.
    virtual std::vector<WindowId> topLevelWindows() = 0;
    // The window's title, at most maxChars characters.
    virtual QString windowTitle(WindowId window, int maxChars = 256) = 0;
    // Text of the window's control with the given id; empty when there is no such control.
    virtual QString controlText(WindowId window, int controlId, int maxChars) = 0;
    virtual bool hasControl(WindowId window, int controlId) = 0;
    // A command message naming the control, as a click on it would send.
    virtual bool sendCommand(WindowId window, int controlId) = 0;
    virtual void hideWindow(WindowId window) = 0;
    virtual void minimizeWindow(WindowId window) = 0;
    virtual void showWithoutActivation(WindowId window) = 0;
    // Asks the window to close and waits until the request was handled (or timeoutMs).
    virtual bool closeRequest(WindowId window, int timeoutMs = 2000) = 0;
};

} // namespace platform
