/*
 * Drives the real main window through Qt Test, with a fake RAS service and a test platform behind
 * it, and checks what users and the rest of the program can observe. Every test function starts by
 * making its own Fixture, so each data row works on a new window and expects an empty settings
 * store. Stored values that a test wants honoured are written after the Fixture exists and before
 * the window call that reads them. Stimuli are triggered actions, synthetic keys, direct calls or
 * hand-delivered timer events; results are read from widgets, signal spies, recorded dialogs and
 * the settings store.
 */
#include "chat/CChatEdit.h"
#include "chat/CChatRoomView.h"
#include "chat/CRasChatEntryView.h"
#include "chat/CRasChatListView.h"
#include "common/Commands.h"
#include "common/PumpDelay.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "doc/CDialvaneDoc.h"
#include "frame/CMainFrame.h"
#include "platform/ras/Ras.h"
#include "platform/system/TimeScale.h"
#include "support/TestPlatform.h"
#include "support/Timers.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <memory>
#include <set>

namespace {

// A phonebook without entries whose error texts a test chooses.
class FakeRas : public platform::IRas {
public:
    using DWORD = platform::DWORD;

    // Success with a zero size and a zero count describes an empty phonebook. The array is left
    // untouched, so the caller must go by the count alone.
    DWORD RasEnumEntriesA(platform::RASENTRYNAMEA*, DWORD* byteSize, DWORD* count) override {
        *byteSize = 0;
        *count = 0;
        return 0;
    }
    DWORD RasEnumConnectionsA(platform::RASCONNA*, DWORD* byteSize, DWORD* count) override {
        *byteSize = 0;
        *count = 0;
        return 0;
    }
    // No handle can be valid here: the enumeration above lists no connections and RasDialA refuses
    // every dial, so all calls that take a handle answer ERROR_INVALID_HANDLE.
    DWORD RasGetConnectStatusA(platform::HRASCONN, platform::RASCONNSTATUSA*) override {
        return platform::ERROR_INVALID_HANDLE;
    }
    DWORD RasGetProjectionInfoA(platform::HRASCONN, platform::RASPROJECTION, void*,
                                DWORD*) override {
        return platform::ERROR_INVALID_HANDLE;
    }
    // Fails at once, without writing a handle or calling the notification function, so a dial
    // attempt ends in the caller's own error path.
    DWORD RasDialA(const platform::RASDIALPARAMSA*, platform::RasDialFunc,
                   platform::HRASCONN*) override {
        return platform::ERROR_PORT_NOT_AVAILABLE;
    }
    DWORD RasHangUpA(platform::HRASCONN) override { return platform::ERROR_INVALID_HANDLE; }
    DWORD RasGetEntryDialParamsA(platform::RASDIALPARAMSA*, int*) override {
        return platform::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    }
    DWORD RasSetEntryDialParamsA(const platform::RASDIALPARAMSA*, int) override {
        return platform::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    }
    // Creating and editing report success but change nothing; a later enumeration still finds no
    // entries.
    DWORD RasCreatePhonebookEntryA(void*) override { return 0; }
    DWORD RasEditPhonebookEntryA(void*, const char*) override { return 0; }
    DWORD RasDeleteEntryA(void*, const char*) override {
        return platform::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    }
    // Gives the three outcomes a caller has to cope with: a short terminated text, a buffer filled
    // to its last byte, and a failure that leaves the buffer as it was. The size is noted before
    // the code is looked at, so it is recorded for failing calls too.
    DWORD RasGetErrorStringA(DWORD code, char* buffer, DWORD bufferSize) override {
        m_askedSize = bufferSize;
        if (code == platform::ERROR_LINE_BUSY) {
            std::strncpy(buffer, "The line is busy.", bufferSize);
            return 0;
        }
        if (code == platform::ERROR_NO_CARRIER) {
            // A service that fills the whole buffer and leaves no terminator.
            std::memset(buffer, 'x', bufferSize);
            return 0;
        }
        // Codes other than the two above, such as 629 in reportRasError, have no text, and the
        // caller has to word the message itself.
        return platform::ERROR_INVALID_PARAMETER;
    }

    // Buffer size passed in the latest call, 0 as long as nobody has asked for a text.
    DWORD m_askedSize = 0;
};

// Stands in for the application object at the end of the command route.
class RecordingTarget : public CCmdTarget {
public:
    explicit RecordingTarget(std::set<int> handled) : m_handled(std::move(handled)) {}
    // Claims the listed ids by its return value alone; whatever state the caller put into ui stays
    // as it is.
    bool OnUpdateCommand(CCmdUI& ui) override { return m_handled.count(ui.id) != 0; }
    // Returning false tells the route that the command was not taken, and such an id leaves no
    // trace in m_received. Accepted ids are appended in order of arrival, repeats included, so a
    // command delivered twice shows up as two elements.
    bool OnCommand(int id) override {
        if (m_handled.count(id) == 0)
            return false;
        m_received.push_back(id);
        return true;
    }
    std::set<int> m_handled;
    std::vector<int> m_received;
};

// The default is a number that no test stores, which lets a test tell a missing value from a
// stored 0, -1 or -7.
int StoredInt(int section, int value) {
    return GetSettingInt(section, value, -12345);
}
// Works like StoredInt: the default text marks a value that was never written, as opposed to a
// stored empty string.
QString StoredText(int section, int value) {
    return GetSettingString(section, value, QStringLiteral("<missing>"));
}

// Everything a main window needs, in a start directory of its own.
struct Fixture {
    // The members are already constructed when this body runs. The window is not among the things
    // made here, so a test can still write settings before Build or Show creates it.
    Fixture() {
        m_previousDirectory = QDir::currentPath();
        QDir::setCurrent(m_directory.path());
        m_platform.setRas(&m_ras);
    }
    // The window goes first because its destructor may still run the shutdown sequence, which
    // reads the document and writes the provider file into the current directory. Only then is the
    // old directory restored, and that in turn has to happen before m_directory deletes the folder
    // the process was standing in.
    ~Fixture() {
        m_frame.reset();
        QDir::setCurrent(m_previousDirectory);
    }
    // Creates the window without showing it, which is enough for tests of timers, trace and menu
    // contents. On a second call the new window is constructed before the old one is destroyed, so
    // tests that want a successor reset m_frame first.
    CMainFrame& Build() {
        m_frame = std::make_unique<CMainFrame>(&m_doc, QString());
        return *m_frame;
    }
    // Shown, active and laid out, the way the program runs it.
    CMainFrame& Show() {
        // Takes over a window that Build already made, and therefore returns the same one until
        // m_frame is reset. The fixed size gives the splitters a known amount of room. Waiting for
        // activation matters because keyboard focus and shortcuts depend on an active window; a
        // timeout only prints a warning, and the test then fails at its own checks if it needed
        // the focus.
        CMainFrame& frame = m_frame ? *m_frame : Build();
        frame.resize(1000, 760);
        frame.show();
        frame.activateWindow();
        if (!QTest::qWaitForWindowActive(&frame))
            qWarning("main window not active");
        return frame;
    }

    // Declared first and so destroyed last: the folder outlives the document and the window that
    // work in it.
    QTemporaryDir m_directory;
    QString m_previousDirectory;
    TestPlatform m_platform;
    FakeRas m_ras;
    CDialvaneDoc m_doc;
    // Empty until Build or Show. Tests reset it to observe what destroying the window does while
    // the rest of the fixture is still there.
    std::unique_ptr<CMainFrame> m_frame;
};

// Delivers a tick synchronously, so its effects can be checked on the next line without waiting
// out the interval. The real timer with that id is not touched and keeps running unless the
// receiver stops it.
void SendTimer(QObject* object, int timerId) {
    QTimerEvent event(timerId);
    QCoreApplication::sendEvent(object, &event);
}

// Translates the pane names used in the data tables. A name that matches none of the tests falls
// through to the trace pane, so a misspelt table entry would quietly test that one.
QWidget* PaneByName(CMainFrame& frame, const QString& name) {
    if (name == "connection")
        return frame.ConnectionPane();
    if (name == "tree")
        return frame.TreePane();
    if (name == "input")
        return frame.ChatEntryPane();
    if (name == "members")
        return frame.ChatListPane();
    return frame.TracePane();
}

// Reverse of PaneByName, found by asking it for every known name. A widget that is none of the
// five panes gives "none", which then shows up in the failure message.
QString PaneName(CMainFrame& frame, QWidget* pane) {
    for (const char* name : {"connection", "tree", "input", "members", "trace"}) {
        if (PaneByName(frame, name) == pane)
            return name;
    }
    return QStringLiteral("none");
}

// The stored normal rectangle is the outer one; right and bottom lie just outside it.
QStringList FrameFields(const QRect& r) {
    // Adds the width to x instead of using QRect::right(), which is one less. For QRect(40, 50,
    // 700, 500) the fields are 40, 50, 740 and 550, where right() and bottom() would give 739 and
    // 549.
    return {QString::number(r.x()), QString::number(r.y()), QString::number(r.x() + r.width()),
            QString::number(r.y() + r.height())};
}

// Splitters are numbered from 1 but the list from 0: element 0 belongs to Splitter(1). Their first
// cells are, in order, the connection, tree, edit and chat sizes that the settings hold. value(0)
// yields 0 for a splitter without cells instead of asserting.
QList<int> FirstCells(CMainFrame& frame) {
    QList<int> cells;
    for (int i = 1; i <= 4; ++i)
        cells << frame.Splitter(i)->sizes().value(0);
    return cells;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test of its own: it fills the table for the slot of the same name, which then runs once
// per row.
class TestMainFrame : public QObject {
    Q_OBJECT

private slots:
    void menuBarMatchesTable_data();
    void menuBarMatchesTable();
    void toolBarButtons();
    void toolBarPromptShowsInStatusBar();
    void acceleratorsReachRoute_data();
    void acceleratorsReachRoute();
    void copyAcceleratorReachesActivePane();
    void commandEnablingFollowsActivePane_data();
    void commandEnablingFollowsActivePane();
    void commandWithoutHandlerGoesOnAlongRoute();
    void viewCommandsToggleBars();
    void focusMakesPaneActive();
    void paneCycling_data();
    void paneCycling();
    void placementRoundTrip();
    void maximisedPlacementComesBackMaximised();
    void malformedPlacementIgnored_data();
    void malformedPlacementIgnored();
    void paneSizesRestored_data();
    void paneSizesRestored();
    void splitResetsPaneSizes();
    void startUpOnEmptyStore();
    void refreshTimerFollowsSetting_data();
    void refreshTimerFollowsSetting();
    void timerTicksDispatched();
    void deferredActionRules();
    void deferredDelayFollowsTheTimeScale_data();
    void deferredDelayFollowsTheTimeScale();
    void exclusiveWaitHoldsDeferredAndForcedTimers();
    void forcedDisconnectTick();
    void logTraceSwitchesToTrace();
    void reportRasError_data();
    void reportRasError();
    void shutdownSavesOnce();
    void shutdownWithoutSaveOnExit();
    void closeWaitsForBlockingWait();
    void exitCommandClosesAndSaves();
    void helpSaysItIsMissing();
};

// --- menus, toolbar, accelerators ----------------------------------------------------------

void TestMainFrame::menuBarMatchesTable_data() {
    // texts and ids run in parallel, one element per action, so both lists have to be extended
    // together. The names given here must match the QFETCH calls in the test, and the types must
    // match exactly.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("ids");
    // 0 is a separator, -1 the submenu.
    QTest::newRow("Phonebook") << "&Phonebook"
                               << QStringList{"Dial &selected entry",
                                              "&Provider dial (cycle through #'s)",
                                              "&Temporarily skip selected entry",
                                              "",
                                              "&Disconnect",
                                              "",
                                              "Provider info and &billing...",
                                              "",
                                              "Dial &Up Networking Folder...",
                                              "&Refresh RAS entries",
                                              "&Edit RAS entry user ID and password...",
                                              "&Modify RAS entry Properties...",
                                              "Create &new RAS entry...",
                                              "De&lete RAS entry",
                                              "Run preferred dial up &scripting utility...",
                                              "",
                                              "Change &font...",
                                              "",
                                              "E&xit"}
                               << QList<int>{32777, 32776, 32787, 0,     32775, 0,     32815,
                                             0,     32819, 32784, 32786, 32785, 32783, 32812,
                                             32811, 0,     32804, 0,     57665};
    QTest::newRow("Activities") << "&Activities"
                                << QStringList{"Force application &launch",
                                               "&Shutdown launched apps", "",
                                               "&Usage and budget..."}
                                << QList<int>{32837, 32838, 0, 32839};
    QTest::newRow("Options") << "&Options" << QStringList{"&Properties..."} << QList<int>{32780};
    QTest::newRow("View")
        << "&View" << QStringList{"&Main toolbar",     "&Status Bar",    "S&plit",         "",
                                  "&Print...\tCtrl+P", "Print Pre&view", "P&rint Setup..."}
        << QList<int>{59392, 59393, 57653, 0, 57607, 57608, 57606};
    QTest::newRow("Help") << "&Help"
                          << QStringList{"&Contents F1", "&Using Help", "&About Dialvane 95...", "",
                                         "If you are on the internet"}
                          << QList<int>{57666, 57667, 57664, 0, -1};
    // A submenu gets a row of its own, looked up by its title; the Help row only checks that the
    // entry opens a menu.
    QTest::newRow("Help / internet")
        << "If you are on the internet"
        << QStringList{"&E-mail technical support...", "Fernhill Software &home page...",
                       "&Help on the Web..."}
        << QList<int>{57611, 32813, 32821};
}

void TestMainFrame::menuBarMatchesTable() {
    QFETCH(QString, menu);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, ids);
    Fixture fixture;
    CMainFrame& frame = fixture.Build();

    QMenu* found = nullptr;
    QStringList titles;
    // findChildren descends into submenus as well, which is how the row for the internet submenu
    // finds its menu. The titles collected below come from the bar's own actions and so list the
    // top level only.
    for (QMenu* candidate : frame.menuBar()->findChildren<QMenu*>()) {
        if (candidate->title() == menu)
            found = candidate;
    }
    for (QAction* action : frame.menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, (QStringList{"&Phonebook", "&Activities", "&Options", "&View", "&Help"}));
    QVERIFY2(found != nullptr, qPrintable(menu));

    const QList<QAction*> actions = found->actions();
    // Compared before the loop, since the loop indexes texts and ids by the number of actions
    // found.
    QCOMPARE(actions.size(), texts.size());
    for (int i = 0; i < actions.size(); ++i) {
        const QString where = QStringLiteral("%1 #%2").arg(menu).arg(i);
        QCOMPARE(actions[i]->isSeparator(), ids[i] == 0);
        // QVERIFY2 is used here so that a failure names the place, for example "&Phonebook #3: "
        // followed by the text that was found.
        QVERIFY2(actions[i]->text() == texts[i], qPrintable(where + ": " + actions[i]->text()));
        // A submenu entry carries no command id to compare, so having a menu attached is all that
        // is asked of it.
        if (ids[i] == -1)
            QVERIFY2(actions[i]->menu() != nullptr, qPrintable(where));
        else if (ids[i] != 0)
            QCOMPARE(actions[i]->data().toInt(), ids[i]);
    }
}

void TestMainFrame::toolBarButtons() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    QToolBar* bar = frame.MainToolBar();
    QCOMPARE(frame.toolBarArea(bar), Qt::TopToolBarArea);
    QCOMPARE(bar->allowedAreas(), Qt::AllToolBarAreas);
    QVERIFY(bar->isFloatable());
    QVERIFY(bar->isMovable());

    // Zeros mark separators, as in the menu table. Ten elements with three zeros leave seven
    // buttons, the number of distinct images expected after the loop.
    const QList<int> expected{32777, 32776, 32787, 0, 32775, 0, 32837, 0, 57664, 57668};
    const QList<QAction*> actions = bar->actions();
    QCOMPARE(actions.size(), expected.size());
    std::set<QByteArray> distinctImages;
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->isSeparator(), expected[i] == 0);
        if (expected[i] == 0)
            continue;
        QCOMPARE(actions[i]->data().toInt(), expected[i]);
        QCOMPARE(bar->widgetForAction(actions[i])->size(), QSize(32, 30));
        // QIcon may return a pixmap smaller than the one asked for, so the size check proves that
        // the icon really has an image this large.
        const QPixmap image = actions[i]->icon().pixmap(QSize(26, 24));
        QCOMPARE(image.size(), QSize(26, 24));
        const QImage pixels = image.toImage();
        // Two buttons with the same picture collapse into one element of the set and make the
        // final count too small. QByteArray copies the pixels here, so the elements outlive the
        // image, which goes away with each pass.
        distinctImages.insert(
            QByteArray(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes()));
        QVERIFY(!actions[i]->toolTip().isEmpty());
        QVERIFY(!actions[i]->statusTip().isEmpty());
        QVERIFY(!actions[i]->toolTip().contains('\n'));
        QVERIFY(!actions[i]->statusTip().contains('\n'));
    }
    QCOMPARE(distinctImages.size(), std::size_t(7));
    // Tool tip and status text are two different strings: a short label near the button and a
    // longer sentence for the status bar.
    QCOMPARE(actions[0]->toolTip(), QStringLiteral("Dial selected entry"));
    QCOMPARE(actions[0]->statusTip(), QStringLiteral("Dial the selected phonebook entry"));
}

void TestMainFrame::toolBarPromptShowsInStatusBar() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    QStatusBar* bar = frame.statusBar();
    // The idle text is a label placed in the bar, not a message. QStatusBar hides such ordinary
    // widgets while a temporary message is up, which is why visibility and currentMessage() are
    // checked side by side.
    auto* idle = bar->findChild<QLabel*>();
    QVERIFY(idle != nullptr);
    QCOMPARE(idle->text(), QStringLiteral("For Help, press F1"));
    QVERIFY(idle->isVisible());
    QVERIFY(bar->currentMessage().isEmpty());

    QWidget* button = frame.MainToolBar()->widgetForAction(frame.CommandAction(ID_DISCONNECT));
    // Sends the event that Qt itself produces when the pointer enters a button, so the test does
    // not depend on a real mouse position. The event travels up from the button to the main
    // window, which shows the tip.
    QStatusTipEvent enter(button->statusTip());
    QCoreApplication::sendEvent(button, &enter);
    QCOMPARE(bar->currentMessage(), QStringLiteral("Hang up the connection"));
    QVERIFY(!idle->isVisible());
    // An empty tip is what leaving the button produces, and it clears the message. The braces are
    // needed: with parentheses this line would declare a function instead of an object.
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(button, &leave);
    QVERIFY(bar->currentMessage().isEmpty());
    QVERIFY(idle->isVisible());
}

void TestMainFrame::acceleratorsReachRoute_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("command");
    // Cut, copy, paste and undo each have two key combinations that must lead to the same command
    // id; the last four rows have one each.
    QTest::newRow("Ctrl+C") << QKeySequence(Qt::CTRL | Qt::Key_C) << 57634;
    QTest::newRow("Ctrl+Insert") << QKeySequence(Qt::CTRL | Qt::Key_Insert) << 57634;
    QTest::newRow("Ctrl+X") << QKeySequence(Qt::CTRL | Qt::Key_X) << 57635;
    QTest::newRow("Shift+Delete") << QKeySequence(Qt::SHIFT | Qt::Key_Delete) << 57635;
    QTest::newRow("Ctrl+V") << QKeySequence(Qt::CTRL | Qt::Key_V) << 57637;
    QTest::newRow("Shift+Insert") << QKeySequence(Qt::SHIFT | Qt::Key_Insert) << 57637;
    QTest::newRow("Ctrl+Z") << QKeySequence(Qt::CTRL | Qt::Key_Z) << 57643;
    QTest::newRow("Alt+Backspace") << QKeySequence(Qt::ALT | Qt::Key_Backspace) << 57643;
    QTest::newRow("Ctrl+N") << QKeySequence(Qt::CTRL | Qt::Key_N) << 57600;
    QTest::newRow("Ctrl+O") << QKeySequence(Qt::CTRL | Qt::Key_O) << 57601;
    QTest::newRow("Ctrl+S") << QKeySequence(Qt::CTRL | Qt::Key_S) << 57603;
    QTest::newRow("Ctrl+P") << QKeySequence(Qt::CTRL | Qt::Key_P) << 57607;
}

// With the connection pane active nothing before the application object handles these,
// so a key that arrives there went the whole route.
void TestMainFrame::acceleratorsReachRoute() {
    QFETCH(QKeySequence, keys);
    QFETCH(int, command);
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    // Accepts exactly the ids in the table. Without a taker at the end of the route the commands
    // would be disabled and the key presses would have no effect.
    RecordingTarget app({57634, 57635, 57637, 57643, 57600, 57601, 57603, 57607});
    frame.SetAppTarget(&app);
    frame.SetActiveView(frame.ConnectionPane());
    // The keys below are sent to this widget, so the focus has to be there already for the press
    // to resemble real typing.
    QVERIFY(frame.ConnectionPane()->hasFocus());

    QTest::keySequence(frame.ConnectionPane(), keys);
    // Comparing the whole list rules out a second delivery as well as a wrong command.
    QCOMPARE(app.m_received, std::vector<int>{command});
}

void TestMainFrame::copyAcceleratorReachesActivePane() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    frame.LogTrace(QStringLiteral("copied line"));
    frame.SetActiveView(frame.TracePane());
    frame.TracePane()->Edit()->selectAll();
    // Emptied so that the text found afterwards can only come from this copy.
    QGuiApplication::clipboard()->clear();

    QAction* copy = frame.CommandAction(ID_EDIT_COPY);
    // Selecting text does not have to refresh the action by itself, and trigger() on a disabled
    // action does nothing, so the state is brought up to date first.
    frame.UpdateCommands();
    QVERIFY(copy->isEnabled());
    copy->trigger();
    QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("copied line")));

    // The tree pane has no copy, and nobody after it does either.
    frame.SetActiveView(frame.TreePane());
    // No UpdateCommands call comes before this check: changing the active pane has to refresh the
    // actions on its own.
    QVERIFY(!copy->isEnabled());
}

void TestMainFrame::commandEnablingFollowsActivePane_data() {
    QTest::addColumn<QString>("pane");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("enabled");
    // One command is tried under four panes. It is enabled for the tree only, which shows that the
    // pane at the start of the route decides and not the frame.
    QTest::newRow("refresh, tree") << "tree" << 32784 << true;
    QTest::newRow("refresh, input") << "input" << 32784 << false;
    QTest::newRow("refresh, trace") << "trace" << 32784 << false;
    QTest::newRow("refresh, connection") << "connection" << 32784 << false;
    // The tree has rules for these but nothing that carries them out: disabled.
    QTest::newRow("scripter, tree") << "tree" << 32811 << true;
    QTest::newRow("dun folder, tree") << "tree" << 32819 << true;
    QTest::newRow("scripter, members") << "members" << 32811 << false;
    QTest::newRow("change font, tree") << "tree" << 32804 << false;
    QTest::newRow("print, trace") << "trace" << 57607 << false;
    QTest::newRow("print setup") << "tree" << 57606 << false;
    QTest::newRow("properties") << "tree" << 32780 << true;
    // Create entry is enabled with the tree and with the trace active, so its handler sits further
    // along the route than the panes.
    QTest::newRow("create entry") << "tree" << 32783 << true;
    QTest::newRow("create entry, trace") << "trace" << 32783 << true;
    QTest::newRow("force launch") << "tree" << 32837 << true;
    QTest::newRow("shutdown apps") << "tree" << 32838 << true;
    QTest::newRow("exit, members") << "members" << 57665 << true;
    QTest::newRow("next pane, input") << "input" << 32817 << true;
    QTest::newRow("split") << "connection" << 57653 << true;
    QTest::newRow("help") << "trace" << 57669 << true;
}

void TestMainFrame::commandEnablingFollowsActivePane() {
    QFETCH(QString, pane);
    QFETCH(int, command);
    QFETCH(bool, enabled);
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    frame.SetActiveView(PaneByName(frame, pane));

    // RouteUpdate asks the route directly, while the action holds the state last shown to the
    // user. Both must agree with the table, and the action must do so straight after
    // SetActiveView.
    QCOMPARE(frame.RouteUpdate(command).enabled, enabled);
    QAction* action = frame.CommandAction(command);
    QVERIFY(action != nullptr);
    QCOMPARE(action->isEnabled(), enabled);
    // A disabled command must be refused even when it is sent past the menu. Enabled ones are not
    // run here, because some of them have large effects; 57665, for one, closes the window.
    if (!enabled)
        QVERIFY(!frame.RouteCommand(command));
}

// A target whose update rule claims a command that it cannot carry out.
class UpdateOnlyTarget : public RecordingTarget {
public:
    explicit UpdateOnlyTarget(int id) : RecordingTarget({id}) {}
    // Deliberately the opposite of the inherited OnUpdateCommand: for its own id count() is 1, so
    // the update rule says yes while this says no.
    bool HandlesCommand(int id) override { return m_handled.count(id) == 0; }
};

// An update rule alone does not take a command: the route passes such a target over, and a
// command that nobody carries out is disabled. The tree enables only what it carries out.
void TestMainFrame::commandWithoutHandlerGoesOnAlongRoute() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    frame.SetActiveView(frame.TreePane());
    // The implication is checked in one direction only. A command that the tree's rule accepts
    // must have a handler in the tree; one that it declines is free to go on along the route.
    for (const int id : {ID_DIAL_SELECTED, ID_PROVIDER_DIAL, ID_TEMP_SKIP, ID_PROVIDER_INFO,
                         ID_DUN_FOLDER, ID_REFRESH_ENTRIES, ID_EDIT_CREDENTIALS, ID_MODIFY_ENTRY,
                         ID_DELETE_ENTRY, ID_RUN_SCRIPTER}) {
        CCmdUI ui;
        ui.id = id;
        if (frame.TreePane()->OnUpdateCommand(ui))
            QVERIFY2(frame.TreePane()->HandlesCommand(id), qPrintable(QString::number(id)));
    }

    UpdateOnlyTarget app(ID_MAKER_WEB_PAGE);
    frame.SetAppTarget(&app);
    // The target's update rule would accept this id, so a route that trusted the rule alone would
    // report it as enabled.
    QVERIFY(!frame.RouteUpdate(ID_MAKER_WEB_PAGE).enabled);
    QVERIFY(!frame.RouteCommand(ID_MAKER_WEB_PAGE));
    QVERIFY(app.m_received.empty());
    // app is declared after the fixture and so is destroyed before it. Detaching it keeps the
    // window from holding a pointer to a dead target while it is torn down.
    frame.SetAppTarget(nullptr);
}

void TestMainFrame::viewCommandsToggleBars() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    QAction* toolbar = frame.CommandAction(ID_VIEW_TOOLBAR);
    QAction* status = frame.CommandAction(ID_VIEW_STATUS_BAR);
    QVERIFY(toolbar->isChecked());
    QVERIFY(status->isChecked());

    // The check marks are read straight after each trigger, with no UpdateCommands call between,
    // so running a command has to refresh the marks as well as the bars. Both bars are brought
    // back afterwards to cover the two directions.
    toolbar->trigger();
    QVERIFY(frame.MainToolBar()->isHidden());
    QVERIFY(!toolbar->isChecked());
    status->trigger();
    QVERIFY(frame.statusBar()->isHidden());
    QVERIFY(!status->isChecked());

    toolbar->trigger();
    status->trigger();
    QVERIFY(frame.MainToolBar()->isVisible());
    QVERIFY(frame.statusBar()->isVisible());
    QVERIFY(toolbar->isChecked());
    QVERIFY(status->isChecked());
}

// --- active pane -----------------------------------------------------------------------------

void TestMainFrame::focusMakesPaneActive() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    frame.SetActiveView(frame.TreePane());
    QCOMPARE(frame.ActiveView(), frame.TreePane());
    QVERIFY(frame.TreePane()->isAncestorOf(QApplication::focusWidget()));

    // Moves the focus the way a mouse click would, without SetActiveView: the active pane has to
    // follow the focus, and the command state has to follow the active pane.
    frame.TracePane()->Edit()->setFocus();
    QCOMPARE(frame.ActiveView(), frame.TracePane());
    QVERIFY(frame.RouteUpdate(ID_REFRESH_ENTRIES).enabled == false);

    // The provider selector sits inside the tree pane.
    frame.ProviderSelector()->setFocus();
    QCOMPARE(frame.ActiveView(), frame.TreePane());
    QVERIFY(frame.RouteUpdate(ID_REFRESH_ENTRIES).enabled);
}

void TestMainFrame::paneCycling_data() {
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QStringList>("visited");
    // Starting from the tree, five steps visit each pane once and end on the tree, so the
    // wrap-around is covered in both directions. The backward list is the forward one reversed,
    // apart from the tree at the end.
    QTest::newRow("F6") << false << QStringList{"input", "members", "trace", "connection", "tree"};
    QTest::newRow("Shift+F6") << true
                              << QStringList{"connection", "trace", "members", "input", "tree"};
}

void TestMainFrame::paneCycling() {
    QFETCH(bool, backwards);
    QFETCH(QStringList, visited);
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    frame.SetActiveView(frame.TreePane());

    QStringList seen;
    for (int i = 0; i < visited.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        // The key goes to whichever widget has the focus at that moment, so every kind of pane has
        // to let F6 through and not consume it as input.
        QTest::keyClick(focus, Qt::Key_F6, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* active = frame.ActiveView();
        seen << PaneName(frame, active);
        QWidget* now = QApplication::focusWidget();
        // Changing the active pane alone is not enough. If the focus stayed behind, the next key
        // press would start from the old pane.
        QVERIFY2(active == now || active->isAncestorOf(now), qPrintable(seen.last()));
    }
    QCOMPARE(seen, visited);
}

// --- placement and pane sizes --------------------------------------------------------------

void TestMainFrame::placementRoundTrip() {
    Fixture fixture;
    QRect frameRect;
    {
        CMainFrame& frame = fixture.Show();
        frame.setGeometry(QRect(40, 50, 700, 500));
        // Retried because the window system may apply a new geometry some time after the call.
        QTRY_COMPARE(frame.geometry(), QRect(40, 50, 700, 500));
        frameRect = frame.frameGeometry();
        frame.SaveWindowPlacement();
    }
    const QString stored = StoredText(IDS_SECTION_SETTINGS, IDS_WINDOW_POS);
    const QStringList fields = stored.split(',');
    // Ten comma-separated numbers. The second is the show state, 1 for SW_SHOWNORMAL here and 3
    // for SW_SHOWMAXIMIZED in the next test, and the last four are the normal rectangle.
    QCOMPARE(fields.size(), 10);
    QCOMPARE(fields[0], QStringLiteral("0"));
    QCOMPARE(fields[1], QStringLiteral("1"));
    // The rectangle includes the window borders. On a platform that draws none, the geometry set
    // above gives 40, 50, 740, 550; otherwise the numbers lie further out.
    QCOMPARE(fields.mid(6), FrameFields(frameRect));

    // The program shows the window before it restores the placement.
    fixture.m_frame.reset();
    CMainFrame& again = fixture.Show();
    // Restoring takes over the stored position, hides the window as SW_HIDE asks, and returns the
    // state in which the caller should show it. Making it visible is a separate step for the
    // caller.
    QCOMPARE(again.RestoreWindowPlacement(SW_HIDE), int(SW_SHOWNORMAL));
    QVERIFY(!again.isVisible());
    again.ShowWindow(SW_SHOWNORMAL);
    // The client geometry has to match although the outer rectangle was stored, so the border
    // widths added on saving must come off again on restoring.
    QTRY_COMPARE(again.geometry(), QRect(40, 50, 700, 500));
}

void TestMainFrame::maximisedPlacementComesBackMaximised() {
    Fixture fixture;
    QRect frameRect;
    {
        CMainFrame& frame = fixture.Show();
        frame.setGeometry(QRect(30, 40, 640, 480));
        QTRY_COMPARE(frame.geometry(), QRect(30, 40, 640, 480));
        // Taken before maximising, because afterwards frameGeometry() would describe the enlarged
        // window and not the normal rectangle that has to be stored.
        frameRect = frame.frameGeometry();
        frame.showMaximized();
        QTRY_VERIFY(frame.isMaximized());
        frame.SaveWindowPlacement();
    }
    const QStringList fields = StoredText(IDS_SECTION_SETTINGS, IDS_WINDOW_POS).split(',');
    QCOMPARE(fields.size(), 10);
    QCOMPARE(fields[0], QStringLiteral("2"));
    QCOMPARE(fields[1], QStringLiteral("3"));
    // Even for a maximised window the last four fields keep the normal rectangle. Storing the
    // current one would leave nothing sensible to go back to.
    QCOMPARE(fields.mid(6), FrameFields(frameRect));

    fixture.m_frame.reset();
    CMainFrame& again = fixture.Show();
    const int state = again.RestoreWindowPlacement(SW_HIDE);
    QVERIFY(!again.isVisible());
    QCOMPARE(state, int(SW_SHOWMAXIMIZED));
    again.ShowWindow(state);
    QTRY_VERIFY(again.isMaximized());
    // Leaving the maximised state shows whether the normal rectangle survived the round trip,
    // which the maximised window alone would not reveal.
    again.showNormal();
    QTRY_COMPARE(again.geometry(), QRect(30, 40, 640, 480));
}

void TestMainFrame::malformedPlacementIgnored_data() {
    QTest::addColumn<QString>("stored");
    // The accepted form is exactly ten complete 32-bit integers. Each row breaks this in one way:
    // too few, too many, a word, trailing text, an empty field, or 99999999999, which is above the
    // 32-bit maximum of 2147483647.
    QTest::newRow("empty") << "";
    QTest::newRow("nine numbers") << "0,1,-1,-1,-1,-1,10,10,400";
    QTest::newRow("eleven numbers") << "0,1,-1,-1,-1,-1,10,10,400,300,7";
    QTest::newRow("letters") << "0,1,-1,-1,-1,-1,10,ten,400,300";
    QTest::newRow("trailing junk") << "0,1,-1,-1,-1,-1,10,10,400,300x";
    QTest::newRow("empty field") << "0,1,-1,-1,-1,,10,10,400,300";
    QTest::newRow("beyond 32 bits") << "0,1,-1,-1,-1,-1,10,10,99999999999,300";
}

void TestMainFrame::malformedPlacementIgnored() {
    QFETCH(QString, stored);
    // Parsing is checked on its own first, so a failure here points to the parser and one further
    // down to the window's fallback.
    QVERIFY(!CWindowPlacement::Parse(stored).has_value());

    Fixture fixture;
    WriteSettingString(IDS_SECTION_SETTINGS, IDS_WINDOW_POS, stored);
    CMainFrame& frame = fixture.Build();
    frame.setGeometry(QRect(60, 70, 500, 400));
    // With nothing usable stored, the result is SW_SHOW and not SW_SHOWNORMAL, and the geometry
    // the window already had stays in force. The window is still hidden, just as after a
    // successful restore.
    QCOMPARE(frame.RestoreWindowPlacement(SW_HIDE), int(SW_SHOW));
    QVERIFY(!frame.isVisible());
    frame.ShowWindow(SW_SHOW);
    QTRY_COMPARE(frame.geometry(), QRect(60, 70, 500, 400));
}

void TestMainFrame::paneSizesRestored_data() {
    // -2: nothing stored. Expected -1: built-in; -3: half of the splitter.
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<int>>("expected");
    // The four positions follow the order connection, tree, edit, chat. The first two fall back to
    // built-in sizes, the last two to half of their splitter.
    QTest::newRow("first run") << QList<int>{-2, -2, -2, -2} << QList<int>{-1, -1, -3, -3};
    QTest::newRow("all stored") << QList<int>{200, 180, 120, 90} << QList<int>{200, 180, 120, 90};
    // Zero and negative values count as missing, so a pane cannot come back collapsed. The last
    // row shows that each pane is judged by itself: the stored 130 is kept while its three
    // neighbours fall back.
    QTest::newRow("zero is missing") << QList<int>{0, 0, 0, 0} << QList<int>{-1, -1, -3, -3};
    QTest::newRow("chat -1 with edit stored")
        << QList<int>{-1, -1, 130, -1} << QList<int>{-1, -1, 130, -3};
}

void TestMainFrame::paneSizesRestored() {
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, expected);
    Fixture fixture;
    const int ids[] = {IDS_CONNECT_PANE, IDS_TREE_PANE, IDS_EDIT_PANE, IDS_CHAT_PANE};
    for (int i = 0; i < 4; ++i) {
        if (stored[i] != -2)
            WriteSettingInt(IDS_SECTION_SETTINGS, ids[i], stored[i]);
    }
    CMainFrame& frame = fixture.Show();
    // The built-in tree width scales with the window font: if a T is 8 pixels wide, it comes to 25
    // * 8 = 200. It has to be computed at run time because fonts differ between machines.
    const int builtIn[] = {150, 25 * frame.fontMetrics().horizontalAdvance('T')};
    frame.RestorePaneSizes();

    const QList<int> cells = FirstCells(frame);
    QCOMPARE(cells[0], expected[0] == -1 ? builtIn[0] : expected[0]);
    QCOMPARE(cells[1], expected[1] == -1 ? builtIn[1] : expected[1]);
    // The third splitter divides its height and the fourth its width, hence the two different
    // measures. Integer division drops the odd pixel.
    QCOMPARE(cells[2], expected[2] == -3 ? frame.Splitter(3)->height() / 2 : expected[2]);
    QCOMPARE(cells[3], expected[3] == -3 ? frame.Splitter(4)->width() / 2 : expected[3]);

    // What is shown is what gets saved.
    frame.SavePaneSizes();
    // Compared with the cells on screen and not with the table, so sizes that came from a fallback
    // are stored as ordinary pixel counts too.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(StoredInt(IDS_SECTION_SETTINGS, ids[i]), cells[i]);
}

void TestMainFrame::splitResetsPaneSizes() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    frame.RestorePaneSizes();
    const QList<int> firstRun = FirstCells(frame);
    for (int i = 1; i <= 4; ++i)
        frame.Splitter(i)->setSizes({60, 400});
    // Makes sure the sizes really moved; otherwise the comparison after the command would pass
    // without the command doing anything.
    QVERIFY(FirstCells(frame) != firstRun);

    // Nothing was saved in this test, so the sizes expected back are the built-in ones and the
    // halves that a first run gets.
    frame.CommandAction(ID_WINDOW_SPLIT)->trigger();
    QCOMPARE(FirstCells(frame), firstRun);
}

// --- start-up and timers -------------------------------------------------------------------

void TestMainFrame::startUpOnEmptyStore() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    // Starts from a different pane, so that finding the tree active below is the work of StartUp
    // and not a leftover from construction.
    frame.SetActiveView(frame.TracePane());
    QVERIFY(frame.StartUp());

    QCOMPARE(frame.ProviderSelector()->parentWidget(), static_cast<QWidget*>(frame.TreePane()));
    QCOMPARE(frame.ProviderSelector()->property("controlId").toInt(), 202);
    QVERIFY(!frame.ProviderSelector()->isEditable());
    QCOMPARE(frame.ProviderSelector()->currentText(), QStringLiteral("Primary provider"));
    QCOMPARE(frame.ActiveView(), frame.TreePane());
    // Intervals are in milliseconds: one second for the refresh and four minutes for the chat
    // timer. An id of 0 in the two checks after these means that the timer is not running.
    QCOMPARE(TimerInterval(&frame, frame.RefreshTimerId()), 1000);
    QCOMPARE(TimerInterval(&frame, frame.ChatTimerId()), 240000);
    QCOMPARE(frame.DeferredTimerId(), 0);
    QCOMPARE(frame.ForcedDisconnectTimerId(), 0);
    // An empty store and an empty phonebook are a normal first run and must not bring up a
    // message.
    QVERIFY(fixture.m_platform.dialogs().messages().isEmpty());
    QCOMPARE(frame.windowTitle(), QStringLiteral("Dialvane 95"));
}

void TestMainFrame::refreshTimerFollowsSetting_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("interval");
    // A missing setting and an unusable one have different fallbacks: without a value the period
    // is one second, while positions 0 and 12 give three.
    QTest::newRow("missing") << -2 << 1000;
    QTest::newRow("position 4") << 4 << 5000;
    QTest::newRow("position 9") << 9 << 120000;
    QTest::newRow("position 0") << 0 << 3000;
    QTest::newRow("position 12") << 12 << 3000;
}

void TestMainFrame::refreshTimerFollowsSetting() {
    QFETCH(int, position);
    QFETCH(int, interval);
    Fixture fixture;
    if (position != -2)
        WriteSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, position);
    CMainFrame& frame = fixture.Build();
    QVERIFY(frame.StartTimers());
    QCOMPARE(TimerInterval(&frame, frame.RefreshTimerId()), interval);

    // Running timers are left alone by a second start.
    const int refresh = frame.RefreshTimerId();
    const int chat = frame.ChatTimerId();
    QVERIFY(frame.StartTimers());
    QCOMPARE(frame.RefreshTimerId(), refresh);
    QCOMPARE(frame.ChatTimerId(), chat);

    // A new refresh period replaces the running timer.
    QVERIFY(frame.StartRefreshTimer(20));
    QCOMPARE(TimerInterval(&frame, frame.RefreshTimerId()), 20000);
    // Qt may hand the freed timer id out again, in which case the old id is the new timer. The old
    // one can be checked for being gone only when the ids differ.
    if (frame.RefreshTimerId() != refresh)
        QCOMPARE(TimerInterval(&frame, refresh), -1);
    // One refresh and one chat timer, and no orphan left behind by the restart.
    QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(&frame).size(), 2);
}

void TestMainFrame::timerTicksDispatched() {
    Fixture fixture;
    CMainFrame& frame = fixture.Build();
    QVERIFY(frame.StartTimers());
    QSignalSpy refresh(&frame, &CMainFrame::refreshTick);
    QSignalSpy chat(&frame, &CMainFrame::chatTick);
    QSignalSpy deferred(&frame, &CMainFrame::deferredAction);

    // The event loop does not run in this test, so the real timers cannot fire and the counts stem
    // from these hand-sent ticks alone. All counters are compared after a tick, to show that an id
    // reaches its own signal and no other.
    SendTimer(&frame, frame.RefreshTimerId());
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(chat.count(), 0);
    SendTimer(&frame, frame.ChatTimerId());
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(chat.count(), 1);

    QVERIFY(frame.SetDeferredAction(ACTION_ADOPT));
    SendTimer(&frame, frame.DeferredTimerId());
    QCOMPARE(deferred.count(), 1);
    QCOMPARE(deferred.at(0).at(0).toInt(), int(ACTION_ADOPT));
    QCOMPARE(refresh.count(), 1);
    QCOMPARE(chat.count(), 1);
}

// While another program is asked to close, nothing of the program's own may start: the
// deferred action and the forced disconnect run once the wait is over.
void TestMainFrame::exclusiveWaitHoldsDeferredAndForcedTimers() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    QSignalSpy deferred(&frame, &CMainFrame::deferredAction);
    QSignalSpy forced(&frame, &CMainFrame::forcedDisconnect);
    QVERIFY(frame.SetDeferredAction(ACTION_LAUNCH));
    // A minute is far longer than the test lasts, so this timer cannot go off by itself and blur
    // the result.
    QVERIFY(frame.StartForcedDisconnectTimer(60000) != 0);
    {
        // Disables the window for the length of this block and enables it again when the block
        // ends; the two isEnabled checks rely on that.
        const CExclusiveWait wait(&frame);
        QVERIFY(!frame.isEnabled());
        SendTimer(&frame, frame.DeferredTimerId());
        SendTimer(&frame, frame.ForcedDisconnectTimerId());
        // Each tick comes back while the wait lasts and is put off again.
        const int firstHeld = frame.HeldBackTicks();
        // One held tick for each of the two timers, already counted when sendEvent returns.
        QCOMPARE(firstHeld, 2);
        // Running the event loop brings the held ticks back. Reaching six shows that they are put
        // off repeatedly and not just once, while the spies must still be empty.
        QTRY_VERIFY(frame.HeldBackTicks() >= firstHeld + 4);
        QCOMPARE(deferred.count(), 0);
        QCOMPARE(forced.count(), 0);
    }
    QVERIFY(frame.isEnabled());
    QTRY_COMPARE(deferred.count(), 1);
    QCOMPARE(deferred.at(0).at(0).toInt(), int(ACTION_LAUNCH));
    // QTRY_COMPARE gives up after five seconds by default, so success means that the held tick
    // came back after a short delay and not after another full minute.
    QTRY_COMPARE(forced.count(), 1);
}

void TestMainFrame::deferredDelayFollowsTheTimeScale_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("interval");
    // The interval is 2000 ms times the scale: 0.05 gives 100. With 1e-9 the product is far below
    // 1 and is raised to 1, and a scale of 0 is disregarded, which leaves the full 2000.
    QTest::newRow("as users have it") << 1.0 << 2000;
    QTest::newRow("a twentieth") << 0.05 << 100;
    QTest::newRow("never below a millisecond") << 1e-9 << 1;
    QTest::newRow("no scale at zero") << 0.0 << 2000;
}

void TestMainFrame::deferredDelayFollowsTheTimeScale() {
    QFETCH(double, scale);
    QFETCH(int, interval);
    Fixture fixture;
    CMainFrame& frame = fixture.Build();
    {
        // Only the arming happens inside this block. The interval is fixed at that moment, so it
        // still shows the scaled value after the factor has gone back to 1.0.
        const platform::ScopedTimeScale scaled(scale);
        QVERIFY(frame.SetDeferredAction(ACTION_POST_CONNECT));
    }
    QCOMPARE(TimerInterval(&frame, frame.DeferredTimerId()), interval);
    QCOMPARE(platform::TimeScale::factor(), 1.0);
}

void TestMainFrame::deferredActionRules() {
    Fixture fixture;
    CMainFrame& frame = fixture.Build();
    QSignalSpy deferred(&frame, &CMainFrame::deferredAction);

    QVERIFY(frame.SetDeferredAction(ACTION_POST_CONNECT));
    const int first = frame.DeferredTimerId();
    QCOMPARE(TimerInterval(&frame, first), 2000);
    QCOMPARE(frame.PendingAction(), int(ACTION_POST_CONNECT));

    // The same code again neither restarts nor duplicates.
    QVERIFY(!frame.SetDeferredAction(ACTION_POST_CONNECT));
    QCOMPARE(frame.DeferredTimerId(), first);
    QCOMPARE(TimerInterval(&frame, first), 2000);

    // A different code replaces it and restarts the two seconds.
    QVERIFY(frame.SetDeferredAction(ACTION_REESTABLISH));
    QCOMPARE(frame.PendingAction(), int(ACTION_REESTABLISH));
    QCOMPARE(TimerInterval(&frame, frame.DeferredTimerId()), 2000);
    // A single registered timer shows that replacing the action also stopped the timer of the one
    // before.
    QCOMPARE(QAbstractEventDispatcher::instance()->registeredTimers(&frame).size(), 1);

    // An action may arm the next one from inside its own tick.
    connect(&frame, &CMainFrame::deferredAction, &frame, [&frame](int code) {
        if (code == ACTION_REESTABLISH)
            frame.SetDeferredAction(ACTION_LAUNCH);
    });
    // The tick has to clear the pending code and its timer before it emits the signal. Clearing
    // them afterwards would wipe out the action that the slot has just armed, and the checks below
    // would find 0.
    SendTimer(&frame, frame.DeferredTimerId());
    QCOMPARE(deferred.count(), 1);
    QCOMPARE(deferred.at(0).at(0).toInt(), int(ACTION_REESTABLISH));
    QCOMPARE(frame.PendingAction(), int(ACTION_LAUNCH));
    QCOMPARE(TimerInterval(&frame, frame.DeferredTimerId()), 2000);

    // Runs the pending action at once instead of waiting for the tick, and has to stop the timer
    // too, or the same action would come round a second time.
    frame.RunDeferredAction();
    QCOMPARE(frame.PendingAction(), 0);
    QCOMPARE(frame.DeferredTimerId(), 0);
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(&frame).isEmpty());
    QCOMPARE(deferred.count(), 2);
    QCOMPARE(deferred.at(1).at(0).toInt(), int(ACTION_LAUNCH));
    // Once run, the same code can be set again.
    QVERIFY(frame.SetDeferredAction(ACTION_LAUNCH));
}

void TestMainFrame::forcedDisconnectTick() {
    Fixture fixture;
    CMainFrame& frame = fixture.Build();
    QSignalSpy fired(&frame, &CMainFrame::forcedDisconnect);
    frame.StartForcedDisconnectTimer(30000);

    // This timer fires once: after the tick its id is 0 and no timer is registered for the window.
    // The trace line is matched by its end, since it begins with the time of day.
    SendTimer(&frame, frame.ForcedDisconnectTimerId());
    QCOMPARE(fired.count(), 1);
    QCOMPARE(frame.ForcedDisconnectTimerId(), 0);
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(&frame).isEmpty());
    QVERIFY(frame.TracePane()->DisplayedText().endsWith(
        QStringLiteral(" - Launch forced disconnect and exit..\r\n")));
}

// --- trace ---------------------------------------------------------------------------------

void TestMainFrame::logTraceSwitchesToTrace() {
    Fixture fixture;
    CMainFrame& frame = fixture.Build();
    CChatRoomView* pane = frame.TracePane();
    // Puts the pane into chat mode with some text in it, so that the switch made by LogTrace can
    // be seen and the conversation has something to lose.
    pane->ShowChat();
    pane->AppendChat(QStringLiteral("Ann"), QStringLiteral("hello\r\n"), false);

    frame.LogTrace(QStringLiteral("Dialing Home"));
    QCOMPARE(pane->DisplayMode(), int32_t(CChatRoomView::MODE_TRACE));
    const QString text = pane->DisplayedText();
    // The pattern spans the whole text, so the trace may hold just this one stamped line and none
    // of the chat. The conversation itself must survive in the stored discussion.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - Dialing Home\\r\\n$"))
                .match(text)
                .hasMatch());
    QVERIFY(pane->StoredDiscussion().contains(QStringLiteral("Ann=> hello")));

    // An empty text adds a bare line break without a time stamp, which is why the expected ending
    // has two breaks in a row.
    frame.LogTrace(QString());
    QVERIFY(pane->DisplayedText().endsWith(QStringLiteral("Dialing Home\r\n\r\n")));
}

void TestMainFrame::reportRasError_data() {
    QTest::addColumn<bool>("service");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("line");
    // An empty expected line means that nothing may be written at all: code 0 is success and not
    // an error.
    QTest::newRow("zero") << true << 0u << QString();
    QTest::newRow("known") << true << 676u << "*** The line is busy.";
    QTest::newRow("unknown") << true << 629u << "*** Undefined RAS error? (629).";
    // With no service to ask, the wording is the same as for a code the service does not know.
    QTest::newRow("no service") << false << 676u << "*** Undefined RAS error? (676).";
    // The fake fills all 512 bytes and leaves out the terminator. The line must hold exactly 512
    // letters, neither losing the last one nor running on into the memory behind the buffer.
    QTest::newRow("unterminated") << true << 679u << "*** " + QString(512, 'x');
}

void TestMainFrame::reportRasError() {
    QFETCH(bool, service);
    QFETCH(uint, code);
    QFETCH(QString, line);
    Fixture fixture;
    CMainFrame& frame = fixture.Build();
    if (!service)
        fixture.m_platform.setRas(nullptr);
    const QString before = frame.TracePane()->DisplayedText();

    frame.ReportRasError(code);
    const QString after = frame.TracePane()->DisplayedText();
    if (line.isEmpty()) {
        QCOMPARE(after, before);
        return;
    }
    // The time stamp in front varies, so only the end is compared. The failure message is cut to
    // 80 characters because a line can be over 500 long.
    QVERIFY2(after.endsWith(" - " + line + "\r\n"), qPrintable(after.right(80)));
    if (service)
        QCOMPARE(fixture.m_ras.m_askedSize, platform::DWORD(512));
    // Puts the fake back for the window's teardown, which happens after this line when the fixture
    // is destroyed.
    fixture.m_platform.setRas(&fixture.m_ras);
}

// --- shutdown ------------------------------------------------------------------------------

void TestMainFrame::shutdownSavesOnce() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    QVERIFY(frame.StartUp());
    frame.Splitter(1)->setSizes({170, 500});

    // The shutdown sequence runs inside close(), so its results can be read straight away:
    // settings and provider file written, selector emptied, both timers stopped.
    frame.close();
    QCOMPARE(StoredText(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER),
             QStringLiteral("Primary provider"));
    QVERIFY(QFile::exists(fixture.m_directory.filePath("Primary provider.provider")));
    QCOMPARE(frame.ProviderSelector()->count(), 0);
    QCOMPARE(frame.RefreshTimerId(), 0);
    QCOMPARE(frame.ChatTimerId(), 0);
    QCOMPARE(StoredText(IDS_SECTION_SETTINGS, IDS_WINDOW_POS).split(',').size(), 10);
    QCOMPARE(StoredInt(IDS_SECTION_SETTINGS, IDS_CONNECT_PANE), 170);
    // These sizes depend on font and layout, so it is only required that something positive was
    // stored; -12345 would mean nothing was.
    for (int id : {IDS_TREE_PANE, IDS_EDIT_PANE, IDS_CHAT_PANE})
        QVERIFY(StoredInt(IDS_SECTION_SETTINGS, id) > 0);

    // Destroying the closed window must not run the sequence a second time.
    WriteSettingString(IDS_SECTION_SETTINGS, IDS_WINDOW_POS, QStringLiteral("marker"));
    WriteSettingInt(IDS_SECTION_SETTINGS, IDS_CONNECT_PANE, -7);
    fixture.m_frame.reset();
    QCOMPARE(StoredText(IDS_SECTION_SETTINGS, IDS_WINDOW_POS), QStringLiteral("marker"));
    QCOMPARE(StoredInt(IDS_SECTION_SETTINGS, IDS_CONNECT_PANE), -7);
}

// A disabled window is inside a blocking wait; its shutdown comes once the wait is over.
void TestMainFrame::closeWaitsForBlockingWait() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    QVERIFY(frame.StartUp());
    frame.setEnabled(false);
    // The refused close leaves the window up and must not have written anything yet, as the
    // missing provider name shows.
    QVERIFY(!frame.close());
    QVERIFY(frame.isVisible());
    QCOMPARE(StoredText(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER), QStringLiteral("<missing>"));

    // Nobody calls close() again: enabling the window is enough to let the remembered request go
    // through, and that happens from the event loop, hence the retry.
    frame.setEnabled(true);
    QTRY_VERIFY(!frame.isVisible());
    QCOMPARE(StoredText(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER),
             QStringLiteral("Primary provider"));
    QCOMPARE(frame.RefreshTimerId(), 0);
}

void TestMainFrame::shutdownWithoutSaveOnExit() {
    Fixture fixture;
    // Written before the window exists, so the setting is in the store whenever the window reads
    // it.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_SAVE_ON_EXIT, 0);
    CMainFrame& frame = fixture.Show();
    QVERIFY(frame.StartUp());

    // Destroyed without a close: the sequence still runs.
    fixture.m_frame.reset();
    // Switching off saving on exit covers only the window position and the four pane sizes. The
    // active provider and its file are written regardless.
    QCOMPARE(StoredText(IDS_SECTION_SETTINGS, IDS_WINDOW_POS), QStringLiteral("<missing>"));
    for (int id : {IDS_CONNECT_PANE, IDS_TREE_PANE, IDS_EDIT_PANE, IDS_CHAT_PANE})
        QCOMPARE(StoredInt(IDS_SECTION_SETTINGS, id), -12345);
    QCOMPARE(StoredText(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER),
             QStringLiteral("Primary provider"));
    QVERIFY(QFile::exists(fixture.m_directory.filePath("Primary provider.provider")));
}

void TestMainFrame::exitCommandClosesAndSaves() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    QVERIFY(frame.StartUp());
    // trigger() has no effect on a disabled action, so the state is refreshed before the exit
    // command is used. The window is hidden by the time trigger() returns.
    frame.UpdateCommands();
    frame.CommandAction(ID_APP_EXIT)->trigger();
    QVERIFY(!frame.isVisible());
    QCOMPARE(StoredText(IDS_SECTION_SETTINGS, IDS_WINDOW_POS).split(',').size(), 10);
    QCOMPARE(StoredText(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER),
             QStringLiteral("Primary provider"));
}

void TestMainFrame::helpSaysItIsMissing() {
    Fixture fixture;
    CMainFrame& frame = fixture.Show();
    frame.SetActiveView(frame.ChatEntryPane());
    // The key is sent to the focused widget in the input pane, so the accelerator has to win over
    // the text editor. The help command from the menu must lead to the same kind of message, one
    // for each request.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QCOMPARE(fixture.m_platform.dialogs().messages().size(), 1);
    frame.CommandAction(ID_HELP_INDEX)->trigger();
    QCOMPARE(fixture.m_platform.dialogs().messages().size(), 2);
    QCOMPARE(fixture.m_platform.dialogs().messages().at(1).caption, QStringLiteral("Dialvane 95"));
}

// Supplies main() with a QApplication and runs the slots of the class. The moc file is included
// below because a class with Q_OBJECT that is defined in a .cpp file needs its meta-object code in
// the same translation unit.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
