// The real program under a window manager that says it follows the conventions but never
// answers the frame-extents question (several tiling and minimal ones): the window must not
// wait for the answer, and extents the manager puts on the window only when it frames it
// still bring the frame to the stored rectangle, whether or not the manager moved the window
// as its frame would before it said so.

#include "ProgramRun.h"

#include <QPoint>
#include <QTest>
#include <array>
#include <atomic>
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
    // Frames the window at last, as some managers only say once they manage it.
    void PutFrameExtents(xcb_window_t window, const std::array<uint32_t, 4>& leftRightTopBottom) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_extents,
                            XCB_ATOM_CARDINAL, 32, 4, leftRightTopBottom.data());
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
            break;
        }
        default:
            break;
        }
        return true;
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
    bool m_running = false;
    std::atomic<int> m_questions = 0;
    std::thread m_thread;
};

const QString kSettingsKey = kProductKey + QStringLiteral("\\Settings");
const QString kPlacement = QStringLiteral("0,1,-1,-1,-1,-1,100,120,900,720");

QString StoredPlacement() {
    return "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kSettingsKey + "]\n\"WindowPos\"=\"" + kPlacement +
           "\"\n";
}

} // namespace

class TestSilentWindowManager : public QObject {
    Q_OBJECT

private slots:
    void windowComesUnframedThenMovesWithLateExtents_data();
    void windowComesUnframedThenMovesWithLateExtents();
};

void TestSilentWindowManager::windowComesUnframedThenMovesWithLateExtents_data() {
    QTest::addColumn<QPoint>("offsetOnMap");
    QTest::newRow("left where it asked") << QPoint();
    // What a busy machine shows under a manager that answers: the window framed and moved
    // before the program reads the answer.
    QTest::newRow("moved as by its frame") << QPoint(4, 22);
}

// Before, the program waited for the answer, gave up, and left the window where a frame of no
// width would have put it; and a window its manager had moved already stayed where the move
// put it, its frame wider than the stored one.
void TestSilentWindowManager::windowComesUnframedThenMovesWithLateExtents() {
    QFETCH(QPoint, offsetOnMap);
    SilentWindowManager manager(offsetOnMap);
    QVERIFY2(manager.Runs(), "another window manager holds the screen");
    ProgramRun run;
    QVERIFY(run.Import(StoredPlacement()));
    QVERIFY(run.Start());
    QTRY_COMPARE_WITH_TIMEOUT(
        run.Geometry(), QRect(QPoint(100, 120) + offsetOnMap, QSize(800, 600)), kProgramWaitMs);
    QVERIFY(manager.Questions() > 0);

    manager.PutFrameExtents(xcb_window_t(run.MainWindow()), {4, 6, 22, 5});
    QTRY_COMPARE_WITH_TIMEOUT(run.Geometry(), QRect(104, 142, 790, 573), kProgramWaitMs);
    QCOMPARE(run.FrameGeometry(), QRect(100, 120, 800, 600));
    QVERIFY(run.CloseBox());
    QCOMPARE(run.Text(kSettingsKey, "WindowPos"), std::optional<QString>(kPlacement));
}

QTEST_MAIN(TestSilentWindowManager)
#include "e2e_silent_wm.moc"
