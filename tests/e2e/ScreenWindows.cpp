/*
 * Asks the X server about windows over the connection Qt already holds: which exist, whose they
 * are, what they are titled and whether they are viewable. A title query walks the tree down from
 * the root, reads the process and title properties of each window found, and filters by process,
 * then by pattern or map state. Requests go out in batches before their replies are read, so
 * waiting is per batch, not per window. Windows can vanish between two steps, so a null reply
 * counts as "no such window or property" and not as an error. Only atoms are remembered between
 * calls.
 */
#include "ScreenWindows.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <xcb/xcb.h>

namespace screen {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Only queues the request. The caller has to collect the cookie's reply, which is null when the
// window is gone.
xcb_get_property_cookie_t AskProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property) {
    // The length counts 32-bit units, so up to 16384 bytes come back and a longer value is cut
    // there. The first 0 leaves the property in place after reading.
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
}

// Every window under the root, a level of the tree at a time.
std::vector<xcb_window_t> AllWindows(xcb_connection_t* connection) {
    // The iterator stands at the first screen, so windows of any further screen are not visited.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::vector<xcb_window_t> all;
    std::vector<xcb_window_t> level{root};
    while (!level.empty()) {
        std::vector<xcb_query_tree_cookie_t> asked;
        asked.reserve(level.size());
        for (const xcb_window_t window : level)
            asked.push_back(xcb_query_tree(connection, window));
        std::vector<xcb_window_t> next;
        // Reading starts only after the whole level has been asked; reading inside the loop above
        // would cost a round trip per window.
        for (const xcb_query_tree_cookie_t cookie : asked) {
            const Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, cookie, nullptr));
            if (!tree)
                continue; // gone meanwhile
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            next.insert(next.end(), children,
                        children + xcb_query_tree_children_length(tree.get()));
        }
        // With A and B under the root and C under A, the first pass adds A and B, the second C.
        // The root itself is never in the result.
        all.insert(all.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return all;
}

QString TextOf(const xcb_get_property_reply_t* reply) {
    // An absent property comes back as a reply of type none, not as a null one. Format 8 means
    // bytes; anything else is not text.
    if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
    // The value has no terminating zero, so the length must go along with it.
    const int length = xcb_get_property_value_length(reply);
    return reply->type == Atom("UTF8_STRING") ? QString::fromUtf8(bytes, length)
                                              : QString::fromLatin1(bytes, length);
}

// A window that carries no process id matches kAnyProcess only.
bool OwnedBy(const xcb_get_property_reply_t* owner, int64_t pid) {
    if (pid == kAnyProcess)
        return true;
    return owner != nullptr && owner->format == 32 && xcb_get_property_value_length(owner) >= 4 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(owner)) == uint32_t(pid);
}

// The windows of the process (or of any) that have a title, with it.
std::vector<std::pair<xcb_window_t, QString>> TitledWindows(xcb_connection_t* connection,
                                                            int64_t pid) {
    const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
    const xcb_atom_t netName = Atom("_NET_WM_NAME");
    const std::vector<xcb_window_t> windows = AllWindows(connection);
    struct Asked {
        xcb_get_property_cookie_t pid, netName, name;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    // Three requests per window, all sent before the first reply is awaited; asked[i] stays paired
    // with windows[i].
    for (const xcb_window_t window : windows)
        asked.push_back({AskProperty(connection, window, pidAtom),
                         AskProperty(connection, window, netName),
                         AskProperty(connection, window, XCB_ATOM_WM_NAME)});
    std::vector<std::pair<xcb_window_t, QString>> titled;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // All three replies are taken before the owner is checked, because xcb keeps an
        // uncollected reply queued.
        const Reply<xcb_get_property_reply_t> owner(
            xcb_get_property_reply(connection, asked[i].pid, nullptr));
        const Reply<xcb_get_property_reply_t> utf8(
            xcb_get_property_reply(connection, asked[i].netName, nullptr));
        const Reply<xcb_get_property_reply_t> plain(
            xcb_get_property_reply(connection, asked[i].name, nullptr));
        if (!OwnedBy(owner.get(), pid))
            continue;
        QString name = TextOf(utf8.get());
        if (name.isEmpty())
            name = TextOf(plain.get());
        if (!name.isEmpty())
            titled.emplace_back(windows[i], name);
    }
    return titled;
}

} // namespace

// Qt owns the connection, so callers must not close it. Null also before the application object
// exists.
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

uint32_t Atom(const char* name) {
    static QHash<QByteArray, xcb_atom_t> known;
    const QByteArray key(name);
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return XCB_ATOM_NONE;
    // The 0 after the connection makes the server create a name it does not know yet, instead of
    // answering none.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // A failed lookup is not remembered, so the next call asks again.
    if (atom != XCB_ATOM_NONE)
        known.insert(key, atom);
    return atom;
}

std::vector<uint32_t> WindowsTitled(const QRegularExpression& title, int64_t pid) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return {};
    std::vector<uint32_t> found;
    for (const auto& [window, name] : TitledWindows(connection, pid)) {
        // The pattern may match anywhere in the title; one meant for the whole title needs its own
        // anchors.
        if (title.match(name).hasMatch())
            found.push_back(window);
    }
    return found;
}

namespace {

// The process's windows that are on the screen, with their titles.
std::vector<std::pair<xcb_window_t, QString>> ShownWindows(int64_t pid) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return {};
    std::vector<std::pair<xcb_window_t, QString>> shown = TitledWindows(connection, pid);
    // One round trip per window, made only for those that passed the process and title filter.
    std::erase_if(shown, [](const auto& titled) { return !IsViewable(titled.first); });
    return shown;
}

} // namespace

QStringList ShownTitles(int64_t pid) {
    QStringList titles;
    for (const auto& [window, name] : ShownWindows(pid))
        titles.append(name);
    return titles;
}

QStringList KeepShownPictures(int64_t pid) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    QStringList files;
    for (const auto& [window, name] : ShownWindows(pid)) {
        // Process 4242 and window 77 give dialvane-4242-shown-77.png, so a later call for the same
        // window overwrites its picture.
        const QString file =
            QDir::temp().filePath(QStringLiteral("dialvane-%1-shown-%2.png").arg(pid).arg(window));
        // A picture that could not be saved is left out of the list.
        if (screen->grabWindow(window).save(file))
            files.append(file);
    }
    return files;
}

bool IsViewable(uint32_t window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return false;
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    // A window destroyed meanwhile gives no attributes and counts as not viewable.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool ListNames(uint32_t window, const char* property, const char* atom) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return false;
    const xcb_atom_t wanted = Atom(atom);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, AskProperty(connection, window, Atom(property)), nullptr));
    // An absent property has format 0 and ends here. A wanted atom of none is refused, or a failed
    // lookup could match a zero entry in the list.
    if (!reply || reply->format != 32 || wanted == XCB_ATOM_NONE)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 12 bytes are 3 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

} // namespace screen
