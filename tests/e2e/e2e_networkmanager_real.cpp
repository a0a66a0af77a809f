// The real program on a real NetworkManager daemon (a private system bus, the daemon in a
// network namespace of the test's own): the profile is listed with "Show all connections",
// "Dial selected entry" activates it, the call is counted and priced, and Disconnect
// deactivates it.

#include "EntryDriving.h"
#include "NmDaemon.h"
#include "ProgramRun.h"

#include "billing/BillHistoryObj.h"

#include <QTest>

using namespace platform::nm;

namespace {

QString Settings() {
    return "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey +
           "\\General]\n\"ChatEnabled\"=dword:00000000\n\n[HKEY_CURRENT_USER\\" + kProductKey +
           "\\Settings]\n\"Show all connections\"=dword:00000001\n"
           "\"Remote access service\"=\"NetworkManager\"\n";
}

// The ids of the profiles the daemon has active and up.
QStringList ActiveIds(NmDaemon& daemon) {
    QDBusConnection bus = daemon.bus();
    QStringList ids;
    for (const QString& path : daemon.activeConnections()) {
        const QVariantMap active = GetAll(bus, path, kActiveInterface, 5000);
        if (UIntValue(active.value("State")) == 2u)
            ids << TextValue(active.value("Id"));
    }
    return ids;
}

int CountKind(const CProviderObj& provider, int kind) {
    return int(std::count_if(provider.m_history.begin(), provider.m_history.end(),
                             [kind](const auto& record) { return record.m_kind == kind; }));
}

} // namespace

class TestProgramRealNetworkManager : public QObject {
    Q_OBJECT

private slots:
    void dialAndDisconnect();
};

void TestProgramRealNetworkManager::dialAndDisconnect() {
    if (geteuid() != 0)
        QSKIP("a private NetworkManager needs root for its network namespace");
    NmDaemon daemon;
    QVERIFY2(daemon.isUp(), qPrintable(daemon.log()));
    QVERIFY(!daemon.addPppoe("A DSL line").isEmpty());
    QVERIFY(!daemon.addEthernet("Office LAN").isEmpty());
    ProgramRun run;
    run.SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QVERIFY(run.Import(Settings()));
    // The stored setting chooses the service: no switch is given.
    QVERIFY(run.Start());

    const QString start = CopiedTrace(run, "Remote access service: NetworkManager");
    QVERIFY2(start.contains("Remote access service: NetworkManager"), qPrintable(start));
    // The tree is in name order: the PPPoE profile first, the wired one last.
    QVERIFY(run.Keys(QStringList{"End", "space"} + kDialSelected));
    QTRY_COMPARE_WITH_TIMEOUT(ActiveIds(daemon), QStringList{"Office LAN"}, kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to Office LAN$") != 0, kProgramWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.FindWindow("^Connected to Office LAN$") == 0, kProgramWaitMs);
    QVERIFY(run.Keys({"alt+p", "d"}));
    QTRY_VERIFY_WITH_TIMEOUT(daemon.activeConnections().isEmpty(), kProgramWaitMs);
    QVERIFY(run.CloseBox());

    QCOMPARE(run.Dword(kEntriesKey + "\\Office LAN", "Connects"), std::optional<uint32_t>(1));
    QCOMPARE(run.Dword(kEntriesKey + "\\A DSL line", "Attempts"), std::optional<uint32_t>(0));
    const auto provider = run.Provider("Primary provider");
    QVERIFY(provider);
    QCOMPARE(CountKind(*provider, BILL_CONNECT), 1);
    QCOMPARE(CountKind(*provider, BILL_DISCONNECT), 1);
}

QTEST_MAIN(TestProgramRealNetworkManager)
#include "e2e_networkmanager_real.moc"
