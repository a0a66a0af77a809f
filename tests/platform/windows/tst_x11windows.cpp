#include "platform/windows/X11WindowSystem.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <cstdlib>
#include <memory>
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

using platform::WindowId;
using platform::X11WindowSystem;

namespace {

// Generous: a helper program starts, and a window manager answers, in their own time on a
// busy machine; each wait ends as soon as its condition holds. A window is looked for once
// per try and kept when found: a retry macro looks again after it held, and a window the
// manager is just taking over is in no list for a moment.
constexpr int kWaitMs = 30000;

xcb_connection_t* Connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t Root() {
    return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
}

xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        Connection(), xcb_intern_atom(Connection(), 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void SetWindows(xcb_window_t window, const char* property, const std::vector<xcb_window_t>& list) {
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, Atom(property),
                        XCB_ATOM_WINDOW, 32, uint32_t(list.size()), list.data());
    xcb_flush(Connection());
}

void DeleteProperty(xcb_window_t window, const char* property) {
    xcb_delete_property(Connection(), window, Atom(property));
    xcb_flush(Connection());
}

xcb_window_t CreateWindow(xcb_window_t parent, bool mapped) {
    const xcb_window_t window = xcb_generate_id(Connection());
    xcb_create_window(Connection(), XCB_COPY_FROM_PARENT, window, parent, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (mapped)
        xcb_map_window(Connection(), window);
    xcb_flush(Connection());
    return window;
}

void DestroyWindow(xcb_window_t window) {
    xcb_destroy_window(Connection(), window);
    xcb_flush(Connection());
}

int IndexOf(const std::vector<WindowId>& windows, WindowId window) {
    const auto found = std::find(windows.begin(), windows.end(), window);
    return found == windows.end() ? -1 : int(found - windows.begin());
}

// Another program showing one titled window, ended when the test is done with it.
// The window whose title begins with the given text, 0 when none.
WindowId FindTitled(X11WindowSystem& windows, const QString& title) {
    for (WindowId window : windows.topLevelWindows()) {
        if (windows.windowTitle(window).startsWith(title))
            return window;
    }
    return 0;
}

bool HasProperty(uint32_t window, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            Connection(), xcb_intern_atom(Connection(), 0, uint16_t(qstrlen(name)), name), nullptr),
        &std::free);
    if (!atom)
        return false;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            Connection(), xcb_get_property(Connection(), 0, window, atom->atom, XCB_ATOM_ANY, 0, 1),
            nullptr),
        &std::free);
    return property && property->type != XCB_ATOM_NONE;
}

class Helper {
public:
    explicit Helper(const QString& title, const QStringList& options = {}) : m_title(title) {
        m_process.start(QStringLiteral(DV_WINDOW_HELPER), QStringList{title} + options);
    }
    ~Helper() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QProcess& process() { return m_process; }

    WindowId find(X11WindowSystem& windows) const { return FindTitled(windows, m_title); }

private:
    QString m_title;
    QProcess m_process;
};

bool IsViewable(uint32_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(Connection(),
                                        xcb_get_window_attributes(Connection(), window), nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

class TestX11Windows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void findsAnotherProgramsWindowByTitle();
    void windowThatNamesNoProcessStillHasItsProcess();
    void topmostWindowComesFirst();
    void hidesAndShowsAnotherProgramsWindow();
    void closeRequestEndsTheProgram();
    void refusedCloseRequestTimesOut();
    void ownWindowsHaveControls();
    void followsTheWindowManagersClientList();
    void staleWindowManagerIsIgnored();
    void framedWindowsAreListedByTheirClient();
    void frameQuestionAskedEarlyIsNotAskedAgain();
    void silentWindowManagerHoldsNothingUp();
    void noWindowManagerMeansNoFrame();

private:
    std::unique_ptr<X11WindowSystem> m_windows;
};

void TestX11Windows::init() {
    m_windows = X11WindowSystem::create();
    QVERIFY(m_windows);
}

void TestX11Windows::findsAnotherProgramsWindowByTitle() {
    QVERIFY(dynamic_cast<X11WindowSystem*>(platform::CreateWindowSystem().get()));
    const QString title = QString::fromUtf8("Helper \xE2\x80\x93 \xC3\x9Cnicode Mail");
    Helper helper(title);
    WindowId window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = helper.find(*m_windows)) != 0; }, kWaitMs));
    QCOMPARE(m_windows->windowTitle(window), title);
    QCOMPARE(m_windows->windowTitle(window, 6), QStringLiteral("Helper"));
    QCOMPARE(m_windows->windowProcessId(window), helper.process().processId());
    // Only this process's windows have controls.
    QVERIFY(!m_windows->hasControl(window, platform::kCancelControlId));
    QCOMPARE(m_windows->controlText(window, 1001, 40), QString());
    QVERIFY(!m_windows->sendCommand(window, platform::kCancelControlId));
}

// Plain Xt programs such as xmessage put no process on their windows; the server still knows
// which process made one, so that two launches of such a program are told apart.
void TestX11Windows::windowThatNamesNoProcessStillHasItsProcess() {
    const QString title = QStringLiteral("Window of no named process");
    QProcess xmessage;
    xmessage.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, title});
    QVERIFY(xmessage.waitForStarted());
    WindowId window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = FindTitled(*m_windows, title)) != 0; }, 30000));
    QVERIFY(!HasProperty(uint32_t(window), "_NET_WM_PID"));
    QCOMPARE(m_windows->windowProcessId(window), xmessage.processId());
    xmessage.kill();
    xmessage.waitForFinished();
}

void TestX11Windows::topmostWindowComesFirst() {
    Helper lower(QStringLiteral("Stacked lower"));
    WindowId lowerWindow = 0;
    QVERIFY(QTest::qWaitFor([&] { return (lowerWindow = lower.find(*m_windows)) != 0; }, kWaitMs));
    Helper upper(QStringLiteral("Stacked upper"));
    WindowId upperWindow = 0;
    QVERIFY(QTest::qWaitFor([&] { return (upperWindow = upper.find(*m_windows)) != 0; }, kWaitMs));
    // Found while still withdrawn, it comes first once the window manager has mapped it.
    QTRY_VERIFY_WITH_TIMEOUT(IndexOf(m_windows->topLevelWindows(), upperWindow) <
                                 IndexOf(m_windows->topLevelWindows(), lowerWindow),
                             kWaitMs);

    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(Connection(), uint32_t(lowerWindow), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(Connection());
    QTRY_VERIFY_WITH_TIMEOUT(IndexOf(m_windows->topLevelWindows(), lowerWindow) <
                                 IndexOf(m_windows->topLevelWindows(), upperWindow),
                             kWaitMs);
}

// A hidden window is still one of the top-level windows, as a program started hidden needs
// to be found and closed by its title; it comes after the shown ones.
void TestX11Windows::hidesAndShowsAnotherProgramsWindow() {
    Helper shown(QStringLiteral("Shown Mail"));
    WindowId shownWindow = 0;
    QVERIFY(QTest::qWaitFor([&] { return (shownWindow = shown.find(*m_windows)) != 0; }, kWaitMs));
    Helper helper(QStringLiteral("Connected to Elsewhere"));
    WindowId window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = helper.find(*m_windows)) != 0; }, kWaitMs));
    // The window manager takes a window over, and lets it go again, a while after the window
    // is mapped or withdrawn; until then it is listed where it was.
    QTRY_VERIFY_WITH_TIMEOUT(IndexOf(m_windows->topLevelWindows(), window) <
                                 IndexOf(m_windows->topLevelWindows(), shownWindow),
                             kWaitMs);
    m_windows->hideWindow(window);
    QTRY_VERIFY_WITH_TIMEOUT(!IsViewable(uint32_t(window)), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(IndexOf(m_windows->topLevelWindows(), window) >
                                 IndexOf(m_windows->topLevelWindows(), shownWindow),
                             kWaitMs);
    QCOMPARE(m_windows->windowTitle(window), QStringLiteral("Connected to Elsewhere"));
    m_windows->showWithoutActivation(window);
    QTRY_VERIFY_WITH_TIMEOUT(IsViewable(uint32_t(window)), kWaitMs);
    QVERIFY(IndexOf(m_windows->topLevelWindows(), window) >= 0);
    QCOMPARE(helper.process().state(), QProcess::Running);

    // Hidden, it still takes a close request, and the request waits for its end.
    m_windows->hideWindow(window);
    QTRY_VERIFY_WITH_TIMEOUT(!IsViewable(uint32_t(window)), kWaitMs);
    QVERIFY(m_windows->closeRequest(window, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(helper.process().state(), QProcess::NotRunning, 10000);
    QCOMPARE(helper.process().exitCode(), 0);
}

void TestX11Windows::closeRequestEndsTheProgram() {
    Helper helper(QStringLiteral("Launched News"));
    WindowId window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = helper.find(*m_windows)) != 0; }, kWaitMs));
    QVERIFY(m_windows->closeRequest(window, 10000));
    // The process may have ended while the request waited.
    QTRY_COMPARE_WITH_TIMEOUT(helper.process().state(), QProcess::NotRunning, 10000);
    QCOMPARE(helper.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.process().exitCode(), 0);
    // Nothing left to close.
    QVERIFY(!m_windows->closeRequest(window, 100));
}

void TestX11Windows::refusedCloseRequestTimesOut() {
    Helper helper(QStringLiteral("Stubborn"), {QStringLiteral("--refuse-close")});
    WindowId window = 0;
    QVERIFY(QTest::qWaitFor([&] { return (window = helper.find(*m_windows)) != 0; }, kWaitMs));
    QVERIFY(!m_windows->closeRequest(window, 300));
    QCOMPARE(helper.process().state(), QProcess::Running);
    QVERIFY(IndexOf(m_windows->topLevelWindows(), window) >= 0);
}

void TestX11Windows::ownWindowsHaveControls() {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Connected to Home"));
    auto* speed = new QLabel(QStringLiteral("Connected at 28800 bps"), &dialog);
    speed->setProperty(platform::kControlIdProperty, 1001);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setProperty(platform::kControlIdProperty, platform::kCancelControlId);
    QSignalSpy clicks(cancel, &QPushButton::clicked);
    dialog.show();
    const auto window = WindowId(dialog.winId());
    QTRY_VERIFY_WITH_TIMEOUT(IndexOf(m_windows->topLevelWindows(), window) >= 0, kWaitMs);

    QCOMPARE(m_windows->windowTitle(window), QStringLiteral("Connected to Home"));
    QCOMPARE(m_windows->windowProcessId(window), QCoreApplication::applicationPid());
    QCOMPARE(m_windows->controlText(window, 1001, 40), QStringLiteral("Connected at 28800 bps"));
    QVERIFY(m_windows->sendCommand(window, platform::kCancelControlId));
    QCOMPARE(clicks.count(), 1);

    m_windows->hideWindow(window);
    QVERIFY(!dialog.isVisible());
    m_windows->showWithoutActivation(window);
    QVERIFY(dialog.isVisible());
    QVERIFY(m_windows->closeRequest(window));
    QVERIFY(!dialog.isVisible());
}

void TestX11Windows::followsTheWindowManagersClientList() {
    const xcb_window_t check = CreateWindow(Root(), false);
    const xcb_window_t bottom = CreateWindow(Root(), false);
    const xcb_window_t middle = CreateWindow(Root(), false);
    const xcb_window_t top = CreateWindow(Root(), false);
    SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
    SetWindows(Root(), "_NET_SUPPORTING_WM_CHECK", {check});
    SetWindows(Root(), "_NET_CLIENT_LIST_STACKING", {bottom, middle, top});

    const auto windows = m_windows->topLevelWindows();

    DeleteProperty(Root(), "_NET_CLIENT_LIST_STACKING");
    DeleteProperty(Root(), "_NET_SUPPORTING_WM_CHECK");
    for (xcb_window_t window : {check, bottom, middle, top})
        DestroyWindow(window);
    QCOMPARE(windows, (std::vector<WindowId>{top, middle, bottom}));
}

void TestX11Windows::staleWindowManagerIsIgnored() {
    // The check window no longer names itself: its manager is gone.
    const xcb_window_t check = CreateWindow(Root(), false);
    const xcb_window_t listed = CreateWindow(Root(), false);
    const xcb_window_t mapped = CreateWindow(Root(), true);
    SetWindows(Root(), "_NET_SUPPORTING_WM_CHECK", {check});
    SetWindows(Root(), "_NET_CLIENT_LIST_STACKING", {listed});

    const auto windows = m_windows->topLevelWindows();

    DeleteProperty(Root(), "_NET_CLIENT_LIST_STACKING");
    DeleteProperty(Root(), "_NET_SUPPORTING_WM_CHECK");
    for (xcb_window_t window : {check, listed, mapped})
        DestroyWindow(window);
    QCOMPARE(IndexOf(windows, listed), -1);
    QVERIFY(IndexOf(windows, mapped) >= 0);
}

void TestX11Windows::framedWindowsAreListedByTheirClient() {
    const xcb_window_t frame = CreateWindow(Root(), true);
    const xcb_window_t decoration = CreateWindow(frame, true);
    const xcb_window_t client = CreateWindow(decoration, true);
    const uint32_t normalState[] = {1, 0};
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, client, Atom("WM_STATE"),
                        Atom("WM_STATE"), 32, 2, normalState);
    xcb_flush(Connection());

    const auto windows = m_windows->topLevelWindows();

    DestroyWindow(frame);
    QVERIFY(IndexOf(windows, client) >= 0);
    QCOMPARE(IndexOf(windows, frame), -1);
}

namespace {

// A second client that takes the window manager's part: it is sent what clients ask of one.
class FakeWindowManager {
public:
    FakeWindowManager() : m_connection(xcb_connect(nullptr, nullptr)) {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(m_connection, Root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        SetWindows(m_check, "_NET_SUPPORTING_WM_CHECK", {m_check});
        SetWindows(Root(), "_NET_SUPPORTING_WM_CHECK", {m_check});
    }
    ~FakeWindowManager() {
        DeleteProperty(Root(), "_NET_SUPPORTING_WM_CHECK");
        DestroyWindow(m_check);
        xcb_disconnect(m_connection);
    }

    // The windows whose frame was asked about so far.
    std::vector<xcb_window_t> FrameQuestions() {
        // A round trip first: whatever was sent before now has arrived.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                message->type == Atom("_NET_REQUEST_FRAME_EXTENTS"))
                m_questions.push_back(message->window);
            std::free(event);
        }
        return m_questions;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_check = CreateWindow(Root(), false);
    std::vector<xcb_window_t> m_questions;
};

} // namespace

void TestX11Windows::frameQuestionAskedEarlyIsNotAskedAgain() {
    FakeWindowManager manager;
    QWidget window;
    m_windows->askFrameMargins(&window);
    const auto id = xcb_window_t(window.winId());
    QTRY_COMPARE_WITH_TIMEOUT(manager.FrameQuestions(), std::vector<xcb_window_t>{id}, kWaitMs);
    // Left, right, top, bottom, as the manager answers.
    const uint32_t extents[] = {3, 4, 20, 5};
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, id, Atom("_NET_FRAME_EXTENTS"),
                        XCB_ATOM_CARDINAL, 32, 4, extents);
    xcb_flush(Connection());

    int late = 0;
    QCOMPARE(m_windows->frameMargins(&window, [&](QMargins) { ++late; }),
             std::optional<QMargins>(QMargins(3, 20, 4, 5)));
    QCOMPARE(manager.FrameQuestions(), std::vector<xcb_window_t>{id});
    QCOMPARE(late, 0);
}

namespace {

void SetFrameExtents(xcb_window_t window, const std::array<uint32_t, 4>& leftRightTopBottom) {
    xcb_change_property(Connection(), XCB_PROP_MODE_REPLACE, window, Atom("_NET_FRAME_EXTENTS"),
                        XCB_ATOM_CARDINAL, 32, 4, leftRightTopBottom.data());
    xcb_flush(Connection());
}

} // namespace

// A manager that owns the check window but never answers the question: nothing waits for it,
// and extents it puts on the window later, when it frames it, are handed on once.
void TestX11Windows::silentWindowManagerHoldsNothingUp() {
    FakeWindowManager manager;
    QWidget window;
    const auto id = xcb_window_t(window.winId());
    std::vector<QMargins> late;
    QCOMPARE(m_windows->frameMargins(&window, [&](QMargins margins) { late.push_back(margins); }),
             std::nullopt);
    QCOMPARE(manager.FrameQuestions(), std::vector<xcb_window_t>{id});

    SetFrameExtents(id, {3, 4, 20, 5});
    QTRY_COMPARE_WITH_TIMEOUT(late, std::vector<QMargins>{QMargins(3, 20, 4, 5)}, kWaitMs);

    // Told once: a second change comes before the other window's answer, and is not handed on.
    QWidget other;
    std::vector<QMargins> otherLate;
    QCOMPARE(
        m_windows->frameMargins(&other, [&](QMargins margins) { otherLate.push_back(margins); }),
        std::nullopt);
    SetFrameExtents(id, {6, 6, 6, 6});
    SetFrameExtents(xcb_window_t(other.winId()), {1, 1, 1, 1});
    QTRY_COMPARE_WITH_TIMEOUT(otherLate, std::vector<QMargins>{QMargins(1, 1, 1, 1)}, kWaitMs);
    QCOMPARE(late, std::vector<QMargins>{QMargins(3, 20, 4, 5)});
}

void TestX11Windows::noWindowManagerMeansNoFrame() {
    QWidget window;
    QCOMPARE(m_windows->frameMargins(&window, [](QMargins) { QFAIL("no manager to answer"); }),
             std::optional<QMargins>(QMargins()));
}

QTEST_MAIN(TestX11Windows)
#include "tst_x11windows.moc"
