// The real program on NetworkManager's profiles (python3-dbusmock's daemon with a modem, on a
// private system bus): a busy modem makes the provider dial go on to the next entry, the call
// is counted and priced, and a deactivation from outside or the daemon leaving the bus is a
// drop that is re-established.

#include "EntryDriving.h"
#include "NmMock.h"
#include "ProgramRun.h"
#include "ScreenWindows.h"

#include "billing/BillHistoryObj.h"
#include "platform/nm/NmDBus.h"

#include <QProcess>
#include <QTest>

using namespace platform::nm;

namespace {

QString Settings() {
    QString text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\General]\n";
    text += "\"Startup Dial\"=dword:00000001\n\"Busy Delay\"=dword:00000001\n";
    for (const char* entry : {"Busy modem", "Mobile"}) {
        text += "\n[HKEY_CURRENT_USER\\" + kEntriesKey + "\\" + entry + "]\n";
        text += "\"Provider\"=\"Primary provider\"\n";
    }
    return text;
}

bool AddProfiles(NmMock& mock) {
    return !mock.addModem("Busy modem", {{"reason", 23u}, {"step-ms", 40u}}).isEmpty() &&
           !mock.addModem("Mobile", {{"step-ms", 40u}}).isEmpty();
}

// The ids of the profiles the daemon has active.
QStringList ActiveIds(NmMock& mock) {
    QDBusConnection bus = mock.bus();
    QStringList ids;
    const QStringList actives = PathListValue(
        GetAll(bus, kManagerPath, kManagerInterface, 5000).value("ActiveConnections"));
    for (const QString& path : actives) {
        const QVariantMap active = GetAll(bus, path, kActiveInterface, 5000);
        if (UIntValue(active.value("State")) == 2u)
            ids << TextValue(active.value("Id"));
    }
    return ids;
}

bool StatusWindowShown(const QString& entryName) {
    QProcess xdotool;
    xdotool.start("xdotool",
                  {"search", "--onlyvisible", "--name", "^Connected to " + entryName + "$"});
    return xdotool.waitForFinished(10000) && !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

int CountKind(const CProviderObj& provider, int kind) {
    return int(std::count_if(provider.m_history.begin(), provider.m_history.end(),
                             [kind](const auto& record) { return record.m_kind == kind; }));
}

// The program finished the connect: its status window was found and hidden.
bool Completed(const QString& entryName) {
    return QTest::qWaitFor([&] { return StatusWindowShown(entryName); }, kProgramWaitMs) &&
           QTest::qWaitFor([&] { return !StatusWindowShown(entryName); }, kProgramWaitMs);
}

bool MobileComesUp(NmMock& mock) {
    return QTest::qWaitFor([&] { return ActiveIds(mock) == QStringList{"Mobile"}; },
                           kProgramWaitMs);
}

// What a stalled run shows and traced, for the failure's message.
QString Stalled(ProgramRun& run) {
    return "windows shown: " + screen::ShownTitles(run.ProcessId()).join(" | ") + "\ntrace:\n" +
           CopiedTrace(run, QStringLiteral("*** "), 5000);
}

} // namespace

class TestProgramNetworkManager : public QObject {
    Q_OBJECT

private slots:
    void busyModemRedialsAndDropsAreReestablished();
    void typedPasswordReachesTheDaemonThroughTheAgentOnly();
};

void TestProgramNetworkManager::busyModemRedialsAndDropsAreReestablished() {
    NmMock mock;
    QVERIFY2(mock.isUp(), qPrintable(mock.log()));
    QVERIFY(AddProfiles(mock));
    ProgramRun run;
    // Saved passwords stay in memory: no desktop keyring is reached.
    run.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QVERIFY(run.Import(Settings()));

    QVERIFY(run.Start({"--service=networkmanager"}));
    // The busy modem first, then the next entry of the provider after the busy delay.
    QTRY_COMPARE_WITH_TIMEOUT(ActiveIds(mock), QStringList{"Mobile"}, kProgramWaitMs);
    QVERIFY(Completed("Mobile"));
    // Where a busy run stalls, the log tells which line never came.
    qInfo("first line up");

    // Deactivated by somebody else: a drop, and the line is dialled again.
    QDBusConnection bus = mock.bus();
    const QStringList actives = PathListValue(
        GetAll(bus, kManagerPath, kManagerInterface, 5000).value("ActiveConnections"));
    QCOMPARE(actives.size(), 1);
    QVERIFY(Call(bus, kManagerPath, kManagerInterface, "DeactivateConnection",
                 {QVariant::fromValue(QDBusObjectPath(actives.constFirst()))}, 5000)
                .ok());
    QTRY_VERIFY_WITH_TIMEOUT(ActiveIds(mock).isEmpty(), kProgramWaitMs);
    if (!MobileComesUp(mock))
        QFAIL(qPrintable(Stalled(run)));
    QVERIFY(Completed("Mobile"));
    qInfo("re-established after the drop");

    // The daemon leaves the bus mid-call and comes back with the same profiles.
    QVERIFY(mock.stop());
    QVERIFY(mock.start());
    QVERIFY(AddProfiles(mock));
    qInfo("daemon back on the bus");
    if (!MobileComesUp(mock))
        QFAIL(qPrintable(Stalled(run)));
    QVERIFY(Completed("Mobile"));
    QVERIFY(run.CloseBox());

    QCOMPARE(run.Dword(kEntriesKey + "\\Mobile", "Connects"), std::optional<uint32_t>(3));
    QCOMPARE(run.Dword(kEntriesKey + "\\Mobile", "Drops"), std::optional<uint32_t>(2));
    // Dialled at start; whether a redial of the drop reached it depends on the moment.
    QVERIFY(run.Dword(kEntriesKey + "\\Busy modem", "Attempts").value_or(0) >= 1);
    QCOMPARE(run.Dword(kEntriesKey + "\\Busy modem", "Connects"), std::optional<uint32_t>(0));
    const auto provider = run.Provider("Primary provider");
    QVERIFY(provider);
    QCOMPARE(CountKind(*provider, BILL_CONNECT), 3);
    QCOMPARE(CountKind(*provider, BILL_DROPPED), 2);
    QCOMPARE(CountKind(*provider, BILL_EXIT_WHILE_CONNECTED), 1);
}

void TestProgramNetworkManager::typedPasswordReachesTheDaemonThroughTheAgentOnly() {
    const QString password = QStringLiteral("sesame-4711");
    NmMock mock;
    QVERIFY2(mock.isUp(), qPrintable(mock.log()));
    const QString profile = mock.addModem("Locked", {{"password", password}, {"step-ms", 40u}});
    QVERIFY(!profile.isEmpty());
    ProgramRun run;
    run.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QVERIFY(ImportChatOff(run));
    QVERIFY(run.Start({"--service=networkmanager"}));
    const QString trace = CopiedTrace(run, "Remote access service: NetworkManager");
    QVERIFY2(trace.contains("Remote access service: NetworkManager"), qPrintable(trace));

    QVERIFY(run.Keys({"Home", "space"}));
    QVERIFY(SavePassword(run, "Locked", password));
    QVERIFY(run.Keys(kDialSelected));
    // The mock connects only when the agent gave it the password.
    QTRY_COMPARE_WITH_TIMEOUT(ActiveIds(mock), QStringList{"Locked"}, kProgramWaitMs);
    QVERIFY(Completed("Locked"));
    QVERIFY(run.Keys({"alt+p", "d"}));
    QTRY_VERIFY_WITH_TIMEOUT(ActiveIds(mock).isEmpty(), kProgramWaitMs);
    QVERIFY(run.CloseBox());

    const ConnectionSettings settings = mock.settingsOf(profile);
    for (auto group = settings.begin(); group != settings.end(); ++group) {
        if (group.key() == QLatin1String("x-test"))
            continue;
        for (const QVariant& value : group.value())
            QVERIFY(!value.toString().contains(password));
    }
    QCOMPARE(FilesHolding(run, password.toUtf8()), QStringList());
    QCOMPARE(run.Dword(kEntriesKey + "\\Locked", "Connects"), std::optional<uint32_t>(1));
}

QTEST_MAIN(TestProgramNetworkManager)
#include "e2e_networkmanager.moc"
