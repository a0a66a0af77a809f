/*
 * Starts a helper program with SW_HIDE on an X server and checks that its window ends up unmapped.
 * The helper's ready file supplies its pid, WindowsOf() asks the server for that process's
 * windows, and AnyMapped() sums up their state. Hiding happens after the start, so the test polls
 * until a window exists and none is mapped.
 */
#include "platform/shell/LinuxShell.h"
#include "platform/windows/X11WindowSystem.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* Connection() {
    // Qt gives a null interface on other platforms, so this needs a running application on X11.
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Every window the process has below the root, mapped or not, with whether it is mapped.
std::vector<std::pair<xcb_window_t, bool>> WindowsOf(platform::X11WindowSystem& windows,
                                                     int64_t pid) {
    xcb_connection_t* connection = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    std::vector<std::pair<xcb_window_t, bool>> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (windows.windowProcessId(children[i]) != pid)
            continue;
        auto* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        // The reply is null if the window vanished after the tree was read. Override-redirect
        // windows, such as menus and tooltips, bypass the window manager and are left out.
        if (attributes && !attributes->override_redirect)
            found.emplace_back(children[i], attributes->map_state != XCB_MAP_STATE_UNMAPPED);
        std::free(attributes);
    }
    // The caller owns XCB replies. The children array lies inside this one, so it is freed only
    // after the loop.
    std::free(tree);
    return found;
}

bool AnyMapped(const std::vector<std::pair<xcb_window_t, bool>>& windows) {
    return std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w.second; });
}

} // namespace

class TestShellShowMode : public QObject {
    Q_OBJECT

private slots:
    void hiddenProgramLosesItsWindow();
};

void TestShellShowMode::hiddenProgramLosesItsWindow() {
    // Declared before the shell, which holds a plain pointer to it, so that it is destroyed later.
    auto windows = platform::X11WindowSystem::create();
    QVERIFY(windows);
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    platform::LinuxShell shell(windows.get());

    QVERIFY(shell.shellExecute("open", QStringLiteral(DV_WINDOW_HELPER),
                               "\"Launched Mail\" --ready-file \"" + ready + "\"", dir.path(),
                               platform::SW_HIDE) > 32);
    QTRY_VERIFY(QFile::exists(ready));
    QFile readyFile(ready);
    QVERIFY(readyFile.open(QIODevice::ReadOnly));
    const int64_t pid = readyFile.readAll().toLongLong();
    // Text that is not a number converts to 0 and is caught here, before the pid reaches kill().
    QVERIFY(pid > 0);

    // The window was painted, so it was mapped; only the show mode can take it away again.
    QTRY_VERIFY(!WindowsOf(*windows, pid).empty() && !AnyMapped(WindowsOf(*windows, pid)));
    ::kill(pid_t(pid), SIGTERM);
}

QTEST_MAIN(TestShellShowMode)
#include "tst_shellshowmode.moc"
