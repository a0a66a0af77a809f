/*
 * Reads and steers top-level X11 windows over one xcb connection. Showing, hiding or closing a
 * window starts with ownWidget(): a window of this process is driven through its widget, another
 * program's by server requests and event messages. Property reads share helpers that turn an error
 * into an empty result. m_atoms and m_ewmh keep known atoms, which then need no second round trip.
 */
#pragma once

#include "platform/windows/IWindowSystem.h"

#include <QByteArray>
#include <QHash>
#include <array>
#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;
class QWidget;

namespace platform {

// Every top-level window of the X display, whichever program it belongs to. Windows of
// this process are handled through their widgets; only they have controls.
class X11WindowSystem : public IWindowSystem {
public:
    // Null when the application does not run on an X11 display.
    static std::unique_ptr<X11WindowSystem> create();

    // The connection is borrowed and must outlive this object: the destructor does not close it,
    // yet may still read atom replies from it.
    X11WindowSystem(xcb_connection_t* connection, uint32_t root);
    ~X11WindowSystem() override;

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
    // For another program's window this runs nested event loops of 20 ms until the window goes or
    // the timeout passes, so other handlers may run before it returns. An own widget gives its
    // close() answer regardless of the timeout.
    bool closeRequest(WindowId window, int timeoutMs = 2000) override;
    int64_t windowProcessId(WindowId window) override;
    QStringList windowClass(WindowId window) override;
    // Without a window manager the margins are zero. An empty result means the extents were only
    // requested: whenKnown may come later from the event loop, or not at all.
    std::optional<QMargins> frameMargins(QWidget* window,
                                         std::function<void(QMargins)> whenKnown) override;
    void askFrameMargins(QWidget* window) override;

private:
    class Ewmh;
    class FrameExtentsWatch;

    struct RootChild {
        uint32_t window = 0;
        uint8_t mapState = 0;
    };
    struct Property {
        uint32_t type = 0;
        QByteArray data;
    };

    uint32_t atom(const char* name);
    // A type of 0 accepts any type.
    std::optional<Property> readProperty(uint32_t window, uint32_t property, uint32_t type = 0);
    // Trailing bytes short of a whole value are dropped: 10 bytes give 2 values.
    std::optional<std::vector<uint32_t>> readLongs(uint32_t window, const char* property,
                                                   uint32_t type);
    std::optional<uint32_t> supportingWmCheck(uint32_t window);
    bool windowManagerRuns();
    std::optional<QString> netWmName(uint32_t window);
    std::optional<uint32_t> netWmPid(uint32_t window);
    std::optional<uint32_t> clientPid(uint32_t window);
    std::optional<QMargins> readFrameExtents(uint32_t window);
    void requestFrameExtents(uint32_t window);
    void watchFrameExtents(QWidget* window, uint32_t id, std::function<void(QMargins)> whenKnown);
    std::vector<WindowId> rootChildren();
    std::vector<RootChild> rootChildStates();
    void addWithdrawnWindows(std::vector<WindowId>& windows);
    bool isWithdrawnClient(uint32_t window);
    bool exists(uint32_t window);
    uint32_t clientOf(uint32_t frame);
    bool hasWmState(uint32_t window);
    bool isIconic(uint32_t window);
    bool isGone(uint32_t window);
    bool sendEvent(uint32_t destination, uint32_t eventMask, const void* event);
    bool askWindowManager(uint32_t window, uint32_t messageType,
                          const std::array<uint32_t, 5>& data);
    bool supportsDeleteWindow(uint32_t window);
    void requestClose(uint32_t window);
    QWidget* ownWidget(WindowId window) const;

    xcb_connection_t* m_connection;
    uint32_t m_root;
    QHash<QByteArray, uint32_t> m_atoms;
    std::unique_ptr<Ewmh> m_ewmh;
    // Declared after m_ewmh and so destroyed before it: the filter reads extents through m_ewmh
    // and must be removed first.
    std::unique_ptr<FrameExtentsWatch> m_frameExtentsWatch;
    // Whether the server says which process made a window, asked at the first need.
    std::optional<bool> m_clientIds;
};

} // namespace platform
