#include "platform/windows/X11WindowSystem.h"

#include "platform/windows/OwnWindows.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

// Every request whose error could come back is made checked, or with a reply, so that
// errors about other programs' windows reach us and not the toolkit's event queue.

namespace platform {

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr uint32_t kIconicState = 3;
constexpr uint32_t kMaxPropertyLongs = 4096;
constexpr int kClientSearchDepth = 3;
constexpr int kClosePollMs = 20;

// Waits for a reply; an error is dropped here and the reply is null.
template <typename Cookie, typename Reply>
XcbReply<Reply> Wait(xcb_connection_t* connection, Cookie cookie,
                     Reply* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

// How the window manager wants requests about the windows it manages.
constexpr uint32_t kToWindowManager =
    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

xcb_client_message_event_t ClientMessage(uint32_t window, uint32_t type,
                                         const std::array<uint32_t, 5>& data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    return event;
}

bool Succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return !error;
}

// Runs one of the property libraries' reply functions; an error is dropped here. True when
// the window had the property in its proper form.
template <typename Fetch> bool Fetched(Fetch fetch) {
    xcb_generic_error_t* error = nullptr;
    const bool found = fetch(&error) != 0;
    std::free(error);
    return found;
}

// Asks the server which local process made the client that owns the window; the form of
// the question is the library's own.
template <typename Question, typename Cookie>
Cookie AskProcessOf(xcb_connection_t* connection, uint32_t window,
                    Cookie (*ask)(xcb_connection_t*, uint32_t, const Question*)) {
    const Question question{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return ask(connection, 1, &question);
}

} // namespace

// The atoms of the window-manager conventions. They are asked for when the window system is
// made and collected at first use, so that making it waits for no reply.
class X11WindowSystem::Ewmh {
public:
    Ewmh(xcb_connection_t* connection, uint32_t root)
        : m_root(root), m_cookies(xcb_ewmh_init_atoms(connection, &m_ewmh)) {}
    ~Ewmh() {
        if (get())
            xcb_ewmh_connection_wipe(&m_ewmh);
    }
    Ewmh(const Ewmh&) = delete;
    Ewmh& operator=(const Ewmh&) = delete;

    // Null when the display broke down before the atoms came.
    xcb_ewmh_connection_t* get() {
        if (m_cookies != nullptr) {
            // The library frees the cookies, and on failure what it had set up.
            m_ready = Fetched([this](xcb_generic_error_t** error) {
                return xcb_ewmh_init_atoms_replies(&m_ewmh, std::exchange(m_cookies, nullptr),
                                                   error);
            });
        }
        return m_ready ? &m_ewmh : nullptr;
    }

    int screen() {
        const xcb_ewmh_connection_t* ewmh = get();
        for (int i = 0; ewmh != nullptr && i < ewmh->nb_screens; ++i) {
            if (ewmh->screens[i]->root == m_root)
                return i;
        }
        return 0;
    }

private:
    uint32_t m_root;
    xcb_ewmh_connection_t m_ewmh{};
    xcb_intern_atom_cookie_t* m_cookies;
    bool m_ready = false;
};

// Hands on the frame extents a window manager puts on a window later than it was asked,
// as the toolkit reads the property change that says so.
class X11WindowSystem::FrameExtentsWatch : public QAbstractNativeEventFilter {
public:
    FrameExtentsWatch(X11WindowSystem& windows, uint32_t frameExtentsAtom)
        : m_windows(windows), m_frameExtentsAtom(frameExtentsAtom) {}
    ~FrameExtentsWatch() override { setInstalled(false); }
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    void add(QWidget* window, uint32_t id, std::function<void(QMargins)> whenKnown) {
        m_waiting.push_back({id, window, std::move(whenKnown)});
        setInstalled(true);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->atom == m_frameExtentsAtom && change->state == XCB_PROPERTY_NEW_VALUE)
            answered(change->window);
        // The toolkit follows the frame as well.
        return false;
    }

private:
    struct Waiting {
        uint32_t id;
        QPointer<QWidget> window;
        std::function<void(QMargins)> whenKnown;
    };

    void answered(uint32_t id) {
        const std::optional<QMargins> extents = m_windows.readFrameExtents(id);
        std::erase_if(m_waiting, [&](Waiting& waiting) {
            if (waiting.window.isNull())
                return true;
            if (waiting.id != id || !extents)
                return false;
            // Not from inside the toolkit's event handling: the window may well move.
            QMetaObject::invokeMethod(
                waiting.window.data(),
                [whenKnown = std::move(waiting.whenKnown), margins = *extents] {
                    whenKnown(margins);
                },
                Qt::QueuedConnection);
            return true;
        });
        setInstalled(!m_waiting.empty());
    }

    void setInstalled(bool installed) {
        if (installed == m_installed || QCoreApplication::instance() == nullptr)
            return;
        if (installed)
            QCoreApplication::instance()->installNativeEventFilter(this);
        else
            QCoreApplication::instance()->removeNativeEventFilter(this);
        m_installed = installed;
    }

    X11WindowSystem& m_windows;
    uint32_t m_frameExtentsAtom;
    std::vector<Waiting> m_waiting;
    bool m_installed = false;
};

X11WindowSystem::X11WindowSystem(xcb_connection_t* connection, uint32_t root)
    : m_connection(connection), m_root(root), m_ewmh(std::make_unique<Ewmh>(connection, root)) {}

X11WindowSystem::~X11WindowSystem() = default;

uint32_t X11WindowSystem::atom(const char* name) {
    const QByteArray key(name);
    if (auto found = m_atoms.constFind(key); found != m_atoms.cend())
        return found.value();
    const auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(key.size()), name);
    const auto reply = Wait(m_connection, cookie, xcb_intern_atom_reply);
    const uint32_t value = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(key, value);
    return value;
}

std::optional<X11WindowSystem::Property>
X11WindowSystem::readProperty(uint32_t window, uint32_t property, uint32_t type) {
    const auto cookie =
        xcb_get_property(m_connection, 0, window, property, type, 0, kMaxPropertyLongs);
    const auto reply = Wait(m_connection, cookie, xcb_get_property_reply);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return Property{reply->type, QByteArray(bytes, xcb_get_property_value_length(reply.get()))};
}

std::optional<std::vector<uint32_t>>
X11WindowSystem::readLongs(uint32_t window, const char* property, uint32_t type) {
    const auto value = readProperty(window, atom(property), type);
    if (!value)
        return std::nullopt;
    std::vector<uint32_t> values(size_t(value->data.size()) / sizeof(uint32_t));
    // An empty property has no storage to copy from or to.
    if (!values.empty())
        std::memcpy(values.data(), value->data.constData(), values.size() * sizeof(uint32_t));
    return values;
}

std::optional<uint32_t> X11WindowSystem::supportingWmCheck(uint32_t window) {
    xcb_ewmh_connection_t* ewmh = m_ewmh->get();
    xcb_window_t check = XCB_WINDOW_NONE;
    if (ewmh == nullptr || !Fetched([&](xcb_generic_error_t** error) {
            return xcb_ewmh_get_supporting_wm_check_reply(
                ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, window), &check, error);
        }))
        return std::nullopt;
    return check;
}

bool X11WindowSystem::windowManagerRuns() {
    // A window manager that left without cleaning up leaves a stale check window behind.
    const auto check = supportingWmCheck(m_root);
    return check && supportingWmCheck(*check) == check;
}

std::vector<WindowId> X11WindowSystem::topLevelWindows() {
    std::vector<WindowId> windows;
    const auto stacking = windowManagerRuns()
                              ? readLongs(m_root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW)
                              : std::nullopt;
    // The list runs bottom to top.
    if (stacking)
        windows.assign(stacking->rbegin(), stacking->rend());
    else
        windows = rootChildren();
    addWithdrawnWindows(windows);
    return windows;
}

// A program's withdrawn windows (a launched program shown hidden among them) are in no
// manager's list, but they are still the root window's children; they come after the
// shown ones, in the server's stacking order.
void X11WindowSystem::addWithdrawnWindows(std::vector<WindowId>& windows) {
    for (const RootChild& child : rootChildStates()) {
        if (child.mapState == XCB_MAP_STATE_UNMAPPED && isWithdrawnClient(child.window) &&
            std::find(windows.begin(), windows.end(), child.window) == windows.end())
            windows.push_back(child.window);
    }
}

// A program's window has a class and a title; the toolkits' helper windows (client
// leaders, selection owners) and a manager's frames lack one or the other.
bool X11WindowSystem::isWithdrawnClient(uint32_t window) {
    return readProperty(window, XCB_ATOM_WM_CLASS).has_value() && !windowTitle(window).isEmpty() &&
           !isIconic(window);
}

std::vector<WindowId> X11WindowSystem::rootChildren() {
    std::vector<WindowId> windows;
    for (const RootChild& child : rootChildStates()) {
        if (child.mapState != XCB_MAP_STATE_UNMAPPED)
            windows.push_back(clientOf(child.window));
    }
    return windows;
}

// The root window's children, topmost first, without menus and tooltips: they bypass the
// window manager and are no program's window.
std::vector<X11WindowSystem::RootChild> X11WindowSystem::rootChildStates() {
    const auto treeCookie = xcb_query_tree(m_connection, m_root);
    const auto tree = Wait(m_connection, treeCookie, xcb_query_tree_reply);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(m_connection, children[i]));

    std::vector<RootChild> states;
    for (int i = count - 1; i >= 0; --i) {
        const auto attributes =
            Wait(m_connection, cookies[size_t(i)], xcb_get_window_attributes_reply);
        if (attributes && !attributes->override_redirect)
            states.push_back({children[i], attributes->map_state});
    }
    return states;
}

bool X11WindowSystem::hasWmState(uint32_t window) {
    const uint32_t wmState = atom("WM_STATE");
    return readProperty(window, wmState, wmState).has_value();
}

// A window manager without the client list puts each program's window into a frame of its
// own; the program's window is the one carrying WM_STATE.
uint32_t X11WindowSystem::clientOf(uint32_t frame) {
    std::vector<uint32_t> level{frame};
    for (int depth = 0; depth < kClientSearchDepth && !level.empty(); ++depth) {
        std::vector<uint32_t> next;
        for (uint32_t window : level) {
            if (hasWmState(window))
                return window;
            const auto tree =
                Wait(m_connection, xcb_query_tree(m_connection, window), xcb_query_tree_reply);
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            next.insert(next.end(), children,
                        children + xcb_query_tree_children_length(tree.get()));
        }
        level = std::move(next);
    }
    return frame;
}

QString X11WindowSystem::windowTitle(WindowId window, int maxChars) {
    if (const auto name = netWmName(uint32_t(window)))
        return own::CutText(*name, maxChars);
    xcb_icccm_get_text_property_reply_t name{};
    if (!Fetched([&](xcb_generic_error_t** error) {
            return xcb_icccm_get_wm_name_reply(
                m_connection, xcb_icccm_get_wm_name(m_connection, uint32_t(window)), &name, error);
        }))
        return {};
    const xcb_ewmh_connection_t* ewmh = m_ewmh->get();
    const QString title = ewmh != nullptr && name.encoding == ewmh->UTF8_STRING
                              ? QString::fromUtf8(name.name, name.name_len)
                              : QString::fromLatin1(name.name, name.name_len);
    xcb_icccm_get_text_property_reply_wipe(&name);
    return own::CutText(title, maxChars);
}

std::optional<QString> X11WindowSystem::netWmName(uint32_t window) {
    xcb_ewmh_connection_t* ewmh = m_ewmh->get();
    xcb_ewmh_get_utf8_strings_reply_t name{};
    if (ewmh == nullptr || !Fetched([&](xcb_generic_error_t** error) {
            return xcb_ewmh_get_wm_name_reply(ewmh, xcb_ewmh_get_wm_name(ewmh, window), &name,
                                              error);
        }))
        return std::nullopt;
    QString text = QString::fromUtf8(name.strings, name.strings_len);
    xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    return text;
}

QWidget* X11WindowSystem::ownWidget(WindowId window) const {
    if (window == 0)
        return nullptr;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->internalWinId() == WId(window))
            return widget;
    }
    return nullptr;
}

QString X11WindowSystem::controlText(WindowId window, int controlId, int maxChars) {
    QWidget* widget = ownWidget(window);
    return widget ? own::ControlText(widget, controlId, maxChars) : QString();
}

bool X11WindowSystem::hasControl(WindowId window, int controlId) {
    QWidget* widget = ownWidget(window);
    return widget && own::FindControl(widget, controlId);
}

bool X11WindowSystem::sendCommand(WindowId window, int controlId) {
    QWidget* widget = ownWidget(window);
    return widget && own::SendCommand(widget, controlId);
}

bool X11WindowSystem::sendEvent(uint32_t destination, uint32_t eventMask, const void* event) {
    return Succeeded(m_connection, xcb_send_event_checked(m_connection, 0, destination, eventMask,
                                                          static_cast<const char*>(event)));
}

bool X11WindowSystem::askWindowManager(uint32_t window, uint32_t messageType,
                                       const std::array<uint32_t, 5>& data) {
    const xcb_client_message_event_t event = ClientMessage(window, messageType, data);
    return sendEvent(m_root, kToWindowManager, &event);
}

bool X11WindowSystem::isShown(WindowId window) {
    if (QWidget* widget = ownWidget(window))
        return widget->isVisible() || widget->isMinimized();
    return !isGone(uint32_t(window));
}

void X11WindowSystem::hideWindow(WindowId window) {
    if (QWidget* widget = ownWidget(window)) {
        widget->hide();
        return;
    }
    // Withdraw it, so a window manager lets go of it as well.
    const auto id = uint32_t(window);
    if (!Succeeded(m_connection, xcb_unmap_window_checked(m_connection, id)))
        return;
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = m_root;
    event.window = id;
    event.from_configure = 0;
    sendEvent(m_root, kToWindowManager, &event);
}

void X11WindowSystem::minimizeWindow(WindowId window) {
    if (QWidget* widget = ownWidget(window)) {
        widget->showMinimized();
        return;
    }
    askWindowManager(uint32_t(window), atom("WM_CHANGE_STATE"), {kIconicState, 0, 0, 0, 0});
}

void X11WindowSystem::maximizeWindow(WindowId window) {
    if (QWidget* widget = ownWidget(window)) {
        widget->showMaximized();
        return;
    }
    // Sent to the root window, which is always there: no error can come back.
    if (xcb_ewmh_connection_t* ewmh = m_ewmh->get())
        xcb_ewmh_request_change_wm_state(ewmh, m_ewmh->screen(), uint32_t(window),
                                         XCB_EWMH_WM_STATE_ADD, ewmh->_NET_WM_STATE_MAXIMIZED_VERT,
                                         ewmh->_NET_WM_STATE_MAXIMIZED_HORZ,
                                         XCB_EWMH_CLIENT_SOURCE_TYPE_NORMAL);
}

void X11WindowSystem::showWithoutActivation(WindowId window) {
    if (QWidget* widget = ownWidget(window)) {
        own::ShowWithoutActivation(widget);
        return;
    }
    Succeeded(m_connection, xcb_map_window_checked(m_connection, uint32_t(window)));
}

bool X11WindowSystem::supportsDeleteWindow(uint32_t window) {
    const xcb_ewmh_connection_t* ewmh = m_ewmh->get();
    xcb_icccm_get_wm_protocols_reply_t protocols{};
    if (ewmh == nullptr || !Fetched([&](xcb_generic_error_t** error) {
            return xcb_icccm_get_wm_protocols_reply(
                m_connection, xcb_icccm_get_wm_protocols(m_connection, window, ewmh->WM_PROTOCOLS),
                &protocols, error);
        }))
        return false;
    const xcb_atom_t* begin = protocols.atoms;
    const xcb_atom_t* end = begin + protocols.atoms_len;
    const bool supported = std::find(begin, end, xcb_atom_t(atom("WM_DELETE_WINDOW"))) != end;
    xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
    return supported;
}

void X11WindowSystem::requestClose(uint32_t window) {
    if (!supportsDeleteWindow(window)) {
        // What window managers do with a program that cannot be asked.
        Succeeded(m_connection, xcb_kill_client_checked(m_connection, window));
        return;
    }
    const xcb_client_message_event_t event = ClientMessage(
        window, m_ewmh->get()->WM_PROTOCOLS, {atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME, 0, 0, 0});
    // No event mask: the event goes to the program that made the window.
    sendEvent(window, XCB_EVENT_MASK_NO_EVENT, &event);
}

bool X11WindowSystem::isIconic(uint32_t window) {
    const auto state = readLongs(window, "WM_STATE", atom("WM_STATE"));
    return state && !state->empty() && state->front() == kIconicState;
}

bool X11WindowSystem::isGone(uint32_t window) {
    const auto attributes = Wait(m_connection, xcb_get_window_attributes(m_connection, window),
                                 xcb_get_window_attributes_reply);
    if (!attributes)
        return true;
    // A minimised window is unmapped as well, but its window manager still holds it.
    return attributes->map_state == XCB_MAP_STATE_UNMAPPED && !isIconic(window);
}

bool X11WindowSystem::exists(uint32_t window) {
    return Wait(m_connection, xcb_get_window_attributes(m_connection, window),
                xcb_get_window_attributes_reply) != nullptr;
}

bool X11WindowSystem::closeRequest(WindowId window, int timeoutMs) {
    if (QWidget* widget = ownWidget(window))
        return widget->close();
    const auto id = uint32_t(window);
    // A withdrawn window shows nothing that could go away: only its end answers.
    const bool withdrawn = isGone(id);
    if (withdrawn && !exists(id))
        return false;
    const auto answered = [&] { return withdrawn ? !exists(id) : isGone(id); };
    requestClose(id);
    // The other program answers in its own time; keep this one alive meanwhile.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!answered()) {
        if (elapsed.hasExpired(timeoutMs))
            return false;
        QEventLoop wait;
        QTimer::singleShot(kClosePollMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return true;
}

int64_t X11WindowSystem::windowProcessId(WindowId window) {
    auto pid = netWmPid(uint32_t(window));
    if (!pid) {
        // Toolkits that name the process do it on the client leader at least.
        const auto leader = readLongs(uint32_t(window), "WM_CLIENT_LEADER", XCB_ATOM_WINDOW);
        if (leader && !leader->empty() && leader->front() != uint32_t(window))
            pid = netWmPid(leader->front());
    }
    if (!pid)
        pid = clientPid(uint32_t(window));
    return pid ? int64_t(*pid) : 0;
}

// The server knows which local process made a window even where the program says nothing
// (xmessage, plain Xt and Xlib programs): two launches of one such program are told apart.
std::optional<uint32_t> X11WindowSystem::clientPid(uint32_t window) {
    if (!m_clientIds) {
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(m_connection, &xcb_res_id);
        // Client ids came with version 1.2 of the extension.
        const auto version = extension != nullptr && extension->present
                                 ? Wait(m_connection, xcb_res_query_version(m_connection, 1, 2),
                                        xcb_res_query_version_reply)
                                 : nullptr;
        m_clientIds = version && (version->server_major > 1 ||
                                  (version->server_major == 1 && version->server_minor >= 2));
    }
    if (!*m_clientIds)
        return std::nullopt;
    const auto reply =
        Wait(m_connection, AskProcessOf(m_connection, window, &xcb_res_query_client_ids),
             xcb_res_query_client_ids_reply);
    if (!reply)
        return std::nullopt;
    // Only the process was asked for: a value of one number is it.
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem != 0;
         xcb_res_client_id_value_next(&ids)) {
        if (ids.data->length == sizeof(uint32_t))
            return *xcb_res_client_id_value_value(ids.data);
    }
    return std::nullopt;
}

std::optional<uint32_t> X11WindowSystem::netWmPid(uint32_t window) {
    xcb_ewmh_connection_t* ewmh = m_ewmh->get();
    uint32_t pid = 0;
    if (ewmh == nullptr || !Fetched([&](xcb_generic_error_t** error) {
            return xcb_ewmh_get_wm_pid_reply(ewmh, xcb_ewmh_get_wm_pid(ewmh, window), &pid, error);
        }))
        return std::nullopt;
    return pid;
}

QStringList X11WindowSystem::windowClass(WindowId window) {
    const auto value = readProperty(uint32_t(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!value)
        return {};
    // Two texts, each ended by a zero byte.
    QStringList names;
    for (const QByteArray& name : value->data.split('\0'))
        if (!name.isEmpty())
            names << QString::fromLatin1(name);
    return names;
}

std::optional<QMargins> X11WindowSystem::readFrameExtents(uint32_t window) {
    xcb_ewmh_connection_t* ewmh = m_ewmh->get();
    xcb_ewmh_get_extents_reply_t extents{};
    if (ewmh == nullptr || !Fetched([&](xcb_generic_error_t** error) {
            return xcb_ewmh_get_frame_extents_reply(ewmh, xcb_ewmh_get_frame_extents(ewmh, window),
                                                    &extents, error);
        }))
        return std::nullopt;
    return QMargins(int(extents.left), int(extents.top), int(extents.right), int(extents.bottom));
}

std::optional<QMargins> X11WindowSystem::frameMargins(QWidget* window,
                                                      std::function<void(QMargins)> whenKnown) {
    if (!windowManagerRuns())
        return QMargins();
    const auto id = uint32_t(window->winId());
    if (auto extents = readFrameExtents(id))
        return extents;
    // Several managers never answer; the window is not held up for them.
    requestFrameExtents(id);
    if (whenKnown)
        watchFrameExtents(window, id, std::move(whenKnown));
    return std::nullopt;
}

void X11WindowSystem::watchFrameExtents(QWidget* window, uint32_t id,
                                        std::function<void(QMargins)> whenKnown) {
    if (!m_frameExtentsWatch) {
        const xcb_ewmh_connection_t* ewmh = m_ewmh->get();
        m_frameExtentsWatch = std::make_unique<FrameExtentsWatch>(
            *this, ewmh != nullptr ? ewmh->_NET_FRAME_EXTENTS : uint32_t(XCB_ATOM_NONE));
    }
    m_frameExtentsWatch->add(window, id, std::move(whenKnown));
}

void X11WindowSystem::askFrameMargins(QWidget* window) {
    if (windowManagerRuns())
        requestFrameExtents(uint32_t(window->winId()));
}

// Asked about a window it does not manage yet, the manager puts the extents it would give it
// on the window. Sent to the root window, which is always there: no error can come back.
void X11WindowSystem::requestFrameExtents(uint32_t window) {
    if (xcb_ewmh_connection_t* ewmh = m_ewmh->get())
        xcb_ewmh_request_frame_extents(ewmh, m_ewmh->screen(), window);
}

} // namespace platform
