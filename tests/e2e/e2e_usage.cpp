// The usage window through the real program, from the keyboard: the chart of a generated
// history, a comparison with a second provider, and a budget so small that the next call
// crosses it. The warnings reach the trace and a notification service on a bus of the
// test's own, and the call is hung up at the budget. A screenshot of the window is kept.

#include "EntryDriving.h"
#include "ProgramRun.h"
#include "billing/BillHistoryObj.h"
#include "billing/DailyBreakdownObj.h"
#include "billing/ProviderFile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <ctime>

namespace {

const QString kEntry = QStringLiteral("Home Line");
// Anchored at both ends, so that only a window with exactly this title matches.
const QString kUsageWindow = QStringLiteral("^Usage and budget$");
// The last part has to equal the provider name imported in the test and the base name of its
// .provider file: the budget values are looked up under this key.
const QString kProviderKey = kProductKey + QStringLiteral("\\Providers\\Primary provider");
constexpr int kWaitMs = 30000;

// Six calls on the six days before today, 84 minutes at 0.05 a minute: 4.20 in all.
CProviderObj GeneratedHistory() {
    // The lengths are 24, 20, 16, 12, 8 and 4 minutes, the longest on the oldest day. Each call is
    // billed through UpdateBilling itself, so the records come from the provider's own code rather
    // than being filled in by hand.
    CProviderObj provider;
    provider.m_rates.front()->m_rate = 0.05f;
    const int32_t today = static_cast<int32_t>(std::time(nullptr));
    for (int day = 6; day >= 1; --day) {
        const int32_t start = today - day * 86400;
        const int32_t end = start + day * 4 * 60; // 4 to 24 minutes
        // Moves the provider's clock a minute at a time and bills at each step. The min keeps the
        // last step from passing the end, and m_now still stands at the end when the disconnect
        // below is billed.
        for (int32_t now = start; now < end;) {
            now = std::min(end, now + 60);
            provider.m_now = now;
            provider.UpdateBilling(start, kEntry, BILLING_UPDATE, QStringLiteral("28800"));
        }
        provider.UpdateBilling(start, kEntry, BILLING_DISCONNECT, QString());
    }
    // The coming call is dearer: a cent a second.
    provider.m_rates.front()->m_rate = 0.60f;
    // Changed only after the six calls are billed at 0.05; the test later expects their sum to be
    // still 4.20.
    return provider;
}

// Key names for typing a text, one per character: "4.40" becomes 4, period, 4, 0. Only the dot is
// translated; other characters go through as their own names.
QStringList KeysOf(const QString& text) {
    QStringList keys;
    for (const QChar ch : text)
        keys << (ch == QLatin1Char('.') ? QStringLiteral("period") : QString(ch));
    return keys;
}

// Gives 0 when the window has not come within kWaitMs; the caller has to check.
platform::WindowId WaitForWindow(ProgramRun& run, const QString& title) {
    platform::WindowId window = 0;
    (void)QTest::qWaitFor([&] { return (window = run.FindWindow(title)) != 0; }, kWaitMs);
    return window;
}

QString CopiedFigures(ProgramRun& run, platform::WindowId window, const QString& mustHold) {
    // Cleared first, or text left from an earlier copy could satisfy the wait below before the
    // program has answered the key.
    QGuiApplication::clipboard()->clear();
    if (!run.Keys({"alt+y"}, window))
        return {};
    QString text;
    (void)QTest::qWaitFor(
        [&] { return (text = QGuiApplication::clipboard()->text()).contains(mustHold); }, kWaitMs);
    // After a timeout this is the last text seen, so the caller's failed check can print it. It is
    // empty when the key could not be sent.
    return text;
}

// A session bus of the test's own, with python3-dbusmock's notification daemon on it.
class NotificationBus {
public:
    // Stops the daemon before the bus it is connected to. A process that ignores the polite
    // request for five seconds is killed, and the last wait collects it.
    ~NotificationBus() {
        for (QProcess* process : {&m_daemon, &m_bus}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    bool Start(const QString& logFile) {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        // Waits for a whole line, as the address may arrive in pieces and part of one is no use.
        if (!m_bus.waitForStarted(10000) ||
            !QTest::qWaitFor([&] { return m_bus.canReadLine() || m_bus.waitForReadyRead(100); },
                             kWaitMs))
            return false;
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Only the daemon gets this address; the environment of the test process stays as it is.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(QStringLiteral("/usr/bin/python3"),
                       {"-m", "dbusmock", "--template", "notification_daemon", "-l", logFile});
        if (!m_daemon.waitForStarted(10000))
            return false;
        // A connection by address, under a name of its own: the default session bus would be the
        // one from the test's environment.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("test"));
        return QTest::qWaitFor(
            [&] {
                // A started process need not be on the bus yet; owning the service name shows that
                // it can be called. The connection is checked first because interface() is null
                // without one.
                return bus.isConnected() && bus.interface()->isServiceRegistered(
                                                QStringLiteral("org.freedesktop.Notifications"));
            },
            kWaitMs);
    }
    QString Address() const { return m_address; }

private:
    QProcess m_bus;
    QProcess m_daemon;
    QString m_address;
};

} // namespace

// One slot holds the whole story, since each stage builds on the state the one before it left:
// history, comparison, budget, then the call.
class TestProgramUsage : public QObject {
    Q_OBJECT

private slots:
    void chartCompareAndBudget();
};

void TestProgramUsage::chartCompareAndBudget() {
    ProgramRun run;
    // Declared after run and so destroyed first: the daemon has stopped writing its log, which
    // lies under a path from run, before run goes.
    NotificationBus bus;
    const QString notifications = run.Path("notifications.log");
    QVERIFY2(bus.Start(notifications), "no notification service");
    // Has to precede run.Start(), as a process gets its environment when it starts.
    run.SetVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());

    QVERIFY(run.Sim({"phonebook", "add", kEntry, "StepMs=50"}));
    QVERIFY(run.Import("REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\Providers\\Primary provider]\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\Providers\\Cheap]\n\n[HKEY_CURRENT_USER\\" + kProductKey +
                       "\\General]\n\"ChatEnabled\"=dword:00000000\n"
                       "\"Active provider\"=\"Primary provider\"\n"));
    const QDir start(run.StartDirectory());
    CProviderObj primary = GeneratedHistory();
    QCOMPARE(WriteProviderFile(primary, start.filePath("Primary provider.provider")), 0);
    CProviderObj cheap;
    // The same 84 minutes at 0.01 make the 0.84 expected in the comparison.
    cheap.m_rates.front()->m_rate = 0.01f;
    QCOMPARE(WriteProviderFile(cheap, start.filePath("Cheap.provider")), 0);
    QVERIFY(run.Start());

    // Activities, then the new item.
    QVERIFY(run.Keys({"alt+a", "u"}));
    const platform::WindowId usage = WaitForWindow(run, kUsageWindow);
    QVERIFY2(usage != 0, "no usage window");
    QString figures = CopiedFigures(run, usage, "Shown period");
    // 84 minutes, written as days and then hours, minutes and seconds.
    QVERIFY2(figures.contains("0 01:24:00 connected"), qPrintable(figures));

    // Compare with the second provider: the first one after "(nobody)".
    QVERIFY(run.Keys({"alt+w", "Down"}, usage));
    figures = CopiedFigures(run, usage, "with Cheap");
    QVERIFY2(figures.contains("with Cheap: $0.84 instead of $4.20"), qPrintable(figures));

    // Taken while the comparison is still chosen, before the budget is typed.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(usage).toImage();
    QVERIFY(!shot.isNull());
    QDir().mkpath(DV_ARTIFACT_DIR);
    const QString file = QStringLiteral(DV_ARTIFACT_DIR "/usage_window.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));

    // A budget of 4.40 with a warning at 96 %, hang-up on.
    QVERIFY(run.Keys(QStringList{"alt+b"} + KeysOf("4.40") +
                         QStringList{"alt+a", "ctrl+a", "9", "6", "alt+h", "alt+s"},
                     usage));
    // Polled, as the program handles the keys in its own time.
    QVERIFY2(QTest::qWaitFor([&] { return run.Text(kProviderKey, "Budget") == "4.40"; }, kWaitMs),
             "no budget stored");
    QCOMPARE(run.Dword(kProviderKey, "Budget warn percent"), std::optional<uint32_t>(96));
    QCOMPARE(run.Dword(kProviderKey, "Budget hang up"), std::optional<uint32_t>(1));
    QVERIFY(run.Keys({"Escape"}, usage));

    // Phonebook, Provider dial: a cent a second passes 4.22 and then 4.40.
    QVERIFY(run.Keys({"alt+p", "p"}));
    // A status query that fails counts as line down, so the end of the call is confirmed from the
    // trace as well.
    const auto lineUp = [&] { return run.Sim({"status"}).value_or(QString()).contains(kEntry); };
    QVERIFY2(QTest::qWaitFor(lineUp, kWaitMs), "never connected");
    // From 4.20 to 4.40 at 0.01 a second is about 20 seconds, well inside this limit.
    QVERIFY2(QTest::qWaitFor([&] { return !lineUp(); }, 90000), "the line is still up");
    const QString trace = CopiedTrace(run, "*** Disconnected: budget of $4.40 reached");
    QVERIFY2(trace.contains("Budget warning: "), qPrintable(trace));
    QVERIFY2(trace.contains("Budget of $4.40 reached"), qPrintable(trace));
    // 96 % of 4.40 is 4.224, so the warning has to come first. The two contains checks above are
    // needed: indexOf gives -1 for a missing text, which would pass here.
    QVERIFY2(trace.indexOf("Budget warning") < trace.indexOf("Budget of $4.40 reached"),
             qPrintable(trace));

    QString heard;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     // Read anew on each try, as the daemon writes the file from a process of its
                     // own.
                     heard = QString::fromUtf8(FileBytes(notifications));
                     return heard.contains("Budget of $4.40 reached");
                 },
                 kWaitMs),
             qPrintable(heard));
    QVERIFY2(heard.contains("Notify") && heard.contains("Budget warning"), qPrintable(heard));

    QVERIFY(run.CloseBox());
    const auto provider = run.Provider("Primary provider");
    QVERIFY(provider);
    // The call closed as any other: its normal disconnect record last.
    QCOMPARE(int(provider->m_history.back().m_kind), int(BILL_DISCONNECT));
    // At least, not exactly: the cost grows in steps and may pass the budget before the call ends.
    QVERIFY(provider->m_cycleCost >= 4.40f);
}

// The application object made here is what the clipboard and screen calls above depend on.
QTEST_MAIN(TestProgramUsage)
#include "e2e_usage.moc"
