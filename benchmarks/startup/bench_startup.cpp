// Start-up time of the program against a minimal Qt Widgets window: each is started in turn,
// timed from the start of its process to the first window that comes on the screen, and
// ended. A third program, a main window with a menu bar and a status line at the program's
// size, shows how much of the difference any window with text pays. Run it on an X display
// of its own (tests/support/xsession.sh makes one); each run of the program gets a fresh
// user: new settings, data and start directory.
//
// Usage: bench_startup [runs [program]]
//            default 9 runs and the program of this build; prints each median and the
//            ratios, the one to the minimal window last
//        bench_startup --once NAME [PATH]
//            one start of "dialvane", "minimal" or "text" (or of another build of it), for
//            outside timers

#include "platform/system/SessionBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr int kWindowTimeoutMs = 60000;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

class XDisplay {
public:
    XDisplay() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Every window mapped on the root, a window manager's frame included.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~XDisplay() { xcb_disconnect(m_connection); }

    bool IsOpen() const { return !xcb_connection_has_error(m_connection); }

    void DropPendingEvents() {
        while (
            std::unique_ptr<xcb_generic_event_t, FreeDeleter>(xcb_poll_for_event(m_connection))) {
        }
    }

    // Waits for the next top-level window to be mapped; false at the time limit.
    bool WaitForMappedWindow(const QElapsedTimer& since) {
        const int fd = xcb_get_file_descriptor(m_connection);
        while (since.elapsed() < kWindowTimeoutMs) {
            while (std::unique_ptr<xcb_generic_event_t, FreeDeleter> event{
                xcb_poll_for_event(m_connection)}) {
                if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                    continue;
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
                if (!map->override_redirect)
                    return true;
            }
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval wait{0, 100000};
            select(fd + 1, &readable, nullptr, nullptr, &wait);
        }
        return false;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

struct Program {
    const char* name;
    QString path;
    bool freshUser;
    const char* argument;
};

// One start: milliseconds to the first window, or nothing when none came.
std::optional<double> TimeStart(XDisplay& display, const Program& program) {
    QTemporaryDir user;
    QDir(user.path()).mkpath("config");
    QDir(user.path()).mkpath("data");
    QDir(user.path()).mkpath("start");
    display.DropPendingEvents();
    QElapsedTimer elapsed;
    elapsed.start();
    const pid_t child = fork();
    if (child == 0) {
        if (program.freshUser) {
            setenv("XDG_CONFIG_HOME", qPrintable(user.filePath("config")), 1);
            setenv("XDG_DATA_HOME", qPrintable(user.filePath("data")), 1);
            if (chdir(qPrintable(user.filePath("start"))) != 0)
                _exit(127);
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const QByteArray path = program.path.toLocal8Bit();
        execl(path.constData(), path.constData(), program.argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0)
        return std::nullopt;
    const bool shown = display.WaitForMappedWindow(elapsed);
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!shown)
        return std::nullopt;
    return ms;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // The program refuses to start a session bus where none is named; the yardsticks get the
    // same rule, or their first text would wait for one to be started.
    platform::RefuseSessionBusAutolaunch();
    QCoreApplication app(argc, argv);
    XDisplay display;
    if (!display.IsOpen()) {
        std::fprintf(stderr, "bench_startup: needs an X display\n");
        return 2;
    }
    Program programs[] = {
        {"dialvane", QStringLiteral(DIALVANE_EXE), true, nullptr},
        {"minimal Qt window", QStringLiteral(MINIMAL_WINDOW_EXE), false, nullptr},
        {"window with text", QStringLiteral(MINIMAL_WINDOW_EXE), false, "--text"}};
    constexpr int kPrograms = 3;
    if (argc > 2 && std::strcmp(argv[1], "--once") == 0) {
        const int which = std::strcmp(argv[2], "dialvane") == 0 ? 0
                          : std::strcmp(argv[2], "text") == 0   ? 2
                                                                : 1;
        Program program = programs[which];
        if (argc > 3)
            program.path = QString::fromLocal8Bit(argv[3]);
        const auto ms = TimeStart(display, program);
        if (!ms)
            return 1;
        std::printf("%.1f ms\n", *ms);
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (argc > 2)
        programs[0].path = QString::fromLocal8Bit(argv[2]);
    // One warm-up each, so all start from a warm file cache.
    for (const Program& program : programs)
        TimeStart(display, program);
    std::vector<double> times[kPrograms];
    // The program's time over each yardstick's, run by run.
    std::vector<double> ratios[kPrograms];
    for (int run = 0; run < runs; ++run) {
        double round[kPrograms] = {};
        for (int i = 0; i < kPrograms; ++i) {
            const auto ms = TimeStart(display, programs[i]);
            if (!ms) {
                std::fprintf(stderr, "bench_startup: %s showed no window\n", programs[i].name);
                return 1;
            }
            round[i] = *ms;
            times[i].push_back(*ms);
        }
        for (int i = 1; i < kPrograms; ++i)
            ratios[i].push_back(round[0] / round[i]);
    }
    std::printf("start to first window, median of %d alternating runs\n", runs);
    for (int i = 0; i < kPrograms; ++i)
        std::printf("  %-18s %8.1f ms\n", programs[i].name, Median(times[i]));
    for (int i = kPrograms - 1; i >= 1; --i)
        std::printf("  ratio to the %-18s %.2f (median of rounds)\n", programs[i].name,
                    Median(ratios[i]));
    return 0;
}
