// The real program under a window manager that says it follows the conventions but never
// answers the frame-extents question (several tiling and minimal ones): the window must not
// wait for the answer, and extents the manager puts on the window only when it frames it
// still bring the frame to the stored rectangle, whether or not the manager moved the window
// as its frame would before it said so, and even when it said so while the window was
// maximised, with the thinner frame of that state.

#include "ProgramRun.h"

#include <QPoint>
#include <QRect>
#include <QTest>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Maps and moves windows as they ask, frames nothing, and leaves the frame question unanswered;
// told a frame's offset, it moves each window by that offset as it maps it, as a manager
// putting a frame around it does. It runs on a connection and a thread of its own, as a
// window manager is a program of its own.
class SilentWindowManager {
public:
    explicit SilentWindowManager(QPoint offsetOnMap)
        : m_connection(xcb_connect(nullptr, nullptr)), m_offsetOnMap(offsetOnMap) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        const uint32_t mask =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const std::unique_ptr<xcb_generic_error_t, FreeDeleter> refused(xcb_request_check(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask)));
        m_running = !refused;
        m_question = Atom(m_connection, "_NET_REQUEST_FRAME_EXTENTS");
        m_extents = Atom(m_connection, "_NET_FRAME_EXTENTS");
        m_protocols = Atom(m_connection, "WM_PROTOCOLS");
        m_ping = Atom(m_connection, "_NET_WM_PING");
        m_state = Atom(m_connection, "_NET_WM_STATE");
        m_maximised = {Atom(m_connection, "_NET_WM_STATE_MAXIMIZED_VERT"),
                       Atom(m_connection, "_NET_WM_STATE_MAXIMIZED_HORZ")};
        m_check = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_check, m_root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t checkAtom = Atom(m_connection, "_NET_SUPPORTING_WM_CHECK");
        for (xcb_window_t owner : {m_check, m_root})
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, owner, checkAtom,
                                XCB_ATOM_WINDOW, 32, 1, &m_check);
        xcb_flush(m_connection);
        if (m_running)
            m_thread = std::thread([this] { Run(); });
    }
    ~SilentWindowManager() {
        // A message to itself ends its loop.
        xcb_client_message_event_t stop{};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = m_check;
        xcb_send_event(m_connection, 0, m_check, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&stop));
        xcb_flush(m_connection);
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_connection);
    }
    SilentWindowManager(const SilentWindowManager&) = delete;
    SilentWindowManager& operator=(const SilentWindowManager&) = delete;

    bool Runs() const { return m_running; }
    int Questions() const { return m_questions; }
    int Pongs() const { return m_pongs; }
    // Frames the window at last, as some managers only say once they manage it.
    // With a stale rectangle, the window is first told it stands there, and told where it
    // really stands only after the extents: what a program on a busy machine reads when the
    // answer overtakes the news of its own move.
    void PutFrameExtents(xcb_window_t window, const std::array<uint32_t, 4>& leftRightTopBottom,
                         const QRect& stale = QRect()) {
        if (!stale.isNull())
            TellGeometry(window, stale);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_extents,
                            XCB_ATOM_CARDINAL, 32, 4, leftRightTopBottom.data());
        xcb_flush(m_connection);
        if (!stale.isNull()) {
            // A manager busy elsewhere: the program has read the answer by the time it hears.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            TellGeometry(window, CurrentGeometry(window));
            xcb_flush(m_connection);
        }
    }

    // Says the window is maximised, as a manager does once it manages a window mapped so.
    void ConfirmMaximised(xcb_window_t window) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_state, XCB_ATOM_ATOM, 32,
                            uint32_t(m_maximised.size()), m_maximised.data());
        xcb_flush(m_connection);
    }

    // A pong comes back once the program has handled everything it was sent before the ping.
    void Ping(xcb_window_t window) {
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = window;
        ping.type = m_protocols;
        ping.data.data32[0] = m_ping;
        ping.data.data32[1] = XCB_CURRENT_TIME;
        ping.data.data32[2] = window;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&ping));
        xcb_flush(m_connection);
    }

    // Takes the window out of maximised where it stands, as a manager that had not resized it
    // would: the normal frame first, then the state, in the order openbox tells them.
    void Unmaximise(xcb_window_t window, const std::array<uint32_t, 4>& leftRightTopBottom) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_extents,
                            XCB_ATOM_CARDINAL, 32, 4, leftRightTopBottom.data());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_state, XCB_ATOM_ATOM, 32,
                            0, nullptr);
        xcb_flush(m_connection);
    }

private:
    void Run() {
        while (auto* raw = xcb_wait_for_event(m_connection)) {
            const std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(raw);
            if (!Handle(event.get()))
                return;
            xcb_flush(m_connection);
        }
    }

    bool Handle(const xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST:
            Map(reinterpret_cast<const xcb_map_request_event_t*>(event)->window);
            break;
        case XCB_CONFIGURE_REQUEST:
            Configure(*reinterpret_cast<const xcb_configure_request_event_t*>(event));
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->window == m_check)
                return false;
            if (message->type == m_question)
                ++m_questions;
            if (message->type == m_protocols && message->data.data32[0] == m_ping)
                ++m_pongs;
            break;
        }
        default:
            break;
        }
        return true;
    }

    QRect CurrentGeometry(xcb_window_t window) {
        const std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        return geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height)
                        : QRect();
    }

    // A synthetic ConfigureNotify, as managers send one to say where a window stands.
    void TellGeometry(xcb_window_t window, const QRect& rect) {
        xcb_configure_notify_event_t told{};
        told.response_type = XCB_CONFIGURE_NOTIFY;
        told.event = window;
        told.window = window;
        told.x = int16_t(rect.x());
        told.y = int16_t(rect.y());
        told.width = uint16_t(rect.width());
        told.height = uint16_t(rect.height());
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&told));
    }

    void Map(xcb_window_t window) {
        if (!m_offsetOnMap.isNull()) {
            const std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
                xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window),
                                       nullptr));
            if (geometry) {
                const std::array<uint32_t, 2> moved{uint32_t(geometry->x + m_offsetOnMap.x()),
                                                    uint32_t(geometry->y + m_offsetOnMap.y())};
                xcb_configure_window(m_connection, window,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moved.data());
            }
        }
        xcb_map_window(m_connection, window);
    }

    void Configure(const xcb_configure_request_event_t& request) {
        // The values go in the order of their mask bits.
        std::vector<uint32_t> values;
        const std::pair<uint16_t, uint32_t> fields[] = {
            {XCB_CONFIG_WINDOW_X, uint32_t(request.x)},
            {XCB_CONFIG_WINDOW_Y, uint32_t(request.y)},
            {XCB_CONFIG_WINDOW_WIDTH, request.width},
            {XCB_CONFIG_WINDOW_HEIGHT, request.height},
            {XCB_CONFIG_WINDOW_BORDER_WIDTH, request.border_width},
        };
        uint16_t mask = 0;
        for (const auto& [bit, value] : fields) {
            if (request.value_mask & bit) {
                mask |= bit;
                values.push_back(value);
            }
        }
        xcb_configure_window(m_connection, request.window, mask, values.data());
    }

    xcb_connection_t* m_connection;
    QPoint m_offsetOnMap;
    xcb_window_t m_root = 0;
    xcb_window_t m_check = 0;
    xcb_atom_t m_question = 0;
    xcb_atom_t m_extents = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    xcb_atom_t m_state = 0;
    std::array<xcb_atom_t, 2> m_maximised{};
    bool m_running = false;
    std::atomic<int> m_questions = 0;
    std::atomic<int> m_pongs = 0;
    std::thread m_thread;
};

const QString kSettingsKey = kProductKey + QStringLiteral("\\Settings");
const QString kPlacement = QStringLiteral("0,1,-1,-1,-1,-1,100,120,900,720");

QString StoredPlacement(const QString& placement = kPlacement) {
    return "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kSettingsKey + "]\n\"WindowPos\"=\"" + placement +
           "\"\n";
}

} // namespace

class TestSilentWindowManager : public QObject {
    Q_OBJECT

private slots:
    void windowComesUnframedThenMovesWithLateExtents_data();
    void windowComesUnframedThenMovesWithLateExtents();
    void extentsToldWhileMaximisedAreNotTheNormalFrame();
};

void TestSilentWindowManager::windowComesUnframedThenMovesWithLateExtents_data() {
    QTest::addColumn<QPoint>("offsetOnMap");
    QTest::addColumn<QRect>("stale");
    QTest::newRow("left where it asked") << QPoint() << QRect();
    // What a busy machine shows under a manager that answers: the window framed and moved
    // before the program reads the answer; or the answer read before the news of the move.
    QTest::newRow("moved as by its frame") << QPoint(4, 22) << QRect();
    QTest::newRow("told of its move after the answer") << QPoint() << QRect(1, 20, 640, 480);
}

// Before, the program waited for the answer, gave up, and left the window where a frame of no
// width would have put it; and a window its manager had moved already stayed where the move
// put it, its frame wider than the stored one.
void TestSilentWindowManager::windowComesUnframedThenMovesWithLateExtents() {
    QFETCH(QPoint, offsetOnMap);
    QFETCH(QRect, stale);
    SilentWindowManager manager(offsetOnMap);
    QVERIFY2(manager.Runs(), "another window manager holds the screen");
    ProgramRun run;
    QVERIFY(run.Import(StoredPlacement()));
    QVERIFY(run.Start());
    QTRY_COMPARE_WITH_TIMEOUT(
        run.Geometry(), QRect(QPoint(100, 120) + offsetOnMap, QSize(800, 600)), kProgramWaitMs);
    QVERIFY(manager.Questions() > 0);

    manager.PutFrameExtents(xcb_window_t(run.MainWindow()), {4, 6, 22, 5}, stale);
    QTRY_COMPARE_WITH_TIMEOUT(run.Geometry(), QRect(104, 142, 790, 573), kProgramWaitMs);
    QCOMPARE(run.FrameGeometry(), QRect(100, 120, 800, 600));
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(kPlacement));
}

// Before, a window placed maximised took the maximised frame's extents for its normal frame:
// brought back to normal, it either stayed where a frame of no width would have put it or
// was placed inside a frame as thin as the maximised one.
void TestSilentWindowManager::extentsToldWhileMaximisedAreNotTheNormalFrame() {
    SilentWindowManager manager{QPoint()};
    QVERIFY2(manager.Runs(), "another window manager holds the screen");
    ProgramRun run;
    QVERIFY(run.Import(StoredPlacement(QStringLiteral("2,3,-1,-1,-1,-1,100,120,900,720"))));
    QVERIFY(run.Start());
    QTRY_COMPARE_WITH_TIMEOUT(run.Geometry(), QRect(100, 120, 800, 600), kProgramWaitMs);
    const auto window = xcb_window_t(run.MainWindow());
    manager.ConfirmMaximised(window);
    manager.PutFrameExtents(window, {0, 0, 19, 0});
    manager.Ping(window);
    QTRY_VERIFY_WITH_TIMEOUT(manager.Pongs() > 0, kProgramWaitMs);

    manager.Unmaximise(window, {4, 6, 22, 5});
    QTRY_COMPARE_WITH_TIMEOUT(run.Geometry(), QRect(104, 142, 790, 573), kProgramWaitMs);
    QCOMPARE(run.FrameGeometry(), QRect(100, 120, 800, 600));
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(kPlacement));
}

QTEST_MAIN(TestSilentWindowManager)
#include "e2e_silent_wm.moc"
