#include "platform/windows/InProcessWindowSystem.h"
#include "platform/windows/X11WindowSystem.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace platform {

std::unique_ptr<X11WindowSystem> X11WindowSystem::create() {
    // qGuiApp casts blindly; a console-only application object has no native interface.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display())
        return nullptr;
    return std::make_unique<X11WindowSystem>(x11->connection(),
                                             uint32_t(DefaultRootWindow(x11->display())));
}

std::unique_ptr<IWindowSystem> CreateWindowSystem() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto x11 = X11WindowSystem::create())
            return x11;
    }
    return std::make_unique<InProcessWindowSystem>();
}

} // namespace platform
