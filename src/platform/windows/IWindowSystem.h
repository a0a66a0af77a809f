#pragma once

#include <QMargins>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace platform {

// A top-level window of the display: an X11 window id, or an id the in-process
// implementation hands out. 0 is no window.
using WindowId = uint64_t;

// Dynamic property naming a control of one of this process's windows (an int, like a
// dialog control id). Only windows of this process have controls.
inline constexpr char kControlIdProperty[] = "controlId";

// The Cancel button's control id; a dialog without such a button still takes the command.
inline constexpr int kCancelControlId = 2;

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
    // Mapped, or minimised and held by the window manager: a show mode given before then
    // would be lost.
    virtual bool isShown(WindowId window) = 0;
    virtual void hideWindow(WindowId window) = 0;
    virtual void minimizeWindow(WindowId window) = 0;
    virtual void maximizeWindow(WindowId window) = 0;
    virtual void showWithoutActivation(WindowId window) = 0;
    // Asks the window to close and waits until the request was handled (or timeoutMs).
    virtual bool closeRequest(WindowId window, int timeoutMs = 2000) = 0;
    // The process that owns the window, as it, its client leader or the server says; 0 when
    // none does.
    virtual int64_t windowProcessId(WindowId window) = 0;
    // The window's instance and class names (WM_CLASS); empty when it has none.
    virtual QStringList windowClass(WindowId window) = 0;
    // The border a window manager puts around one of this process's windows in its normal
    // state, as known before the window is first shown; none where nothing frames the
    // windows. Empty while a window manager has not said yet: whenKnown then runs once it
    // does, if ever, and not after the window is gone. Nothing waits for a manager that
    // never answers.
    virtual std::optional<QMargins> frameMargins(QWidget* window,
                                                 std::function<void(QMargins)> whenKnown) = 0;
    // Puts the question behind frameMargins early, so that the answer can be on its way
    // while the window is still being built.
    virtual void askFrameMargins(QWidget* window) = 0;
    // Whether other programs' windows are listed, so that they can be found by title and
    // shown in a chosen state.
    virtual bool listsOtherPrograms() { return true; }
    // Whether a program may put its own window at a position of its choosing.
    virtual bool placesWindows() { return true; }
};

// The X11 implementation on the xcb platform, this process's windows otherwise.
std::unique_ptr<IWindowSystem> CreateWindowSystem();

} // namespace platform
