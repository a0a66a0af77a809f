/*
 * Drives a main window through dial runs against a simulated RAS service whose result is scripted
 * per phonebook entry. Apart from the state text check, each test builds its own EngineFixture,
 * adds entries, starts the frame, selects an entry and routes a command as a menu would. Dialling
 * then advances while the event loop runs, so the tests wait with QTRY macros and judge the
 * outcome by trace lines, entry counters, command states and the connections left in the service.
 */
#include "tst_engine.h"

#include "EngineFixture.h"
#include "chat/CChatRoomView.h"
#include "common/Commands.h"
#include "common/ConnectObj.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "common/TreeObj.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "dial/DialEngine.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace platform;

namespace {

// Upper limit in milliseconds for the QTRY waits. They return as soon as their condition holds, so
// a generous value costs time just when a test fails.
constexpr int kLong = 15000;

// Matches the exact title and also finds hidden windows, since topLevelWidgets() lists those too.
// A null result therefore means that no such window exists; visibility has to be asked separately.
QWidget* StatusWindow(const QString& entryName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == QStringLiteral("Connected to ") + entryName)
            return widget;
    }
    return nullptr;
}

} // namespace

// The expected column is the beginning of the run, not all of it: with every line busy the run
// goes on until it is stopped. Each list is long enough to show the step from the last entry back
// to the first.
void DialEngineTest::providerDialCycles_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("single");
    QTest::addColumn<QStringList>("expected");
    // From A the cycle passes over B to C, then wraps round to A, giving A, C, A, C.
    QTest::newRow("B skipped, from A") << QStringList{"A", "B", "C"} << QStringList{"B"} << "A"
                                       << false << QStringList{"A", "C", "A", "C"};
    // Starting on the last entry wraps at once: C, then A, B and C again.
    QTest::newRow("started on the last") << QStringList{"A", "B", "C"} << QStringList{} << "C"
                                         << false << QStringList{"C", "A", "B", "C"};
    // Dialling a single entry ignores its skip mark and redials that same entry; B is never tried.
    QTest::newRow("single entry, skipped")
        << QStringList{"A", "B"} << QStringList{"A"} << "A" << true << QStringList{"A", "A", "A"};
}

// Every line busy: the cycle, the Attempts counts and the one device line.
void DialEngineTest::providerDialCycles() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, skipped);
    QFETCH(QString, start);
    QFETCH(bool, single);
    QFETCH(QStringList, expected);
    EngineFixture fixture;
    for (const QString& name : entries)
        fixture.AddEntry(name, {"Outcomes=busy"});
    CMainFrame& frame = fixture.Start();
    // The skip command acts on the selected entry, so each name is selected before the command is
    // routed.
    for (const QString& name : skipped) {
        fixture.Select(name);
        QVERIFY(frame.RouteCommand(ID_TEMP_SKIP));
    }
    // Selected after the loop above, which may have moved the selection, because the dial commands
    // start from the selected entry.
    fixture.Select(start);
    QVERIFY(frame.RouteCommand(single ? ID_DIAL_SELECTED : ID_PROVIDER_DIAL));
    // Tests for at least the expected number, because another dial may begin between two looks at
    // the list.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Dialled().size() >= expected.size(), kLong);
    fixture.Finish();

    // Read after Finish, so the list no longer grows while the checks below compare against it.
    const QStringList dialled = fixture.Dialled();
    QCOMPARE(dialled.mid(0, expected.size()), expected);
    // Counted against the whole list rather than the expected part, so dials beyond that part are
    // included. An entry that was passed over must have 0 attempts.
    for (const QString& name : entries)
        QCOMPARE(fixture.Entry(name)->m_attempts, int(dialled.count(name)));
    // The device is announced once per run, however many dials the run makes.
    QCOMPARE(fixture.Count("Device = modem, Simulated Modem"), 1);
    // Recycling stands between two dials, so four dials give three lines. This relies on Finish
    // ending the run before the last dial gets as far as its own recycling.
    QCOMPARE(fixture.Count("Recycling device"), int(dialled.size()) - 1);
    QVERIFY(!fixture.m_doc.IsDialing());
    QVERIFY(fixture.m_ras->connections().list().empty());
}

// A busy line, a redial to the next entry, a connect finished from the status window.
void DialEngineTest::wholeProviderDialTraceAndConnect() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=busy"});
    fixture.AddEntry("B", {"Outcomes=connect", "Speed=33600"});
    CMainFrame& frame = fixture.Start();
    // Set up before dialling so that no launch signal can be missed; the count is checked at the
    // end of the test.
    QSignalSpy launch(&frame, &CMainFrame::launchRequested);
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_PROVIDER_DIAL));
    QVERIFY(fixture.WaitConnected());

    // An empty line opens each attempt. The device line follows the first port opening and is
    // absent from the second attempt, because the device is named once per run.
    const QStringList expected{"",
                               "Dialing A",
                               "Opening port",
                               "Device = modem, Simulated Modem",
                               "Port opened",
                               "Connecting device",
                               "*** The line is busy.",
                               "Recycling device",
                               "",
                               "Dialing B",
                               "Opening port",
                               "Port opened",
                               "Connecting device",
                               "Device connected",
                               "All devices connected",
                               "Authenticating your account",
                               "Authenticated",
                               "Connected"};
    // Just the leading lines are compared, so trace output after "Connected" does not break the
    // test.
    QCOMPARE(fixture.TraceLines().mid(0, expected.size()), expected);
    QCOMPARE(fixture.m_platform.sound().plays(), QStringList{"connect.wav"});
    QCOMPARE(fixture.m_platform.sound().beeps(), 3);

    // A borrowed pointer: the pane's smart pointer owns the record, so it is used here while the
    // connection is still up.
    const CConnectObj* record = frame.ConnectionPane()->m_pConnection.get();
    QCOMPARE(QString::fromUtf8(record->m_entryName), QStringLiteral("B"));
    QCOMPARE(QString::fromUtf8(record->m_connectedWindow->m_speedText), QStringLiteral("33600"));
    // The clock is read after the connect, so the recorded time cannot be later than this value.
    // With now at 1000, times from 990 to 1000 pass.
    const int32_t now = fixture.m_clock.now();
    QVERIFY(record->m_connectTime <= now && record->m_connectTime >= now - 10);
    // The status window must exist but stay hidden. The null test comes first, so a missing window
    // fails the check instead of being dereferenced.
    QVERIFY(StatusWindow("B") != nullptr && !StatusWindow("B")->isVisible());
    QCOMPARE(fixture.Entry("A")->m_attempts, 1);
    QCOMPARE(fixture.Entry("B")->m_attempts, 1);
    // Both entries were attempted, but the connect is credited just to the one that got through.
    QCOMPARE(fixture.Entry("A")->m_connects, 0);
    QCOMPARE(fixture.Entry("B")->m_connects, 1);
    QVERIFY(frame.TreePane()->m_dialEntry == nullptr);
    // The run is over once connected, yet provider dialling stays disabled: an open connection
    // blocks it as well as a run in progress.
    QVERIFY(!fixture.m_doc.IsDialing());
    QVERIFY(!frame.RouteUpdate(ID_PROVIDER_DIAL).enabled);
    // Two seconds after the connect is complete, the launch engine's turn.
    QCOMPARE(frame.PendingAction(), int(ACTION_LAUNCH));
    QTRY_COMPARE_WITH_TIMEOUT(launch.count(), 1, 5000);
    fixture.Finish();
}

// Two ways to leave the cycle without a candidate: A belongs to a different provider, or A belongs
// to the right one but is marked as skipped.
void DialEngineTest::noDialableEntryEndsWithMessage_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("skip");
    QTest::newRow("no entry of the provider") << "Other" << false;
    QTest::newRow("every entry skipped") << "Primary provider" << true;
}

void DialEngineTest::noDialableEntryEndsWithMessage() {
    QFETCH(QString, provider);
    QFETCH(bool, skip);
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"}, provider);
    CMainFrame& frame = fixture.Start();
    fixture.Select("A");
    if (skip)
        QVERIFY(frame.RouteCommand(ID_TEMP_SKIP));
    QVERIFY(frame.RouteCommand(ID_PROVIDER_DIAL));

    // No wait is needed, since the search fails before RouteCommand returns. The message names
    // "Primary provider" in both rows, even where the selected entry belongs to "Other", so the
    // selection does not choose the provider.
    QCOMPARE(fixture.m_platform.dialogs().texts(),
             QStringList{"No matching entries found in Provider \"Primary provider\""});
    QVERIFY(!fixture.m_doc.IsDialing());
    QVERIFY(fixture.Dialled().isEmpty());
    QCOMPARE(fixture.Entry("A")->m_attempts, 0);
    QVERIFY(fixture.m_ras->connections().list().empty());
}

// The state column is the trace line expected directly before the error, which shows how far the
// attempt got. The redial column says whether the run goes on after that error.
void DialEngineTest::errorsRedialOrEndTheRun_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("redial");
    QTest::newRow("busy") << "busy"
                          << "Connecting device"
                          << "*** The line is busy." << true;
    QTest::newRow("no answer") << "noanswer"
                               << "Connecting device"
                               << "*** There was no answer." << true;
    QTest::newRow("no carrier") << "nocarrier"
                                << "Connecting device"
                                << "*** No carrier was detected." << true;
    QTest::newRow("voice") << "voice"
                           << "Connecting device"
                           << "*** A person answered instead of a modem." << true;
    QTest::newRow("remote") << "remote"
                            << "Authenticating your account"
                            << "*** The remote computer hung up." << true;
    QTest::newRow("hardware") << "hardware"
                              << "Connecting device"
                              << "*** The line was cut off by a hardware failure." << true;
    // Fails in the same state as the "remote" row above but ends the run, so the error decides
    // about redialling, not the phase in which it occurs.
    QTest::newRow("authentication")
        << "auth"
        << "Authenticating your account"
        << "*** Access denied: the user name or password is not valid on the remote computer."
        << false;
    // The outcome is a bare error number here. A code without a text of its own is reported with
    // the number in brackets, here (602), and ends the run.
    QTest::newRow("no text for the code") << "602"
                                          << "Connecting device"
                                          << "*** Undefined RAS error? (602)." << false;
}

void DialEngineTest::errorsRedialOrEndTheRun() {
    QFETCH(QString, outcome);
    QFETCH(QString, state);
    QFETCH(QString, error);
    QFETCH(bool, redial);
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=" + outcome});
    CMainFrame& frame = fixture.Start();
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));
    if (redial) {
        // A second dial is the proof of a redial; the run would not stop by itself, so it is ended
        // before the trace is read.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.Dialled().size(), 2, kLong);
        fixture.Finish();
        const QStringList lines = fixture.TraceLines();
        // indexOf gives -1 when the line is missing. Index 0 is refused too, because the line
        // before it is read next.
        const qsizetype at = lines.indexOf(error);
        QVERIFY2(at > 0, qPrintable(lines.join('|')));
        QCOMPARE(lines.at(at - 1), state);
        QCOMPARE(lines.at(at + 1), QStringLiteral("Recycling device"));
        return;
    }
    // Without a redial the run ends on its own, so Finish is not called and the error must be the
    // very last trace line.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.m_doc.IsDialing(), kLong);
    const QStringList lines = fixture.TraceLines();
    // The parentheses around the list keep the preprocessor from taking the comma inside the
    // braces as a separator of macro arguments.
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{state, error}));
    QCOMPARE(fixture.Dialled(), QStringList{"A"});
    QCOMPARE(fixture.Entry("A")->m_attempts, 1);
    QVERIFY(fixture.m_ras->connections().list().empty());
    QVERIFY(!frame.RouteUpdate(ID_DISCONNECT).enabled);
}

// Covers a dial that the service refuses at the call itself. The failure is handled before
// RouteCommand returns, so the checks follow without a wait.
void DialEngineTest::dialThatCannotStartEndsTheRun() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    // Gone from the service's phonebook while the tree still shows it.
    QVERIFY(fixture.m_ras->DeleteEntry("A"));
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));

    QCOMPARE(fixture.TraceLines().mid(fixture.TraceLines().size() - 3),
             (QStringList{"", "Dialing A", "*** The phonebook entry does not exist."}));
    QVERIFY(!fixture.m_doc.IsDialing());
    // A refused dial must leave no handle behind, and its error goes to the trace rather than to a
    // message box.
    QCOMPARE(frame.DialEngine()->m_hDialConn, HRASCONN(0));
    QVERIFY(fixture.m_platform.dialogs().messages().isEmpty());
}

void DialEngineTest::disconnectDuringAttemptDropsLaterEvents() {
    EngineFixture fixture;
    // The slower steps keep the attempt in an early state long enough for the disconnect to arrive
    // before it can connect.
    fixture.AddEntry("A", {"Outcomes=connect", "StepMs=300"});
    CMainFrame& frame = fixture.Start();
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Count("Opening port"), 1, kLong);
    QVERIFY(frame.RouteUpdate(ID_DISCONNECT).enabled);
    QVERIFY(frame.RouteCommand(ID_DISCONNECT));

    QCOMPARE(fixture.TraceLines().last(), QStringLiteral("*** Dialing aborted.."));
    QVERIFY(!fixture.m_doc.IsDialing());
    QVERIFY(fixture.m_ras->connections().list().empty());
    // An event of that dial still on its way is recognised by its dead handle.
    const QStringList before = fixture.TraceLines();
    // One event reports progress, the other a busy line that would lead to a redial if it were
    // accepted. Qt takes ownership of posted events, hence the plain new.
    QCoreApplication::postEvent(&frame, new CDialEvent(RASCS_PortOpened, 0));
    QCoreApplication::postEvent(&frame, new CDialEvent(RASCS_ConnectDevice, ERROR_LINE_BUSY));
    QCoreApplication::processEvents();
    QCOMPARE(fixture.TraceLines(), before);
    QVERIFY(!fixture.m_doc.IsDialing());
    QVERIFY(!frame.RouteUpdate(ID_DISCONNECT).enabled);
}

// Only a program path can do it while the window is disabled: a close, or a test.
void DialEngineTest::runEndedDuringBusyDelayStaysEnded() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=busy"});
    CMainFrame& frame = fixture.Start();
    fixture.Select("A");
    // Ended once the busy line's delay has begun: the device is being recycled and the
    // window waits, disabled.
    QTimer watch;
    // A zero-interval timer fires whenever an event loop has nothing else to do, including the
    // loop that runs during the busy delay. That lets the callback end the run from inside the
    // wait.
    QObject::connect(&watch, &QTimer::timeout, &frame, [&] {
        if (fixture.Count("Recycling device") == 1 && !frame.isEnabled()) {
            // Stopped before Disconnect, so that the callback cannot enter it a second time if
            // events are processed meanwhile.
            watch.stop();
            frame.DialEngine()->Disconnect();
        }
    });
    watch.start(0);
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));
    // Waits for the window to be enabled again as well as for the abort line: the abort happens
    // inside the delay, which still has to unwind.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Count("*** Dialing aborted..") == 1 && frame.isEnabled(),
                             kLong);
    // Gives a redial that was wrongly left pending the chance to show up before the dials are
    // counted.
    QCoreApplication::processEvents();

    QCOMPARE(fixture.Dialled(), QStringList{"A"});
    QCOMPARE(fixture.Count("Recycling device"), 1);
    QVERIFY(!fixture.m_doc.IsDialing());
    QVERIFY(fixture.m_ras->connections().list().empty());
}

void DialEngineTest::disconnectOfConnectionHangsUp() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    QSignalSpy closeApps(&frame, &CMainFrame::closeLaunchedAppsRequested);
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));
    QVERIFY(fixture.WaitConnected());
    // Stands in for the title shown during a connection, so the check below can tell that
    // disconnecting puts the plain program name back.
    frame.setWindowTitle("A - 0 00:00:02");
    QVERIFY(frame.RouteCommand(ID_DISCONNECT));

    // Ending an established connection is traced with the entry's name, unlike the "Dialing
    // aborted" line for an attempt still under way.
    QCOMPARE(fixture.TraceLines().last(), QStringLiteral("*** Disconnected by user (A)"));
    QVERIFY(frame.ConnectionPane()->m_pConnection == nullptr);
    QVERIFY(fixture.m_ras->connections().list().empty());
    QVERIFY(closeApps.count() >= 1);
    QCOMPARE(frame.windowTitle(), QStringLiteral("Dialvane 95"));
    QVERIFY(frame.RouteUpdate(ID_PROVIDER_DIAL).enabled);
    QVERIFY(!frame.RouteUpdate(ID_DISCONNECT).enabled);
}

void DialEngineTest::skippingTheDialledEntryMovesOn() {
    EngineFixture fixture;
    // A steps slowly so that the skip command reaches it while its attempt is still running.
    fixture.AddEntry("A", {"Outcomes=busy", "StepMs=200"});
    fixture.AddEntry("B", {"Outcomes=busy"});
    CMainFrame& frame = fixture.Start();
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_PROVIDER_DIAL));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Count("Opening port"), 1, kLong);
    QVERIFY(frame.RouteCommand(ID_TEMP_SKIP));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Dialled().size() >= 3, kLong);
    fixture.Finish();

    // Skipping ends the attempt on A and moves to B. With A now out of the cycle, B is the sole
    // candidate and follows itself.
    QCOMPARE(fixture.Dialled().mid(0, 3), (QStringList{"A", "B", "B"}));
    const QStringList lines = fixture.TraceLines();
    const qsizetype at = lines.indexOf("*** User aborted connect, A temporarily marked as skipped");
    QVERIFY2(at > 0, qPrintable(lines.join('|')));
    QCOMPARE(lines.at(at + 1), QStringLiteral("Recycling device"));
    // The aborted attempt of A said nothing more; the first busy line is B's.
    QVERIFY(lines.indexOf("*** The line is busy.") > lines.indexOf("Dialing B"));
}

// The main window routes both commands whichever pane is active.
void DialEngineTest::commandEnabling() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect", "StepMs=100"});
    CMainFrame& frame = fixture.Start();
    fixture.Select("A");
    frame.SetActiveView(frame.TracePane());
    QVERIFY(frame.RouteUpdate(ID_PROVIDER_DIAL).enabled);
    QVERIFY(!frame.RouteUpdate(ID_DISCONNECT).enabled);

    QVERIFY(frame.RouteCommand(ID_PROVIDER_DIAL));
    // Asked right after the command without running events, so the engine must count as dialling
    // by the time RouteCommand returns.
    QVERIFY(!frame.RouteUpdate(ID_PROVIDER_DIAL).enabled);
    QVERIFY(frame.RouteUpdate(ID_DISCONNECT).enabled);
    frame.SetActiveView(frame.TreePane());
    QVERIFY(!frame.RouteUpdate(ID_DIAL_SELECTED).enabled);

    QVERIFY(fixture.WaitConnected());
    // Being connected keeps both dial commands disabled just as dialling did, while disconnecting
    // stays possible.
    QVERIFY(!frame.RouteUpdate(ID_PROVIDER_DIAL).enabled);
    QVERIFY(!frame.RouteUpdate(ID_DIAL_SELECTED).enabled);
    QVERIFY(frame.RouteUpdate(ID_DISCONNECT).enabled);
    fixture.Finish();
}

// A service that never lets go of a handle.
class HungRas : public IRas {
public:
    // Keeps a reference to the wrapped service and forwards every call to it except the hang-up.
    explicit HungRas(IRas& inner) : m_inner(inner) {}
    DWORD RasEnumEntriesA(RASENTRYNAMEA* e, DWORD* b, DWORD* c) override {
        return m_inner.RasEnumEntriesA(e, b, c);
    }
    DWORD RasEnumConnectionsA(RASCONNA* e, DWORD* b, DWORD* c) override {
        return m_inner.RasEnumConnectionsA(e, b, c);
    }
    DWORD RasGetConnectStatusA(HRASCONN h, RASCONNSTATUSA* s) override {
        return m_inner.RasGetConnectStatusA(h, s);
    }
    DWORD RasGetProjectionInfoA(HRASCONN h, RASPROJECTION p, void* r, DWORD* s) override {
        return m_inner.RasGetProjectionInfoA(h, p, r, s);
    }
    DWORD RasDialA(const RASDIALPARAMSA* p, RasDialFunc n, HRASCONN* h) override {
        return m_inner.RasDialA(p, n, h);
    }
    // Reports success without telling the wrapped service. The connection therefore stays alive
    // there, and later status queries are still answered as for an open handle.
    DWORD RasHangUpA(HRASCONN) override { return RAS_SUCCESS; }
    DWORD RasGetEntryDialParamsA(RASDIALPARAMSA* p, int* s) override {
        return m_inner.RasGetEntryDialParamsA(p, s);
    }
    DWORD RasSetEntryDialParamsA(const RASDIALPARAMSA* p, int r) override {
        return m_inner.RasSetEntryDialParamsA(p, r);
    }
    DWORD RasCreatePhonebookEntryA(void* o) override { return m_inner.RasCreatePhonebookEntryA(o); }
    DWORD RasEditPhonebookEntryA(void* o, const char* n) override {
        return m_inner.RasEditPhonebookEntryA(o, n);
    }
    DWORD RasGetErrorStringA(DWORD c, char* b, DWORD s) override {
        return m_inner.RasGetErrorStringA(c, b, s);
    }
    DWORD RasDeleteEntryA(void* o, const char* n) override { return m_inner.RasDeleteEntryA(o, n); }

private:
    // Not owned; the wrapped service must outlive this object.
    IRas& m_inner;
};

// Swaps in a service that never releases the connection and a clock that advances when read, then
// checks that Disconnect gives up waiting.
void DialEngineTest::hangUpWaitIsBounded() {
    EngineFixture fixture;
    fixture.AddEntry("A", {"Outcomes=connect"});
    CMainFrame& frame = fixture.Start();
    fixture.Select("A");
    QVERIFY(frame.RouteCommand(ID_DIAL_SELECTED));
    QVERIFY(fixture.WaitConnected());
    // Kept because the pane may drop its record during the disconnect, and the handle is needed
    // for the real hang-up at the end.
    const HRASCONN handle = frame.ConnectionPane()->m_pConnection->m_hRasConn;

    // Swapped in after connecting, so the dial itself runs on the fixture's normal service and
    // clock.
    HungRas hung(*fixture.m_ras);
    services().ras = &hung;
    // Each look at the clock moves it on half a second.
    fixture.m_platform.clock().setTickStep(500);
    // At half a second per look, about twenty looks use up the ten-second limit, so the test need
    // not wait that long in real time.
    services().clock = &fixture.m_platform.clock();
    QVERIFY(frame.RouteCommand(ID_DISCONNECT));
    // The shared services hold plain pointers, and hung is a local object, so they must point back
    // at the fixture's own objects before this function ends.
    services().clock = &fixture.m_clock;
    services().ras = fixture.m_ras.get();

    QVERIFY(fixture.TraceLines().contains(
        "*** The connection was not released within 10 seconds; going on without it"));
    // Either result is accepted: the pane has let go of the record, or it still holds the same
    // handle.
    QVERIFY(frame.ConnectionPane()->m_pConnection == nullptr ||
            frame.ConnectionPane()->m_pConnection->m_hRasConn == handle);
    // Performs the hang-up that HungRas swallowed, this time on the fixture's own service.
    QVERIFY(fixture.m_ras->RasHangUpA(handle) == RAS_SUCCESS);
}

void DialEngineTest::stateTexts_data() {
    QTest::addColumn<uint>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("open port") << uint(RASCS_OpenPort) << "Opening port";
    QTest::newRow("reauthenticate") << uint(RASCS_ReAuthenticate) << "Reauthenticatation started";
    QTest::newRow("projected") << uint(RASCS_Projected) << "Projected";
    QTest::newRow("logon") << uint(RASCS_LogonNetwork) << "Logon to network";
    QTest::newRow("interactive") << uint(RASCS_Interactive) << "Interactive mode";
    QTest::newRow("password expired") << uint(RASCS_PasswordExpired) << "Password expired";
    QTest::newRow("connected") << uint(RASCS_Connected) << "Connected";
    QTest::newRow("disconnected") << uint(RASCS_Disconnected) << "Disconnected";
    // The states form two separate number ranges. This value and the next lie just past the end of
    // each and must give the fallback text.
    QTest::newRow("after the last phase") << 22u << "Undefined RAS error";
    QTest::newRow("after the last special") << 0x1004u << "Undefined RAS error";
}

void DialEngineTest::stateTexts() {
    QFETCH(uint, state);
    QFETCH(QString, text);
    // StateText yields a string id rather than text, so LoadStr is needed to get the words to
    // compare.
    QCOMPARE(LoadStr(CDialEngine::StateText(state)), text);
}
