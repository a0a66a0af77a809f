/*
 * Checks how a connection is watched once it is up: reading and matching the service's status
 * window, drops, lines closed by others, adoption at start-up, and what happens at exit. Most
 * tests follow one path: settings and entries are written, the main window is started, a line is
 * connected, and the simulated service is then made to change it. A call to RefreshConnections()
 * is one supervision pass, in which the program compares its connection record with the service's
 * lines. Steps deferred to a timer are awaited with a timeout, while the results of a pass are
 * checked directly after it.
 */
#include "tst_engine.h"

#include "EngineFixture.h"
#include "billing/BillHistoryObj.h"
#include "billing/ProviderObj.h"
#include "common/Commands.h"
#include "common/ConnectObj.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "common/TreeObj.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "dial/DialEngine.h"
#include "dial/Supervision.h"
#include "platform/windows/InProcessWindowSystem.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>

using namespace platform;

namespace {

// Upper bound in milliseconds for waits on deferred steps. The waiting macros go on as soon as the
// value matches, so a passing test does not spend this time.
constexpr int kLong = 15000;

// A stand-in for the service's status window; an empty text leaves that control out.
std::unique_ptr<QWidget> StatusWindow(const QString& title, const QString& speed,
                                      const QString& elapsed, const QString& detail) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window.get());
    // The control ids under which speed, elapsed time and detail are looked up; the label's
    // property set below is what makes a control findable by id.
    const std::pair<int, QString> controls[] = {{1001, speed}, {1002, elapsed}, {1007, detail}};
    for (const auto& [id, text] : controls) {
        if (text.isEmpty())
            continue;
        auto* label = new QLabel(text, window.get());
        label->setProperty(kControlIdProperty, id);
        layout->addWidget(label);
    }
    // Shown before it is returned. The caller owns the window, and it is gone as soon as the
    // pointer is released.
    window->show();
    return window;
}

// True only when the service knows the handle and reports it connected, so a dropped line and an
// unknown handle both give false.
bool IsUp(IRas& ras, HRASCONN handle) {
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    return ras.RasGetConnectStatusA(handle, &status) == RAS_SUCCESS &&
           status.rasconnstate == RASCS_Connected;
}

// Stricter than not being up: a dropped line keeps a valid handle until it is hung up, and only
// then does the service answer with an invalid handle.
bool IsGone(IRas& ras, HRASCONN handle) {
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    return ras.RasGetConnectStatusA(handle, &status) == ERROR_INVALID_HANDLE;
}

// The service's own dialog, found by its window title. Null means that no such window exists; one
// that exists may still be hidden, so callers check visibility as well.
QWidget* ReestablishDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QStringLiteral("Reestablish Connection"))
            return widget;
    }
    return nullptr;
}

// A clock put forward by hand from the one it follows: a later pass without waiting for it.
class AheadClock : public IClock {
public:
    explicit AheadClock(IClock& real) : m_real(real) {}
    int32_t now() override { return m_real.now() + m_aheadSeconds; }
    // Both readings move by the same amount: 2 seconds ahead adds 2 to now() and 2000 to the tick
    // count. The unsigned sum wraps round at 32 bits as a tick counter does.
    uint32_t tickCount() override { return m_real.tickCount() + uint32_t(m_aheadSeconds) * 1000u; }
    void advance(int32_t seconds) { m_aheadSeconds += seconds; }

private:
    IClock& m_real;
    int32_t m_aheadSeconds = 0;
};

// Puts a clock in the platform for a scope.
class ClockInUse {
public:
    // The previous clock is read in the initialiser, before the body replaces it. The new clock is
    // not owned and must outlive this object, so it has to be declared first.
    explicit ClockInUse(IClock* clock) : m_previous(services().clock) { services().clock = clock; }
    ~ClockInUse() { services().clock = m_previous; }
    // A copy would put the previous clock back a second time, at a moment nobody chose.
    ClockInUse(const ClockInUse&) = delete;
    ClockInUse& operator=(const ClockInUse&) = delete;

private:
    IClock* m_previous;
};

// A connect of the engine, complete; the connection's handle.
HRASCONN ConnectWithEngine(EngineFixture& fixture, const QString& name) {
    // Returns 0 when the dial command is refused or the connection does not complete, so callers
    // check the handle before using it.
    fixture.Select(name);
    if (!fixture.m_frame->RouteCommand(ID_DIAL_SELECTED) || !fixture.WaitConnected())
        return 0;
    return fixture.m_frame->ConnectionPane()->m_pConnection->m_hRasConn;
}

// Drops the line once, as the main window minimises: in the middle of finishing a connect.
class DropOnMinimise : public QObject {
public:
    DropOnMinimise(QWidget& window, SimulatedRas& ras) : m_window(window), m_ras(ras) {
        window.installEventFilter(this);
    }
    bool dropped() const { return m_dropped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Acts on the first change to the minimised state only. If there is not exactly one line
        // at that moment, nothing is dropped, the flag stays false and a later change tries again.
        if (watched == &m_window && event->type() == QEvent::WindowStateChange &&
            m_window.isMinimized() && !m_dropped) {
            const std::vector<RasConnectionRecord> lines = m_ras.connections().list();
            m_dropped = lines.size() == 1 && m_ras.DropLine(lines[0].handle) == RAS_SUCCESS;
        }
        // The event is passed on, so the window still minimises as it would without the filter.
        return false;
    }

private:
    QWidget& m_window;
    SimulatedRas& m_ras;
    bool m_dropped = false;
};

} // namespace

void SupervisionTest::connectedToWindowIsRead_data() {
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("elapsed");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<QList<int>>("hms");
    QTest::newRow("as the service shows it")
        << "Connected at 28800 bps"
        << "1:02:03"
        << "PPP: Internet" << true << "28800" << QList<int>{1, 2, 3};
    QTest::newRow("no digit in the speed") << "Connected"
                                           << "0:00:07"
                                           << "x" << true << "???" << QList<int>{0, 0, 7};
    // Whatever follows the digits without a blank is kept, so "at 57600bps, V.34" gives
    // "57600bps,". A missing part of the time counts as zero: "10:5" is 10 hours, 5 minutes, 0
    // seconds.
    QTest::newRow("speed runs to the next blank")
        << "at 57600bps, V.34"
        << "10:5"
        << "x" << true << "57600bps," << QList<int>{10, 5, 0};
    // A window lacking the detail or the elapsed control is not read at all: the result is null,
    // not a record with gaps.
    QTest::newRow("no detail control") << "Connected at 28800 bps"
                                       << "0:00:01"
                                       << "" << false << "" << QList<int>{};
    QTest::newRow("no elapsed control") << "Connected at 28800 bps"
                                        << ""
                                        << "x" << false << "" << QList<int>{};
}

void SupervisionTest::connectedToWindowIsRead() {
    QFETCH(QString, speed);
    QFETCH(QString, elapsed);
    QFETCH(QString, detail);
    QFETCH(bool, read);
    QFETCH(QString, speedText);
    QFETCH(QList<int>, hms);
    TestPlatform platform;
    const auto window = StatusWindow("Connected to A", speed, elapsed, detail);
    const WindowId id = InProcessWindowSystem::idOf(window.get());

    const auto info = ReadConnectedToWindow(id);
    QCOMPARE(info != nullptr, read);
    // Without a result there is nothing to compare; the remaining columns of such rows are empty.
    if (!read)
        return;
    QCOMPARE(info->m_window, id);
    QCOMPARE(QString::fromUtf8(info->m_speedText), speedText);
    QCOMPARE((QList<int>{info->m_hours, info->m_minutes, info->m_seconds}), hms);
    QCOMPARE(QString::fromUtf8(info->m_detailText), detail);
}

void SupervisionTest::connectedToWindowMatching_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("found");
    // An empty setting leaves the stored title alone, so this row matches through the default.
    QTest::newRow("default title") << "Connected to A"
                                   << "A"
                                   << "" << true;
    QTest::newRow("title is case-sensitive") << "connected to A"
                                             << "A"
                                             << "" << false;
    QTest::newRow("other setting") << "Connected to A"
                                   << "A"
                                   << "Verbunden mit" << false;
    // The setting "Nope" rules out a match by the configured title, leaving the entry name. Its
    // first eight letters, "LongEntr", also begin "LongEntrance", so that window is found;
    // "LongEntXYZ" shares only seven and is not.
    QTest::newRow("first 8 of the entry") << "LongEntrance"
                                          << "LongEntryName"
                                          << "Nope" << true;
    QTest::newRow("7 of the entry") << "LongEntXYZ"
                                    << "LongEntryName"
                                    << "Nope" << false;
    // An entry name shorter than eight letters must equal the whole title: "AB" matches "AB" but
    // not "ABC".
    QTest::newRow("short entry, whole title") << "AB"
                                              << "AB"
                                              << "Nope" << true;
    QTest::newRow("short entry, longer title") << "ABC"
                                               << "AB"
                                               << "Nope" << false;
    // A blank or empty entry finds nothing, even though the title would match the default setting.
    QTest::newRow("blank entry") << "Connected to A"
                                 << " "
                                 << "" << false;
    QTest::newRow("empty entry") << "Connected to A"
                                 << ""
                                 << "" << false;
}

void SupervisionTest::connectedToWindowMatching() {
    QFETCH(QString, title);
    QFETCH(QString, entry);
    QFETCH(QString, setting);
    QFETCH(bool, found);
    TestPlatform platform;
    if (!setting.isEmpty())
        WriteSettingString(IDS_SECTION_GENERAL, IDS_CONNECTED_TO_TITLE, setting);
    const auto window = StatusWindow(title, "Connected at 9600 bps", "0:00:01", "PPP");

    const auto info = FindConnectedToWindow(entry);
    QCOMPARE(info != nullptr, found);
    if (found)
        QCOMPARE(info->m_window, InProcessWindowSystem::idOf(window.get()));
    // The first five letters of a title are enough for this search, whereas a single blank must
    // not match any window.
    QCOMPARE(FindWindowByTitle(title.left(5)) != 0, true);
    QCOMPARE(FindWindowByTitle(" "), WindowId(0));
}

// The sound and beeps still come; nothing is counted, minimised or launched.
void SupervisionTest::missingStatusWindowLeavesConnectionIncomplete() {
    EngineFixture fixture;
    // No window title matches this setting, and "Zed" is short enough to need a window titled
    // exactly that, so the search for the status window has to fail.
    WriteSettingString(IDS_SECTION_GENERAL, IDS_CONNECTED_TO_TITLE, "Nothing");
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_MINIMIZE_AT_CONNECT, 1);
    fixture.AddEntry("Zed", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    // A signal spy records emissions only from its creation on, so it is set up before the dial.
    QSignalSpy launch(&frame, &CMainFrame::launchRequested);
    fixture.Select("Zed");
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));

    QTRY_COMPARE_WITH_TIMEOUT(fixture.m_platform.dialogs().texts(),
                              QStringList{LoadStr(IDS_NO_CONNECTED_TO_WINDOW)}, kLong);
    // The record exists although the document does not count as connected: the line is up, but the
    // steps that depend on the status window were not done.
    QVERIFY(frame.ConnectionPane()->m_pConnection != nullptr);
    QVERIFY(!fixture.m_doc.IsConnected());
    QCOMPARE(fixture.Entry("Zed")->m_connects, 0);
    QCOMPARE(fixture.m_platform.sound().beeps(), 3);
    // Nothing is left pending and no timer is running, so the launch cannot come later either.
    QCOMPARE(frame.PendingAction(), 0);
    QCOMPARE(frame.DeferredTimerId(), 0);
    QVERIFY(!frame.isMinimized());
    QCOMPARE(launch.count(), 0);
    fixture.Finish();
}

void SupervisionTest::dropIsHandledOnce_data() {
    QTest::addColumn<bool>("reestablish");
    QTest::newRow("re-established") << true;
    QTest::newRow("hung up") << false;
}

void SupervisionTest::dropIsHandledOnce() {
    QFETCH(bool, reestablish);
    EngineFixture fixture;
    // Written before the main window is started, as are the entries.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_AUTO_REESTABLISH, reestablish ? 1 : 0);
    fixture.AddEntry("A", {"Outcomes=connect"});
    // B is dialled although A comes first, so a redial that began again at the top of the list
    // would show up as an attempt on A.
    fixture.AddEntry("B", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    const HRASCONN handle = ConnectWithEngine(fixture, "B");
    QVERIFY(handle != 0);

    QCOMPARE(fixture.m_ras->DropLine(handle), DWORD(RAS_SUCCESS));
    // The second pass sees the same dropped line again. It must not trace, count or handle the
    // drop a second time.
    frame.ConnectionPane()->RefreshConnections();
    frame.ConnectionPane()->RefreshConnections();
    QCOMPARE(fixture.Count("*** Connection was terminated unexpectedly???"), 1);
    QCOMPARE(fixture.Entry("B")->m_drops, 1);

    if (!reestablish) {
        // Without automatic re-establishing, the pass itself ends the call: the record is
        // released, the handle is hung up and no new dial follows.
        QVERIFY(frame.ConnectionPane()->m_pConnection == nullptr);
        QVERIFY(IsGone(*fixture.m_ras, handle));
        QVERIFY(!fixture.m_doc.IsDialing());
        QVERIFY(frame.PendingAction() != ACTION_REESTABLISH);
        QCOMPARE(fixture.Dialled(), QStringList{"B"});
        return;
    }
    QCOMPARE(fixture.TraceLines().last(),
             QStringLiteral("*** Dialvane 95 is automatically reestablishing connection."));
    // The redial is only armed here. At this point the service's dialog is still on the screen and
    // B has been dialled once.
    QCOMPARE(frame.PendingAction(), int(ACTION_REESTABLISH));
    QVERIFY(ReestablishDialog() != nullptr && ReestablishDialog()->isVisible());
    // Two seconds later: the service's dialog cancelled, a provider dial from B.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Dialled(), (QStringList{"B", "B"}), kLong);
    // The dialog may have been deleted or merely hidden; both count as cancelled.
    QVERIFY(ReestablishDialog() == nullptr || !ReestablishDialog()->isVisible());
    QVERIFY(IsGone(*fixture.m_ras, handle));
    QVERIFY(fixture.WaitConnected());
    // The redial counts like any other dial, so B has two attempts and two connects for one drop.
    QCOMPARE(fixture.Entry("B")->m_attempts, 2);
    QCOMPARE(fixture.Entry("B")->m_connects, 2);
    QCOMPARE(fixture.Entry("A")->m_attempts, 0);
    QVERIFY(fixture.m_platform.dialogs().messages().isEmpty());
    fixture.Finish();
}

// The drop re-establishes the line; the applications wait for the connect that stays.
void SupervisionTest::dropWhileFinishingConnectIsReestablished() {
    EngineFixture fixture;
    // Minimising is what triggers the drop here, so without this setting the line would stay up
    // and the test would wait in vain.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_MINIMIZE_AT_CONNECT, 1);
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    QSignalSpy launch(&frame, &CMainFrame::launchRequested);
    const DropOnMinimise drop(*frame.Window(), *fixture.m_ras);
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));

    QTRY_COMPARE_WITH_TIMEOUT(fixture.Dialled(), (QStringList{"A", "A"}), kLong);
    QVERIFY(drop.dropped());
    QCOMPARE(fixture.Count("*** Dialvane 95 is automatically reestablishing connection."), 1);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Entry("A")->m_connects, 2, kLong);
    // Two connects but one launch: the connect that was lost halfway must not start the
    // applications.
    QTRY_COMPARE_WITH_TIMEOUT(launch.count(), 1, kLong);
    QCOMPARE(fixture.Entry("A")->m_drops, 1);
    QVERIFY(fixture.m_platform.dialogs().messages().isEmpty());
    fixture.Finish();
}

// Hung up before the launch that finishing armed: the launch does not come.
void SupervisionTest::hangUpBeforeTheLaunchCancelsIt() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    QSignalSpy launch(&frame, &CMainFrame::launchRequested);
    QVERIFY(ConnectWithEngine(fixture, "A") != 0);
    // The connection is complete before the launch is due. Waiting for the pending action makes
    // sure the hang-up falls into that gap.
    QTRY_COMPARE_WITH_TIMEOUT(frame.PendingAction(), int(ACTION_LAUNCH), kLong);

    frame.DialEngine()->Disconnect();
    QVERIFY(!fixture.m_doc.IsConnected());
    // The timer need not stop at the hang-up itself, so the end of it is awaited; only then does a
    // launch count of zero prove anything.
    QTRY_COMPARE_WITH_TIMEOUT(frame.DeferredTimerId(), 0, kLong);
    QCOMPARE(frame.PendingAction(), 0);
    QCOMPARE(launch.count(), 0);
    QVERIFY(fixture.m_platform.dialogs().messages().isEmpty());
    fixture.Finish();
}

void SupervisionTest::missingReestablishDialogHangsUp() {
    EngineFixture fixture;
    // No dialog bears this title, so cancelling the service's dialog must fail. Automatic
    // re-establishing is left at its default, and the test depends on that being on.
    WriteSettingString(IDS_SECTION_GENERAL, IDS_REESTABLISH_TITLE, "Nope");
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    const HRASCONN handle = ConnectWithEngine(fixture, "A");
    QVERIFY(handle != 0);
    QCOMPARE(fixture.m_ras->DropLine(handle), DWORD(RAS_SUCCESS));
    frame.ConnectionPane()->RefreshConnections();

    QTRY_COMPARE_WITH_TIMEOUT(fixture.m_platform.dialogs().texts(),
                              QStringList{LoadStr(IDS_NO_REESTABLISH_WINDOW)}, kLong);
    // After the message the program gives up on the line: it is hung up, the record is released
    // and nothing is dialled again.
    QVERIFY(IsGone(*fixture.m_ras, handle));
    QVERIFY(frame.ConnectionPane()->m_pConnection == nullptr);
    QCOMPARE(fixture.Dialled(), QStringList{"A"});
    QVERIFY(!fixture.m_doc.IsDialing());
}

// "Startup Dial" is on, but the connection that is already up wins.
void SupervisionTest::connectionUpBeforeStartUpIsAdopted() {
    EngineFixture fixture;
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_STARTUP_DIAL, 1);
    fixture.AddEntry("A", {"Outcomes=connect"});
    // The line is dialled past the engine and before the main window exists, so the program finds
    // it at start-up as a connection it did not make.
    const HRASCONN handle = fixture.DialFromOutside("A");
    QVERIFY(handle != 0);
    CMainFrame& frame = fixture.Start();
    QSignalSpy launch(&frame, &CMainFrame::launchRequested);

    const CConnectObj* record = frame.ConnectionPane()->m_pConnection.get();
    QVERIFY(record != nullptr);
    QCOMPARE(record->m_hRasConn, handle);
    QCOMPARE(QString::fromUtf8(record->m_entryName), QStringLiteral("A"));
    QCOMPARE(QString::fromUtf8(record->m_deviceName), QStringLiteral("Simulated Modem"));
    // Adoption has two steps: the record is filled in during start-up, and the rest waits for this
    // pending action.
    QCOMPARE(frame.PendingAction(), int(ACTION_ADOPT));
    QVERIFY(!fixture.m_doc.IsDialing());
    QVERIFY(fixture.Dialled().isEmpty());
    QCOMPARE(fixture.Count("Beginning provider dial..."), 0);

    QVERIFY(fixture.WaitConnected());
    QCOMPARE(frame.PendingAction(), 0);
    // An adopted connection was not dialled by the program, so it adds no attempt or connect and
    // brings no beeps and no launch.
    QCOMPARE(fixture.Entry("A")->m_attempts, 0);
    QCOMPARE(fixture.Entry("A")->m_connects, 0);
    QCOMPARE(launch.count(), 0);
    QCOMPARE(fixture.m_platform.sound().beeps(), 0);
    QVERIFY(IsUp(*fixture.m_ras, handle));
}

void SupervisionTest::dropWithoutRecordEndsProgram() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    const HRASCONN handle = fixture.DialFromOutside("A");
    QVERIFY(handle != 0);
    // The line is already dropped when the program starts, and there is no record of it that could
    // be used to re-establish it.
    QCOMPARE(fixture.m_ras->DropLine(handle), DWORD(RAS_SUCCESS));
    CMainFrame& frame = fixture.Start();

    QCOMPARE(fixture.m_platform.dialogs().texts(), QStringList{LoadStr(IDS_SUSPENDED_CONNECTION)});
    QVERIFY(frame.ConnectionPane()->m_pConnection == nullptr);
    // The message has been shown by the time start-up returns, but the window closes later, so
    // that is awaited.
    QTRY_VERIFY(!frame.isVisible());
}

void SupervisionTest::startUpDialAndShutdown_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("dropOnExit");
    QTest::addColumn<bool>("upAfterExit");
    // A dial still under way is ended at exit whatever the setting says; a finished connection is
    // dropped only if the setting asks for it.
    QTest::newRow("dialling at exit") << false << false << false;
    QTest::newRow("connected, kept") << true << false << true;
    QTest::newRow("connected, dropped on exit") << true << true << false;
}

void SupervisionTest::startUpDialAndShutdown() {
    QFETCH(bool, connected);
    QFETCH(bool, dropOnExit);
    QFETCH(bool, upAfterExit);
    EngineFixture fixture;
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_STARTUP_DIAL, 1);
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_DROP_ON_EXIT, dropOnExit ? 1 : 0);
    // The step time decides the case: at 20 ms the dial can finish while the test waits, and at
    // 400 ms it is still running when the window is closed.
    fixture.AddEntry("A", {"Outcomes=connect", connected ? "StepMs=20" : "StepMs=400"});
    fixture.AddEntry("B", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    QCOMPARE(fixture.TraceLines().mid(0, 3),
             (QStringList{"Beginning provider dial...", "", "Dialing A"}));
    QVERIFY(fixture.m_doc.IsDialing());
    if (connected)
        QVERIFY(fixture.WaitConnected());
    // Taken from the service instead of the record, so it also works while the dial is still under
    // way. at(0) fails loudly if there is no line.
    const HRASCONN handle = fixture.m_ras->connections().list().at(0).handle;

    QVERIFY(frame.close());
    QCOMPARE(IsUp(*fixture.m_ras, handle), upAfterExit);
    // Checked as well as IsUp(), because a line that was merely dropped would pass the first check
    // without having been hung up.
    QCOMPARE(IsGone(*fixture.m_ras, handle), !upAfterExit);
    QVERIFY(!fixture.m_doc.IsDialing());
    // The attempt counts were saved with the other statistics.
    QCOMPARE(GetSettingInt(IDS_SECTION_GENERAL, IDS_STARTUP_DIAL, 0), 1);
    // Read from the registry after the window has closed, so the 1 shows that the count was saved
    // on the way out, in each of the three cases.
    const auto attempts = fixture.m_platform.registry().readValue(
        "SOFTWARE\\Fernhill Software\\Dialvane 95\\RAS Entries\\A", "Attempts");
    QVERIFY(attempts.has_value());
    QCOMPARE(attempts->toDword(), std::optional<uint32_t>(1));
}

void SupervisionTest::forcedDisconnect_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << true;
    QTest::newRow("not connected") << false;
}

void SupervisionTest::forcedDisconnect() {
    QFETCH(bool, connected);
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    const HRASCONN handle = connected ? ConnectWithEngine(fixture, "A") : 0;
    QSignalSpy closeApps(&frame, &CMainFrame::closeLaunchedAppsRequested);
    // Gives the timer a real id. The event below carries that id, so the handler takes it for its
    // own tick and the test does not have to wait 60 seconds.
    frame.StartForcedDisconnectTimer(60000);
    QTimerEvent tick(frame.ForcedDisconnectTimerId());
    QCoreApplication::sendEvent(&frame, &tick);

    QVERIFY(fixture.TraceLines().contains("Launch forced disconnect and exit.."));
    // The timer fires once: its id is back to 0 after the tick, so no second forced disconnect
    // follows.
    QCOMPARE(frame.ForcedDisconnectTimerId(), 0);
    QVERIFY(closeApps.count() >= 1);
    if (!connected) {
        // Lets a queued close run, if there is one, before the window is checked. With no
        // connection the program has to stay open.
        QCoreApplication::processEvents();
        QVERIFY(frame.isVisible());
        return;
    }
    QVERIFY(IsGone(*fixture.m_ras, handle));
    QTRY_VERIFY(!frame.isVisible());
}

void SupervisionTest::statusWindowShownWhenRecordGoes_data() {
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("hang-up") << true;
    QTest::newRow("exit while connected") << false;
}

// Supervision hid the service's status window at connect; it is back, unactivated, once the
// connection record goes, whichever way that happens.
void SupervisionTest::statusWindowShownWhenRecordGoes() {
    QFETCH(bool, hangUp);
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    QVERIFY(ConnectWithEngine(fixture, "A") != 0);
    CConnectObj* record = frame.ConnectionPane()->m_pConnection.get();
    QVERIFY(record->m_connectedWindow != nullptr);
    // The service takes its own window away at a hang-up; a stand-in stays for the test.
    const std::unique_ptr<QWidget> status = StatusWindow("Connected to A", "", "", "");
    const auto windows = services().windows->topLevelWindows();
    const auto standIn = std::find_if(windows.begin(), windows.end(), [](WindowId window) {
        return services().windows->windowTitle(window) == QStringLiteral("Connected to A") &&
               services().windows->controlText(window, 1001, 40).isEmpty();
    });
    QVERIFY(standIn != windows.end());
    status->hide();
    record->m_connectedWindow->m_window = *standIn;
    QWidget* active = QApplication::activeWindow();

    // The two ways a record can end: hung up by command, or destroyed together with the main
    // window.
    if (hangUp)
        QVERIFY(frame.RouteCommand(ID_DISCONNECT));
    else
        fixture.m_frame.reset();
    QVERIFY(status->isVisible());
    QVERIFY(!status->isActiveWindow());
    // Compared only after a hang-up, since in the other case the main window, which may have been
    // the active one, no longer exists.
    if (hangUp)
        QCOMPARE(QApplication::activeWindow(), active);
}

// Another program hung the line up: one pass may miss it by chance, the second ends the call
// as a hang-up would, priced up to the first miss.
void SupervisionTest::lineClosedOutsideEndsCallOnSecondPass_data() {
    QTest::addColumn<bool>("droppedFirst");
    QTest::newRow("line up") << false;
    QTest::newRow("line seen dropped") << true;
}

void SupervisionTest::lineClosedOutsideEndsCallOnSecondPass() {
    QFETCH(bool, droppedFirst);
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    QSignalSpy closeApps(&frame, &CMainFrame::closeLaunchedAppsRequested);
    const HRASCONN handle = ConnectWithEngine(fixture, "A");
    QVERIFY(handle != 0);
    CProviderObj* provider = frame.ConnectionProvider();
    QVERIFY(provider != nullptr);
    // In this case the drop is noticed and counted first, so the line vanishes while the program
    // is already dealing with the drop.
    if (droppedFirst) {
        QCOMPARE(fixture.m_ras->DropLine(handle), DWORD(RAS_SUCCESS));
        frame.ConnectionPane()->RefreshConnections();
        QCOMPARE(fixture.Entry("A")->m_drops, 1);
    }
    // The hang-up goes straight to the service, so the program learns of it only through its
    // passes.
    QCOMPARE(fixture.m_ras->RasHangUpA(handle), DWORD(RAS_SUCCESS));

    AheadClock clock(fixture.m_clock);
    const ClockInUse inUse(&clock);
    // These two readings enclose the first pass. If both are 100, the second pass runs at 102 or
    // later, and a call priced up to that pass would fall outside the range checked below.
    const int32_t before = services().clock->now();
    frame.ConnectionPane()->RefreshConnections();
    const int32_t after = services().clock->now();
    // One miss changes nothing visible: the record stays and the launched applications are not
    // asked to close.
    QVERIFY(frame.ConnectionPane()->m_pConnection != nullptr);
    QCOMPARE(closeApps.count(), 0);
    // The second pass comes seconds later: the call is priced up to the first.
    clock.advance(2);
    frame.ConnectionPane()->RefreshConnections();

    QVERIFY(frame.ConnectionPane()->m_pConnection == nullptr);
    QVERIFY(frame.ConnectionPane()->Lines().empty());
    QVERIFY(closeApps.count() >= 1);
    QCOMPARE(fixture.Count("*** The line of A was closed outside Dialvane 95"), 1);
    const CBillHistoryObj& closing = provider->m_history.back();
    // The closing history record has a different kind when the drop was seen first, so the two
    // ways of ending stay apart in the billing history.
    QCOMPARE(int(closing.m_kind), droppedFirst ? 3 : 2);
    QVERIFY(closing.m_when >= before && closing.m_when <= after);
    // The rate is back at -1 once the call has ended.
    QCOMPARE(provider->m_currentRate, -1.0f);
    // A line closed outside is not counted as a drop; the single one in the second case comes from
    // the earlier pass.
    QCOMPARE(fixture.Entry("A")->m_drops, droppedFirst ? 1 : 0);
    QCOMPARE(frame.windowTitle(), QStringLiteral("Dialvane 95"));
}
