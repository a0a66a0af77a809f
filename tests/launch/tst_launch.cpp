// The launch engine against a recording shell and this process's windows: a titled
// widget stands for a program that is already running.

#include "common/Commands.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "dial/Supervision.h"
#include "launch/CLaunchEngine.h"
#include "launch/LaunchFixture.h"
#include "launch/ShowModes.h"
#include "platform/shell/IShell.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <limits>
#include <memory>
#include <utility>

using platform::kShellSuccess;

namespace {

// Notes the clock's tick count and the window's state at each launch.
class TimedShell : public FakeShell {
public:
    // Keeps references only, so the clock and the window must outlive this shell.
    TimedShell(platform::IClock& clock, QWidget& window) : m_clock(clock), m_window(window) {}
    int shellExecute(const QString& verb, const QString& file, const QString& parameters,
                     const QString& directory, int showMode) override {
        // Noted before the call is passed on, so entry n of both lists belongs to call n of
        // calls() and shows the state at the moment of the launch, not after it.
        m_ticks.append(m_clock.tickCount());
        m_windowEnabled.append(m_window.isEnabled());
        return FakeShell::shellExecute(verb, file, parameters, directory, showMode);
    }

    QList<uint32_t> m_ticks;
    QList<bool> m_windowEnabled;

private:
    platform::IClock& m_clock;
    QWidget& m_window;
};

// A widget standing for another program's window.
std::unique_ptr<QWidget> RunningProgram(const QString& title) {
    // The window lasts only as long as the returned pointer. A test must keep it in a variable, or
    // the program would be gone before the engine looks for it.
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(title);
    window->show();
    return window;
}

// Gives the files in the order they were asked for. A TimedShell can be passed as well, since it
// hands its calls on to the FakeShell it derives from.
QStringList LaunchedFiles(const FakeShell& shell) {
    QStringList files;
    for (const ShellCall& call : shell.calls())
        files.append(call.file);
    return files;
}

} // namespace

// Tests fill the provider through AddItem, run the engine and then compare what it left behind:
// the calls in the shell, the messages in the dialogs, the trace and timer periods in the frame,
// and the titles it will close at the end.
class TestLaunch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test slot and each data row, so one row
    // does not see the calls, traces or titles of another.
    void init();
    void cleanup();

    void refusedWhileNotConnected();
    void entryWithoutProviderDoesNothing();
    void opensItemsInListOrder();
    void showModeAskedOfTheSystem_data();
    void showModeAskedOfTheSystem();
    void blankApplicationsSkipped_data();
    void blankApplicationsSkipped();
    void alreadyRunningProgram_data();
    void alreadyRunningProgram();
    void failedLaunchReported_data();
    void failedLaunchReported();
    void delayWaitsWithWindowDisabled();
    void providerGoneDuringDelay();
    void closeTitlesAccumulateAcrossRuns();

    void forcedDisconnectArmed_data();
    void forcedDisconnectArmed();
    void forcedDisconnectRestartsEveryRun();
    void noTimerAvailable();
    void forcedDisconnectPeriod_data();
    void forcedDisconnectPeriod();

    void closesOnlyMatchingWindows();
    void closeListEmptiedWhenNothingMatches();

    void findWindowByTitle_data();
    void findWindowByTitle();
    void commandsRunTheEngine();

    void programWithoutWindowEndedByItsProcesses();
    void programGoneByItselfIsIgnored();
    void notTwiceWhileRecordedProcessRuns_data();
    void notTwiceWhileRecordedProcessRuns();
    void launcherThatExitsAtOnceSaidOnce();
    void unreachableWindowsSaidOnce();

private:
    void AddItem(const ItemFields& fields) { AddLaunchItem(*m_provider, fields); }
    void Launch() { m_engine->LaunchApplications(); }

    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<LaunchFrame> m_frame;
    std::unique_ptr<CProviderObj> m_provider;
    std::unique_ptr<CLaunchEngine> m_engine;
};

// The engine is given the frame's address and the frame the provider's, so both exist before the
// engine does. The frame starts out connected, and a test that needs another state changes it
// before Launch().
void TestLaunch::init() {
    m_platform = std::make_unique<TestPlatform>();
    m_frame = std::make_unique<LaunchFrame>();
    m_provider = std::make_unique<CProviderObj>();
    m_frame->m_provider = m_provider.get();
    m_engine = std::make_unique<CLaunchEngine>(m_frame.get());
}

// Users go before what they use: the engine points to the frame and the frame to the provider. A
// test may have destroyed the provider already; resetting an empty pointer does nothing.
void TestLaunch::cleanup() {
    m_engine.reset();
    m_frame.reset();
    m_provider.reset();
    m_platform.reset();
}

void TestLaunch::refusedWhileNotConnected() {
    AddItem({"mailer", "Mail"});
    // With a period set, an empty timer list shows that the refusal comes before the timer is
    // armed, and not that there was nothing to arm.
    m_engine->SetDisconnectMinutes(5);
    m_frame->m_connected = false;
    Launch();
    const auto& messages = m_platform->dialogs().messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, QStringLiteral("Must be connected to launch applications"));
    QCOMPARE(messages[0].caption, LoadStr(IDS_APP_TITLE));
    QCOMPARE(messages[0].buttons, int(platform::MB_OK));
    QVERIFY(m_platform->shell().calls().isEmpty());
    QVERIFY(m_frame->m_timerPeriods.isEmpty());
    QVERIFY(m_frame->m_trace.isEmpty());
    QVERIFY(m_engine->CloseTitles().isEmpty());
}

// The frame is still connected here, so this is not the refusal above: no provider ends the run
// without a message, and without the timer although a period is set.
void TestLaunch::entryWithoutProviderDoesNothing() {
    m_engine->SetDisconnectMinutes(5);
    m_frame->m_provider = nullptr;
    Launch();
    QVERIFY(m_platform->dialogs().messages().isEmpty());
    QVERIFY(m_platform->shell().calls().isEmpty());
    QVERIFY(m_frame->m_timerPeriods.isEmpty());
    QVERIFY(m_frame->m_trace.isEmpty());
}

void TestLaunch::opensItemsInListOrder() {
    AddItem({"/usr/bin/mailer", "Mail", true, false, 0, 0, "-inbox --quiet", "/home/user/mail"});
    AddItem({"news reader", "News", false, false, 0, 0, "", ""});
    AddItem({"notes.txt", "", true, false, 0, 0, "", "/tmp"});
    Launch();

    const auto& calls = m_platform->shell().calls();
    QCOMPARE(LaunchedFiles(m_platform->shell()),
             (QStringList{"/usr/bin/mailer", "news reader", "notes.txt"}));
    for (const ShellCall& call : calls)
        QCOMPARE(call.verb, QStringLiteral("open"));
    QCOMPARE(calls[0].parameters, QStringLiteral("-inbox --quiet"));
    QCOMPARE(calls[0].directory, QStringLiteral("/home/user/mail"));
    // Qt compares a null and an empty QString as equal, so this checks that no text is passed, not
    // which of the two kinds it is.
    QCOMPARE(calls[1].parameters, QString());
    QCOMPARE(calls[1].directory, QString());
    QCOMPARE(calls[2].directory, QStringLiteral("/tmp"));
    QCOMPARE(m_frame->m_trace, (QStringList{"Launching /usr/bin/mailer", "Launching news reader",
                                            "Launching notes.txt"}));
    // The second item is not closed at the end; the third is, though it has no title.
    QCOMPARE(m_engine->CloseTitles(), (QStringList{"Mail", ""}));
    QVERIFY(m_platform->dialogs().messages().isEmpty());
    QVERIFY(m_frame->m_timerPeriods.isEmpty());
}

// The item's mode is an index, 0 to 5, into the list of show modes. Values past the end, such as 6
// or 65535, must fall back to the default command and have no column name.
void TestLaunch::showModeAskedOfTheSystem_data() {
    QTest::addColumn<int>("showMode");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("columnName");
    QTest::newRow("normal") << 0 << int(platform::SW_SHOWDEFAULT) << "Normal";
    QTest::newRow("no activate") << 1 << int(platform::SW_SHOWNOACTIVATE)
                                 << "Normal, don't activate";
    QTest::newRow("minimized") << 2 << int(platform::SW_SHOWMINIMIZED) << "Minimized";
    QTest::newRow("min no activate")
        << 3 << int(platform::SW_SHOWMINNOACTIVE) << "Min., don't activate";
    QTest::newRow("maximized") << 4 << int(platform::SW_SHOWMAXIMIZED) << "Maximized";
    QTest::newRow("hidden") << 5 << int(platform::SW_HIDE) << "Hidden";
    QTest::newRow("outside the list") << 6 << int(platform::SW_SHOWDEFAULT) << "";
    QTest::newRow("no selection") << 65535 << int(platform::SW_SHOWDEFAULT) << "";
}

void TestLaunch::showModeAskedOfTheSystem() {
    QFETCH(int, showMode);
    QFETCH(int, command);
    QFETCH(QString, columnName);
    // The field holds 16 bits, so 65535 from the last row is the largest value that survives the
    // cast unchanged.
    AddItem({"mailer", "Mail", true, false, 0, uint16_t(showMode)});
    Launch();
    QCOMPARE(m_platform->shell().calls().size(), 1);
    QCOMPARE(m_platform->shell().calls()[0].showMode, command);
    QCOMPARE(QString::fromLatin1(ShowModeOf(uint16_t(showMode)).columnName), columnName);
}

// A blank in first place is enough to skip an item: " mailer" is not trimmed and launched as
// "mailer".
void TestLaunch::blankApplicationsSkipped_data() {
    QTest::addColumn<QString>("application");
    QTest::newRow("empty") << "";
    QTest::newRow("leading blank") << " mailer";
    QTest::newRow("only a blank") << " ";
}

void TestLaunch::blankApplicationsSkipped() {
    QFETCH(QString, application);
    AddItem({application, "Skipped"});
    // A valid item after the skipped one shows that the run goes on. The skipped item leaves no
    // trace line, no message and no title to close.
    AddItem({"news", "News"});
    Launch();
    QCOMPARE(LaunchedFiles(m_platform->shell()), QStringList{"news"});
    QCOMPARE(m_frame->m_trace, QStringList{"Launching news"});
    QCOMPARE(m_engine->CloseTitles(), QStringList{"News"});
    QVERIFY(m_platform->dialogs().messages().isEmpty());
}

// An item counts as running when a window title begins with the item's title in the same letter
// case; then it is not launched unless multiple is allowed. Whether its title is kept for closing
// depends on closeOnEnd alone, so a program that was found running can be closed at the end too.
void TestLaunch::alreadyRunningProgram_data() {
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("itemTitle");
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<bool>("closeOnEnd");
    QTest::addColumn<bool>("launched");
    QTest::addColumn<QStringList>("closeTitles");

    QTest::newRow("running, closed at the end")
        << "Mail - Inbox"
        << "Mail" << false << true << false << QStringList{"Mail"};
    QTest::newRow("running, left open") << "Mail - Inbox"
                                        << "Mail" << false << false << false << QStringList{};
    QTest::newRow("letter case differs") << "mail - Inbox"
                                         << "Mail" << false << true << true << QStringList{"Mail"};
    QTest::newRow("multiple allowed") << "Mail - Inbox"
                                      << "Mail" << true << true << true << QStringList{"Mail"};
    // The comparison goes one way: the window's title must begin with the item's, so "Mail" on the
    // screen does not satisfy "Mail - Inbox".
    QTest::newRow("title longer than the window's")
        << "Mail"
        << "Mail - Inbox" << false << true << true << QStringList{"Mail - Inbox"};
    QTest::newRow("title elsewhere in the window's")
        << "Inbox - Mail"
        << "Mail" << false << true << true << QStringList{"Mail"};
    // The empty text begins every title, so without a rule of its own an untitled item would count
    // as running as soon as one window is open.
    QTest::newRow("no title") << "Mail"
                              << "" << false << true << true << QStringList{""};
    // A lone blank does begin " Notes", yet it is treated like no title. A longer title with a
    // leading blank still matches, as findWindowByTitle shows.
    QTest::newRow("single blank matches nothing")
        << " Notes"
        << " " << false << true << true << QStringList{" "};
}

void TestLaunch::alreadyRunningProgram() {
    QFETCH(QString, running);
    QFETCH(QString, itemTitle);
    QFETCH(bool, multiple);
    QFETCH(bool, closeOnEnd);
    QFETCH(bool, launched);
    QFETCH(QStringList, closeTitles);

    const auto program = RunningProgram(running);
    AddItem({"mailer", itemTitle, closeOnEnd, multiple});
    Launch();
    QCOMPARE(m_platform->shell().calls().size(), launched ? 1 : 0);
    // The trace line belongs to the launch itself; an item found running adds none.
    QCOMPARE(m_frame->m_trace, launched ? QStringList{"Launching mailer"} : QStringList{});
    QCOMPARE(m_engine->CloseTitles(), closeTitles);
}

void TestLaunch::failedLaunchReported_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("failed");
    QTest::newRow("file not found") << int(platform::SE_ERR_FNF) << true;
    QTest::newRow("no association") << int(platform::SE_ERR_NOASSOC) << true;
    // These two rows hold the border: results up to 32 are failures, and success starts at 33.
    QTest::newRow("32 still fails") << 32 << true;
    QTest::newRow("33 succeeds") << 33 << false;
    QTest::newRow("zero") << 0 << true;
}

void TestLaunch::failedLaunchReported() {
    QFETCH(int, result);
    QFETCH(bool, failed);
    AddItem({"mailer", "Mail"});
    AddItem({"news", "News"});
    // The queued result serves the first call only, so the mailer gets it and the news reader is
    // launched normally.
    m_platform->shell().queueResult(result);
    Launch();

    QCOMPARE(LaunchedFiles(m_platform->shell()), (QStringList{"mailer", "news"}));
    // The line is written for the failed item as well, so it records the attempt and not the
    // success.
    QCOMPARE(m_frame->m_trace, (QStringList{"Launching mailer", "Launching news"}));
    const auto& messages = m_platform->dialogs().messages();
    if (failed) {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, QStringLiteral("mailer.. launch autoload failed"));
        QCOMPARE(messages[0].buttons, int(platform::MB_OK));
        // A program that did not start must not be kept, or the end of the connection would look
        // for a window it never opened.
        QCOMPARE(m_engine->CloseTitles(), QStringList{"News"});
    } else {
        QVERIFY(messages.isEmpty());
        QCOMPARE(m_engine->CloseTitles(), (QStringList{"Mail", "News"}));
    }
}

void TestLaunch::delayWaitsWithWindowDisabled() {
    TimedShell shell(m_platform->clock(), m_frame->m_window);
    // The engine launches through the shared services, so this local shell takes the place of the
    // platform's own. The calls must therefore be read from it, not from m_platform->shell().
    platform::services().shell = &shell;
    AddItem({"mailer", "Mail"});
    AddItem({"news", "News", true, false, 90});
    AddItem({"chat", "Chat"});

    // Moves the clock on a second at every turn of the wait, noting what it saw.
    int turnsDisabled = 0;
    // Starts at a value no call count can have, so the check for 1 below also fails if the ticker
    // never ran during the wait.
    qsizetype launchedDuringWait = -1;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        // This can run inside Launch() only because the wait handles events. A wait that blocked
        // would leave the test clock standing and never end.
        if (!m_frame->m_window.isEnabled()) {
            ++turnsDisabled;
            launchedDuringWait = shell.calls().size();
        }
        m_platform->clock().advanceTick(1000);
    });
    // An interval of 0 fires at each pass of the event loop, so 90 seconds of test time take about
    // 90 passes and not 90 real seconds.
    ticker.start(0);
    const uint32_t start = m_platform->clock().tickCount();
    Launch();
    ticker.stop();

    QCOMPARE(LaunchedFiles(shell), (QStringList{"mailer", "news", "chat"}));
    // The first item has no delay, so no events are handled before it and the clock has not moved
    // since start was read.
    QCOMPARE(shell.m_ticks[0], start);
    // The delay is in seconds: 90 x 1000 = 90000 ticks. Both values are unsigned, so the
    // difference stays right even if the tick count wraps to 0 in between.
    QVERIFY2(shell.m_ticks[1] - start >= 90000,
             qPrintable(QString::number(shell.m_ticks[1] - start)));
    // The wait is for that item alone: nothing more after it.
    QCOMPARE(shell.m_ticks[2], shell.m_ticks[1]);
    // The clock moves 1000 ticks a turn, so 90000 ticks need 90 turns, all of them with the window
    // disabled.
    QVERIFY(turnsDisabled >= 90);
    // During the wait only the mailer had been launched: a delay comes before its own item, not
    // after it.
    QCOMPARE(launchedDuringWait, qsizetype(1));
    // The window is enabled again before the delayed launch, not merely at the end of the run.
    QCOMPARE(shell.m_windowEnabled, (QList<bool>{true, true, true}));
    QVERIFY(m_frame->m_window.isEnabled());
}

// The delay sits on the first item, so both launches happen after the provider is destroyed. The
// engine must have taken what it needs from the items before it waits; the frame still holds the
// old address, which must not be followed afterwards.
void TestLaunch::providerGoneDuringDelay() {
    AddItem({"mailer", "Mail", true, false, 5});
    AddItem({"news", "News"});
    // What a shutdown inside the wait does to the records.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        // The ticker fires several times during the five seconds; after the first time the pointer
        // is empty and the reset does nothing.
        m_provider.reset();
        m_platform->clock().advanceTick(1000);
    });
    ticker.start(0);
    Launch();
    ticker.stop();
    QVERIFY(!m_provider);
    QCOMPARE(LaunchedFiles(m_platform->shell()), (QStringList{"mailer", "news"}));
    QCOMPARE(m_engine->CloseTitles(), (QStringList{"Mail", "News"}));
}

void TestLaunch::closeTitlesAccumulateAcrossRuns() {
    AddItem({"mailer", "Mail"});
    Launch();
    // The program stays running: the second run finds it and only notes it again.
    const auto program = RunningProgram("Mail - Inbox");
    Launch();
    QCOMPARE(m_platform->shell().calls().size(), 1);
    // The list keeps duplicates: one entry from the launch and one from finding the window.
    QCOMPARE(m_engine->CloseTitles(), (QStringList{"Mail", "Mail"}));

    m_engine->CloseLaunchedApps();
    QVERIFY(program->isHidden());
    // Leaves out the "Launching mailer" line of the first run. The first "Mail" hides the window,
    // so the second has no visible window left to match and is passed over.
    QCOMPARE(m_frame->m_trace.mid(1),
             (QStringList{"Launch shutting down application (titled): Mail",
                          "Launch title found, sending close request",
                          "Launch shutting down application (titled): Mail",
                          "Launch title NOT found, ignored"}));
    QVERIFY(m_engine->CloseTitles().isEmpty());
}

// The period is minutes x 60000, as in 0.25 x 60000 = 15000. The trace shows the minutes with two
// decimals, so 1.999 reads 2.00 there while the timer still gets 119940 and not 120000.
void TestLaunch::forcedDisconnectArmed_data() {
    QTest::addColumn<float>("minutes");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("trace");
    QTest::newRow("half a minute")
        << 0.5f << 30000
        << "Launch disconnect timer started, disconnect schelduled in 0.50 minutes";
    QTest::newRow("quarter") << 0.25f << 15000
                             << "Launch disconnect timer started, disconnect schelduled in "
                                "0.25 minutes";
    QTest::newRow("fifteen") << 15.0f << 900000
                             << "Launch disconnect timer started, disconnect schelduled in "
                                "15.00 minutes";
    QTest::newRow("rounded in the trace")
        << 1.999f << 119940
        << "Launch disconnect timer started, disconnect schelduled in 2.00 minutes";
}

void TestLaunch::forcedDisconnectArmed() {
    QFETCH(float, minutes);
    QFETCH(int, period);
    QFETCH(QString, trace);
    AddItem({"mailer", "Mail"});
    m_engine->SetDisconnectMinutes(minutes);
    Launch();
    QCOMPARE(m_frame->m_timerPeriods, QList<int>{period});
    // After the launches.
    QCOMPARE(m_frame->m_trace, (QStringList{"Launching mailer", trace}));
    QVERIFY(m_platform->dialogs().messages().isEmpty());
}

void TestLaunch::forcedDisconnectRestartsEveryRun() {
    // No items at all: the timer still starts, each run from its full period.
    m_engine->SetDisconnectMinutes(0.5f);
    Launch();
    Launch();
    QCOMPARE(m_frame->m_timerPeriods, (QList<int>{30000, 30000}));

    // Zero minutes means no forced disconnect: the third run asks for no timer and the list stays
    // at two periods.
    m_engine->SetDisconnectMinutes(0);
    Launch();
    QCOMPARE(m_frame->m_timerPeriods.size(), 2);
}

void TestLaunch::noTimerAvailable() {
    m_engine->SetDisconnectMinutes(1);
    // The frame answers 0 to say that no timer could be started. The period was still asked for, 1
    // x 60000, and the user is told.
    m_frame->m_timerId = 0;
    Launch();
    QCOMPARE(m_frame->m_timerPeriods, QList<int>{60000});
    QCOMPARE(m_platform->dialogs().texts(), QStringList{"No system timers available?"});
}

// Calls the conversion directly, for values that would be awkward to reach through a run.
void TestLaunch::forcedDisconnectPeriod_data() {
    QTest::addColumn<float>("minutes");
    QTest::addColumn<int>("period");
    QTest::newRow("half") << 0.5f << 30000;
    QTest::newRow("two and a half") << 2.5f << 150000;
    // 0.3333333 x 60000 is 19999.998 in float; the fraction is dropped, not rounded.
    QTest::newRow("a third") << 0.3333333f << 19999;
    // 0.00001 x 60000 is 0.6, which drops to 0 and is not raised to 1.
    QTest::newRow("below a millisecond") << 0.00001f << 0;
    // 1.0e9 x 60000 is 6e13, far above the 2147483647 an int can hold. The limit must be applied
    // before the conversion, since converting a float that does not fit is undefined in C++.
    QTest::newRow("beyond a timer") << 1.0e9f << std::numeric_limits<int>::max();
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity()
                              << std::numeric_limits<int>::max();
}

void TestLaunch::forcedDisconnectPeriod() {
    QFETCH(float, minutes);
    QFETCH(int, period);
    QCOMPARE(ForcedDisconnectPeriod(minutes), period);
}

// One remembered title closes one window, the topmost that begins with it. "Mail" fits both the
// inbox and the outbox, so only the outbox goes; the lower-case title does not fit at all.
void TestLaunch::closesOnlyMatchingWindows() {
    const auto inbox = RunningProgram("Mail - Inbox");
    const auto outbox = RunningProgram("Mail - Outbox"); // shown last: topmost
    const auto lower = RunningProgram("mail - lower case");
    const auto news = RunningProgram("News");
    // The titles are given to the engine directly, without a launch, so there are no recorded
    // processes to fall back on and an unmatched title is simply ignored.
    for (const char* title : {"Mail", "Chat", "", "News"})
        m_engine->RememberToClose(QString::fromLatin1(title));
    m_engine->CloseLaunchedApps();

    QCOMPARE(m_frame->m_trace, (QStringList{"Launch shutting down application (titled): Mail",
                                            "Launch title found, sending close request",
                                            "Launch shutting down application (titled): Chat",
                                            "Launch title NOT found, ignored",
                                            "Launch shutting down application (titled): ",
                                            "Launch title NOT found, ignored",
                                            "Launch shutting down application (titled): News",
                                            "Launch title found, sending close request"}));
    QVERIFY(outbox->isHidden());
    QVERIFY(news->isHidden());
    QVERIFY(inbox->isVisible());
    QVERIFY(lower->isVisible());
    QVERIFY(m_engine->CloseTitles().isEmpty());
}

void TestLaunch::closeListEmptiedWhenNothingMatches() {
    for (const char* title : {"Mail"})
        m_engine->RememberToClose(QString::fromLatin1(title));
    m_engine->CloseLaunchedApps();
    QCOMPARE(m_frame->m_trace, (QStringList{"Launch shutting down application (titled): Mail",
                                            "Launch title NOT found, ignored"}));
    QVERIFY(m_engine->CloseTitles().isEmpty());
    m_frame->m_trace.clear();
    // The second call writes nothing, which shows that titles without a match are dropped too and
    // not kept for another try.
    m_engine->CloseLaunchedApps();
    QVERIFY(m_frame->m_trace.isEmpty());
}

// An empty text in the found column stands for no match.
void TestLaunch::findWindowByTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("found");
    QTest::newRow("prefix") << "Mail"
                            << "Mail - Outbox";
    QTest::newRow("whole title") << "Mail - Inbox"
                                 << "Mail - Inbox";
    QTest::newRow("letter case counts") << "mail"
                                        << "mail - lower case";
    QTest::newRow("longer than any title") << "Mail - Inbox and more"
                                           << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("single blank") << " "
                                  << "";
    QTest::newRow("leading blank") << " Notes"
                                   << " Notes";
}

void TestLaunch::findWindowByTitle() {
    QFETCH(QString, title);
    QFETCH(QString, found);
    // The order matters: the window shown last is topmost, and the "prefix" row expects the outbox
    // to win over the inbox for that reason.
    const auto notes = RunningProgram(" Notes");
    const auto lower = RunningProgram("mail - lower case");
    const auto inbox = RunningProgram("Mail - Inbox");
    const auto outbox = RunningProgram("Mail - Outbox");
    const platform::WindowId window = FindWindowByTitle(title);
    QCOMPARE(m_platform->windows().windowTitle(window), found);
}

void TestLaunch::commandsRunTheEngine() {
    for (int id : {ID_FORCE_LAUNCH, ID_SHUTDOWN_APPS}) {
        // Both flags start out false, so enabled can only become true through the engine.
        CCmdUI ui{id, false, false};
        QVERIFY(m_engine->OnUpdateCommand(ui));
        QVERIFY(ui.enabled);
    }
    CCmdUI other{ID_DISCONNECT, true, false};
    // False tells the caller that the command is not the engine's, both when it is updated and
    // when it is run.
    QVERIFY(!m_engine->OnUpdateCommand(other));
    QVERIFY(!m_engine->OnCommand(ID_DISCONNECT));

    AddItem({"mailer", "Mail"});
    QVERIFY(m_engine->OnCommand(ID_FORCE_LAUNCH));
    QCOMPARE(LaunchedFiles(m_platform->shell()), QStringList{"mailer"});
    QCOMPARE(m_engine->CloseTitles(), QStringList{"Mail"});
    // With its process group ended and no window shown, the mailer leaves nothing to close, so the
    // last line is the plain "NOT found" and not the one about ending processes.
    m_platform->shell().endGroup(m_platform->shell().lastProcessGroup());
    QVERIFY(m_engine->OnCommand(ID_SHUTDOWN_APPS));
    QVERIFY(m_engine->CloseTitles().isEmpty());
    QCOMPARE(m_frame->m_trace.last(), QStringLiteral("Launch title NOT found, ignored"));
}

void TestLaunch::programWithoutWindowEndedByItsProcesses() {
    AddItem({"mailer", "Mail"});
    AddItem({"news", "News", false});
    AddItem({"chat", "Chat"});
    // Launched before the chat window exists; with "Chat - Lobby" already on the screen, the third
    // item would count as running and no group would be started for it.
    Launch();
    FakeShell& shell = m_platform->shell();
    const int64_t chatGroup = shell.lastProcessGroup();
    // The chat program shows its window; the mailer shows none that can be found.
    const auto chat = RunningProgram("Chat - Lobby");
    m_frame->m_trace.clear();
    m_engine->CloseLaunchedApps();
    QCOMPARE(m_frame->m_trace,
             (QStringList{"Launch shutting down application (titled): Mail",
                          "Launch title not on the screen, ending mailer by its processes",
                          "Launch shutting down application (titled): Chat",
                          "Launch title found, sending close request"}));
    // The window comes first and the processes second: only the mailer, whose title finds no
    // window, is ended by its group.
    QCOMPARE(shell.endedGroups().size(), 1);
    QVERIFY(!shell.processGroupAlive(shell.endedGroups()[0]));
    // The news reader was not to be closed, and the chat program was asked through its window.
    QVERIFY(shell.processGroupAlive(chatGroup - 1));
    QVERIFY(shell.processGroupAlive(chatGroup));
    QVERIFY(chat->isHidden());
}

void TestLaunch::programGoneByItselfIsIgnored() {
    AddItem({"mailer", "Mail"});
    Launch();
    m_platform->shell().endGroup(m_platform->shell().lastProcessGroup());
    m_engine->CloseLaunchedApps();
    QCOMPARE(m_frame->m_trace.mid(1),
             (QStringList{"Launch shutting down application (titled): Mail",
                          "Launch title NOT found, ignored"}));
    // The group the test ended itself is not in this list; it holds the groups the engine asked to
    // end.
    QVERIFY(m_platform->shell().endedGroups().isEmpty());
}

// No window is shown in these rows, so only the recorded process can tell that the program runs.
// It blocks a second launch when it is alive, the parameters are the same and multiple is off. The
// ended column counts groups alive at the close: after "ended meanwhile" two were started but one
// is left.
void TestLaunch::notTwiceWhileRecordedProcessRuns_data() {
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<bool>("stillRunning");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<int>("launches");
    QTest::addColumn<int>("ended");
    QTest::newRow("running") << false << true << "" << 1 << 1;
    QTest::newRow("ended meanwhile") << false << false << "" << 2 << 1;
    QTest::newRow("multiple allowed") << true << true << "" << 2 << 2;
    QTest::newRow("other parameters") << false << true << "--other" << 2 << 2;
}

void TestLaunch::notTwiceWhileRecordedProcessRuns() {
    QFETCH(bool, multiple);
    QFETCH(bool, stillRunning);
    QFETCH(QString, parameters);
    QFETCH(int, launches);
    QFETCH(int, ended);
    FakeShell& shell = m_platform->shell();
    AddItem({"mailer", "Mail", true, multiple});
    Launch();
    if (!stillRunning)
        shell.endGroup(shell.lastProcessGroup());
    // Changes the item between the runs. An empty text leaves it as it was, while "--other" makes
    // it differ from what the first run recorded.
    m_provider->m_launchItems.front()->m_parameters.Set(parameters);
    Launch();
    QCOMPARE(shell.calls().size(), launches);
    // Found running, it is still closed at the end, through its processes.
    QCOMPARE(m_engine->CloseTitles(), (QStringList{"Mail", "Mail"}));
    m_engine->CloseLaunchedApps();
    // In the "running" row two titles stand for one group, which must be ended once and not twice.
    QCOMPARE(shell.endedGroups().size(), qsizetype(ended));
}

void TestLaunch::launcherThatExitsAtOnceSaidOnce() {
    AddItem({"launcher", "Browser"});
    // Has to be set before Launch(), since it applies to the next program started.
    m_platform->shell().exitNextAtOnce();
    Launch();
    const QString said =
        QStringLiteral("Launch launcher exited at once, it cannot be closed at the end");
    // The exit may be noticed only after Launch() has returned, so this keeps the event loop
    // turning until the line appears or the time limit runs out.
    QTRY_VERIFY(m_frame->m_trace.contains(said));
    m_engine->CloseLaunchedApps();
    // The title stays on the list after the early exit, but with neither a window nor a process
    // left, closing ends in "NOT found". The notice itself stands in the trace once.
    QCOMPARE(m_frame->m_trace, (QStringList{"Launching launcher", said,
                                            "Launch shutting down application (titled): Browser",
                                            "Launch title NOT found, ignored"}));
}

void TestLaunch::unreachableWindowsSaidOnce() {
    // From here on the windows of other programs cannot be listed, so titles and show modes have
    // no effect and the user of the trace must be told.
    m_platform->windows().setListsOtherPrograms(false);
    const QString said = QStringLiteral(
        "Launch window titles and show modes cannot be applied on this desktop, launched "
        "programs are ended by their processes");
    // Neither a title nor a show mode: nothing to say yet.
    AddItem({"notes", ""});
    // Mode 4, maximized, is the first thing asked for that this desktop cannot do, so the notice
    // comes just before this item's launch and not at the start of the run.
    AddItem({"mailer", "", true, false, 0, 4});
    AddItem({"news", "News"});
    Launch();
    QCOMPARE(m_frame->m_trace,
             (QStringList{"Launching notes", said, "Launching mailer", "Launching news"}));
    Launch();
    // The count covers both runs: the engine remembers that it has said this, and neither the
    // titled third item nor the second run repeats it.
    QCOMPARE(m_frame->m_trace.count(said), 1);
}

QTEST_MAIN(TestLaunch)
#include "tst_launch.moc"
