/*
 * Writes a desktop entry id as a property on the X window behind a parentless QWindow once its
 * platform surface exists. The constructor looks up both atoms and installs an application-wide
 * event filter only when it got them, so the filter can use them unchecked. The application object
 * must therefore exist before the tag is constructed.
 */
#include "platform/windows/DesktopFileTag.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Waits for the server's reply; 0, which is no valid atom, stands for a failed request.
uint32_t Atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const uint32_t atom = reply != nullptr ? reply->atom : 0;
    free(reply);
    return atom;
}

} // namespace

DesktopFileTag::DesktopFileTag(const QString& desktopId) : m_desktopId(desktopId.toUtf8()) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return;
    m_property = Atom(connection, "_KDE_NET_WM_DESKTOP_FILE");
    m_utf8String = Atom(connection, "UTF8_STRING");
    if (m_property != 0 && m_utf8String != 0)
        qGuiApp->installEventFilter(this);
}

DesktopFileTag::~DesktopFileTag() {
    if (qGuiApp != nullptr)
        qGuiApp->removeEventFilter(this);
}

// Set before the window is mapped, when the dock first looks at it.
bool DesktopFileTag::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::PlatformSurface || !watched->isWindowType())
        return false;
    const auto* surface = static_cast<QPlatformSurfaceEvent*>(event);
    auto* window = static_cast<QWindow*>(watched);
    // The same event type also announces that a surface is about to be destroyed, when there is
    // nothing left to tag.
    if (surface->surfaceEventType() != QPlatformSurfaceEvent::SurfaceCreated ||
        window->parent() != nullptr)
        return false;
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return false;
    // Format 8 counts in bytes, so the length is that of the UTF-8 text without its terminator.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                        m_property, m_utf8String, 8, uint32_t(m_desktopId.size()),
                        m_desktopId.constData());
    // xcb only queues the request; flushing sends it now instead of with some later one.
    xcb_flush(connection);
    return false;
}

} // namespace platform
