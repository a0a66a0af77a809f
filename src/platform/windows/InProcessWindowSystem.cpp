/*
 * Serves the window-system interface from the application's own top-level widgets. An
 * application-wide event filter stamps a window with a rising number when it is shown, activated
 * or restacked, and the listing sorts by that stamp to get a stacking order. Ids are handed out on
 * first use and kept as a dynamic property on the widget, so an id is resolved by searching the
 * current top-level widgets, and one whose widget is gone resolves to null. Operations on such an
 * id do nothing or return an empty, false or zero result.
 */
#include "platform/windows/InProcessWindowSystem.h"

#include "platform/windows/OwnWindows.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace {

constexpr char kWindowIdProperty[] = "dvWindowId";
// Qt keeps no stacking order of its own for top-level widgets; the last one shown,
// activated or raised counts as topmost.
constexpr char kRaisedAtProperty[] = "dvRaisedAt";

// Both counters are incremented before use, so the first id is 1 and 0 stays free to mean no
// window.
quint64 g_lastWindowId = 0;
quint64 g_lastRaise = 0;

bool IsListed(const QWidget* widget) {
    const Qt::WindowType type = widget->windowType();
    return (type == Qt::Window || type == Qt::Dialog) && widget->isVisible() &&
           !widget->windowTitle().isEmpty();
}

// A window without a stamp reads as 0 and so sorts below the stamped ones.
quint64 RaisedAt(const QWidget* widget) {
    return widget->property(kRaisedAtProperty).toULongLong();
}

} // namespace

InProcessWindowSystem::InProcessWindowSystem() {
    if (qApp)
        qApp->installEventFilter(this);
}

namespace {

// A window decorated by the toolkit itself draws a new title only with its next frame, and
// a window whose contents stay the same never makes one.
void RedrawDecoration(QWidget* widget) {
    // One pixel is enough to make the toolkit produce a frame, and the decoration is drawn along
    // with it.
    if (widget->isWindow() && widget->isVisible())
        widget->update(QRect(0, 0, 1, 1));
}

} // namespace

bool InProcessWindowSystem::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter sees events of all objects in the application, so the type checks must come
    // before the cast to QWidget.
    if (type == QEvent::Show || type == QEvent::WindowActivate || type == QEvent::ZOrderChange) {
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            watched->setProperty(kRaisedAtProperty, ++g_lastRaise);
    }
    if (type == QEvent::WindowTitleChange && !placesWindows() && watched->isWidgetType())
        RedrawDecoration(static_cast<QWidget*>(watched));
    // The base implementation returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

WindowId InProcessWindowSystem::idOf(QWidget* widget) {
    const QVariant id = widget->property(kWindowIdProperty);
    if (id.isValid())
        return id.toULongLong();
    widget->setProperty(kWindowIdProperty, ++g_lastWindowId);
    return g_lastWindowId;
}

QWidget* InProcessWindowSystem::widgetOf(WindowId window) {
    // A widget that was never given an id reads as 0 below, so without this check 0 would match
    // the first such widget.
    if (window == 0)
        return nullptr;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->property(kWindowIdProperty).toULongLong() == window)
            return widget;
    }
    return nullptr;
}

std::vector<WindowId> InProcessWindowSystem::topLevelWindows() {
    std::vector<QWidget*> listed;
    const auto widgets = QApplication::topLevelWidgets();
    std::copy_if(widgets.begin(), widgets.end(), std::back_inserter(listed), IsListed);
    // Stamps 3, 7 and 0 come out as 7, 3, 0; windows with equal stamps keep the order Qt listed
    // them in.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const QWidget* a, const QWidget* b) { return RaisedAt(a) > RaisedAt(b); });
    std::vector<WindowId> ids;
    ids.reserve(listed.size());
    for (QWidget* widget : listed)
        ids.push_back(idOf(widget));
    return ids;
}

QString InProcessWindowSystem::windowTitle(WindowId window, int maxChars) {
    QWidget* widget = widgetOf(window);
    return widget ? own::CutText(widget->windowTitle(), maxChars) : QString();
}

QString InProcessWindowSystem::controlText(WindowId window, int controlId, int maxChars) {
    QWidget* widget = widgetOf(window);
    return widget ? own::ControlText(widget, controlId, maxChars) : QString();
}

bool InProcessWindowSystem::hasControl(WindowId window, int controlId) {
    QWidget* widget = widgetOf(window);
    return widget && own::FindControl(widget, controlId);
}

bool InProcessWindowSystem::sendCommand(WindowId window, int controlId) {
    QWidget* widget = widgetOf(window);
    return widget && own::SendCommand(widget, controlId);
}

bool InProcessWindowSystem::isShown(WindowId window) {
    const QWidget* widget = widgetOf(window);
    return widget && (widget->isVisible() || widget->isMinimized());
}

void InProcessWindowSystem::hideWindow(WindowId window) {
    if (QWidget* widget = widgetOf(window))
        widget->hide();
}

void InProcessWindowSystem::minimizeWindow(WindowId window) {
    if (QWidget* widget = widgetOf(window))
        widget->showMinimized();
}

void InProcessWindowSystem::maximizeWindow(WindowId window) {
    if (QWidget* widget = widgetOf(window))
        widget->showMaximized();
}

void InProcessWindowSystem::showWithoutActivation(WindowId window) {
    if (QWidget* widget = widgetOf(window))
        own::ShowWithoutActivation(widget);
}

bool InProcessWindowSystem::closeRequest(WindowId window, int /*timeoutMs*/) {
    QWidget* widget = widgetOf(window);
    // The close event is handled inside this call, so there is nothing to time out; false also
    // means that the widget refused to close.
    return widget && widget->close();
}

int64_t InProcessWindowSystem::windowProcessId(WindowId window) {
    return widgetOf(window) ? QCoreApplication::applicationPid() : 0;
}

QStringList InProcessWindowSystem::windowClass(WindowId window) {
    if (!widgetOf(window))
        return {};
    return {QCoreApplication::applicationName()};
}

// Whatever frame the toolkit's platform draws itself, known at once.
std::optional<QMargins> InProcessWindowSystem::frameMargins(QWidget* window,
                                                            std::function<void(QMargins)>) {
    // Asking for the id forces the native window into being, since a widget not yet shown may have
    // no window handle to read margins from. The result is returned directly, so the callback is
    // never needed.
    window->winId();
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

// The toolkit knows its own frame at once.
void InProcessWindowSystem::askFrameMargins(QWidget*) {}

bool InProcessWindowSystem::placesWindows() {
    // A prefix test, because the platform also has variants such as "wayland-egl".
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace platform
