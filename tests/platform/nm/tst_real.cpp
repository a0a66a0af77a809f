// The service against a real NetworkManager daemon of the test's own.
#include "NmDaemon.h"
#include "RasProbe.h"
#include "support/FakeDialogs.h"
#include "support/FakeKeyring.h"

#include "platform/nm/NetworkManagerRas.h"
#include "platform/ras/RasStore.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <cstring>
#include <mutex>
#include <optional>

using namespace platform;

// One daemon serves the whole class: initTestCase starts it, each test builds its own service with
// make(), and cleanup takes down whatever is still active. Profiles are not reset between tests.
// The last "Twin" and "Night line" stay in the daemon, so a test that compares a complete list
// depends on which tests ran before it, and Qt runs the slots in the order declared here.
class RealDaemonTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void listsOnlyDialUpTypesUnlessAllAreShown();
    void repeatedIdsGetNumbers();
    void dialConnectsAndGivesTheAddress();
    void hangUpDeactivatesAndTheHandleGoes();
    void deactivationFromOutsideIsADrop();
    void pppoeFailsAsAPppFailure();
    void deleteAsksFirstAndDeletesOnYes();
    void userNameGoesIntoTheProfileAndThePasswordNowhere();
    void daemonLeavingTheBusDropsTheLineAndComesBack();

private:
    std::unique_ptr<NetworkManagerRas> make(bool showAll);

    std::unique_ptr<NmDaemon> m_daemon;
    FakeKeyring m_keyring;
    FakeDialogs m_dialogs;
};

void RealDaemonTest::initTestCase() {
    // Skipping in initTestCase skips every test of the class, so no slot runs with m_daemon still
    // null.
    if (geteuid() != 0)
        QSKIP("a private NetworkManager needs root for its network namespace");
    m_daemon = std::make_unique<NmDaemon>();
    QVERIFY2(m_daemon->isUp(), qPrintable(m_daemon->log()));
    // The two profiles the tests share: "Office LAN" stands for a line that connects, "DSL line"
    // for one whose dial fails.
    QVERIFY(!m_daemon->addEthernet(QStringLiteral("Office LAN")).isEmpty());
    QVERIFY(!m_daemon->addPppoe(QStringLiteral("DSL line")).isEmpty());
}

// Runs after a failed test too, where an early return may have left a line up.
// dialConnectsAndGivesTheAddress ends without hanging up and leaves its connection to this method
// or to the end of its service.
void RealDaemonTest::cleanup() {
    m_dialogs.clear();
    for (const QString& active : m_daemon->activeConnections())
        m_daemon->deactivate(active);
    // Deactivation finishes some time after the request, so wait for it. The next test may count
    // on an empty list, as deactivationFromOutsideIsADrop does with its size check.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon->activeConnections().isEmpty(), 10000);
}

// Each call gives a new service on the same keyring and dialogs, so a test can queue an answer or
// read a stored password through the members. Both must outlive the service, which holds because
// tests keep it in a local.
std::unique_ptr<NetworkManagerRas> RealDaemonTest::make(bool showAll) {
    NetworkManagerRas::Options options;
    options.showAllConnections = showAll;
    return std::make_unique<NetworkManagerRas>(m_keyring, m_dialogs, options);
}

void RealDaemonTest::listsOnlyDialUpTypesUnlessAllAreShown() {
    // An exact match works only while "DSL line" is the sole PPPoE profile. Later tests add "Old
    // ISP" and "Night line", so this one has to run before them.
    QCOMPARE(Entries(*make(false)), QStringList{"DSL line"});
    const QStringList all = Entries(*make(true));
    QVERIFY(all.contains("Office LAN"));
    QVERIFY(all.contains("DSL line"));
}

void RealDaemonTest::repeatedIdsGetNumbers() {
    const QString first = m_daemon->addEthernet(QStringLiteral("Twin"));
    const QString second = m_daemon->addEthernet(QStringLiteral("Twin"));
    auto ras = make(true);
    QStringList names = Entries(*ras);
    // One of the two keeps the plain id and the other becomes "Twin (2)". Which profile gets which
    // name is left open.
    QCOMPARE(names.count("Twin"), 1);
    QCOMPARE(names.count("Twin (2)"), 1);
    // A profile made while the service runs shows up without a restart, numbered on.
    m_daemon->addEthernet(QStringLiteral("Twin"));
    // Polled, because the running service learns of the new profile only after the daemon has
    // announced it.
    QTRY_VERIFY_WITH_TIMEOUT(Entries(*ras).contains("Twin (3)"), 10000);
    QDBusConnection bus = m_daemon->bus();
    // Removes the two older profiles directly at the daemon, so the survivor is the one that was
    // listed as "Twin (3)". Numbers follow the profiles present now and are not kept for good, and
    // the anchored pattern below would also catch a numbered name left behind.
    for (const QString& path : {first, second})
        nm::Call(bus, path, nm::kConnectionInterface, QStringLiteral("Delete"), {}, 5000);
    // The one left takes the plain name again.
    QTRY_VERIFY_WITH_TIMEOUT(
        Entries(*ras).filter(QRegularExpression("^Twin")) == QStringList{"Twin"}, 10000);
}

void RealDaemonTest::dialConnectsAndGivesTheAddress() {
    auto ras = make(true);
    const HRASCONN conn = Dial(*ras, QStringLiteral("Office LAN"));
    QVERIFY(conn != 0);
    QVERIFY2(WaitForState(*ras, conn, RASCS_Connected), qPrintable(m_daemon->log()));
    {
        // Events are recorded on the service's thread, so they are read under the lock. The block
        // releases it before the polling below, which would otherwise hold up the notifier.
        std::lock_guard lock(g_heard.mutex);
        // front() and back() on an empty vector are undefined, so this check has to come first.
        QVERIFY(!g_heard.events.empty());
        // Only the first and last events are fixed; the states between them may vary.
        QCOMPARE(g_heard.events.front().first, RASCS_OpenPort);
        QCOMPARE(g_heard.events.back(), std::make_pair(RASCS_Connected, DWORD(RAS_SUCCESS)));
        QVERIFY2(!g_heard.onGuiThread, "the notifier must run on the service's thread");
    }
    RASPPPIPA ip{};
    ip.dwSize = sizeof ip;
    DWORD size = sizeof ip;
    // Retried for up to five seconds, so the address may turn up a little after the Connected
    // state.
    QTRY_COMPARE_WITH_TIMEOUT(ras->RasGetProjectionInfoA(conn, RASP_PppIp, &ip, &size),
                              DWORD(RAS_SUCCESS), 5000);
    // The line is Ethernet, yet both ends are reported through the PPP record, as a program
    // expecting a dial-up line asks for them.
    QCOMPARE(QString::fromUtf8(ip.szIpAddress), QStringLiteral("10.99.0.1"));
    QCOMPARE(QString::fromUtf8(ip.szServerIpAddress), QStringLiteral("10.99.0.254"));
    RASPPPIPXA ipx{};
    ipx.dwSize = sizeof ipx;
    // The size goes in and out of the call and the IPX record differs from the IP one, so it is
    // set anew.
    size = sizeof ipx;
    QCOMPARE(ras->RasGetProjectionInfoA(conn, RASP_PppIpx, &ipx, &size),
             DWORD(ERROR_PROTOCOL_NOT_CONFIGURED));

    RASCONNA listed{};
    listed.dwSize = sizeof listed;
    // Room for exactly one record is enough here, since "Office LAN" is the only line up.
    size = sizeof listed;
    DWORD count = 0;
    QCOMPARE(ras->RasEnumConnectionsA(&listed, &size, &count), DWORD(RAS_SUCCESS));
    QCOMPARE(count, DWORD(1));
    QCOMPARE(listed.hrasconn, conn);
    QCOMPARE(QString::fromUtf8(listed.szEntryName), QStringLiteral("Office LAN"));
    QCOMPARE(QString::fromUtf8(listed.szDeviceName), QStringLiteral("veth0"));
}

void RealDaemonTest::hangUpDeactivatesAndTheHandleGoes() {
    auto ras = make(true);
    const HRASCONN conn = Dial(*ras, QStringLiteral("Office LAN"));
    QVERIFY(WaitForState(*ras, conn, RASCS_Connected));
    QCOMPARE(ras->RasHangUpA(conn), DWORD(RAS_SUCCESS));
    // A successful hang-up only starts the deactivation. The handle and the daemon's active
    // connection go later, so both are polled.
    QTRY_VERIFY_WITH_TIMEOUT(!Status(*ras, conn), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon->activeConnections().isEmpty(), 10000);
    // Once the handle is gone, a second hang-up is an error and not a silent success.
    QCOMPARE(ras->RasHangUpA(conn), DWORD(ERROR_INVALID_HANDLE));
}

void RealDaemonTest::deactivationFromOutsideIsADrop() {
    auto ras = make(true);
    const HRASCONN conn = Dial(*ras, QStringLiteral("Office LAN"));
    QVERIFY(WaitForState(*ras, conn, RASCS_Connected));
    const QStringList active = m_daemon->activeConnections();
    // With exactly one active connection, the first path in the list must be the line just
    // dialled.
    QCOMPARE(active.size(), 1);
    m_daemon->deactivate(active.constFirst());
    // Unlike after a hang-up, the handle stays after a drop and reports Disconnected with a reason
    // until the program releases it.
    QVERIFY(WaitForState(*ras, conn, RASCS_Disconnected));
    QCOMPARE(Status(*ras, conn)->dwError, DWORD(ERROR_USER_DISCONNECTION));
    // The program releases it; nothing is left to deactivate.
    QCOMPARE(ras->RasHangUpA(conn), DWORD(RAS_SUCCESS));
    // Checked without waiting: the handle of a dropped line is gone as soon as the hang-up
    // returns.
    QVERIFY(!Status(*ras, conn));
}

void RealDaemonTest::pppoeFailsAsAPppFailure() {
    auto ras = make(false);
    const HRASCONN conn = Dial(*ras, QStringLiteral("DSL line"), QStringLiteral("secret"));
    // The dial itself is accepted and gives a handle. The failure comes later, through the status
    // and the notifier, and both must carry the same code.
    QVERIFY(conn != 0);
    QVERIFY2(WaitForState(*ras, conn, RASCS_Disconnected), qPrintable(m_daemon->log()));
    QCOMPARE(Status(*ras, conn)->dwError, DWORD(ERROR_HARDWARE_FAILURE));
    QCOMPARE(QString::fromUtf8(Status(*ras, conn)->szDeviceType), QStringLiteral("PPPoE"));
    {
        std::lock_guard lock(g_heard.mutex);
        QCOMPARE(g_heard.events.back(),
                 std::make_pair(RASCS_Disconnected, DWORD(ERROR_HARDWARE_FAILURE)));
    }
    // The service's text for this code has to name PPP, as the code alone speaks of a hardware
    // failure.
    QVERIFY2(ErrorString(*ras, ERROR_HARDWARE_FAILURE).contains("PPP"),
             qPrintable(ErrorString(*ras, ERROR_HARDWARE_FAILURE)));
    QCOMPARE(ras->RasHangUpA(conn), DWORD(RAS_SUCCESS));
}

void RealDaemonTest::deleteAsksFirstAndDeletesOnYes() {
    const QString path = m_daemon->addPppoe(QStringLiteral("Old ISP"));
    auto ras = make(false);
    QVERIFY(Entries(*ras).contains("Old ISP"));

    // The answer must be queued before the call, which asks and acts on the reply before it
    // returns.
    m_dialogs.queueAnswer(IDNO);
    QCOMPARE(ras->RasDeleteEntryA(nullptr, "Old ISP"), DWORD(ERROR_CANCELLED));
    QCOMPARE(m_dialogs.messages().size(), 1);
    QVERIFY(m_dialogs.messages().constFirst().text.contains("\"Old ISP\""));
    // The mask drops the icon and default button flags, so only the set of buttons is compared.
    QCOMPARE(m_dialogs.messages().constFirst().buttons & MB_TYPEMASK, int(MB_YESNO));
    QVERIFY(m_daemon->profilePaths().contains(path));

    m_dialogs.queueAnswer(IDYES);
    QCOMPARE(ras->RasDeleteEntryA(nullptr, "Old ISP"), DWORD(RAS_SUCCESS));
    // No polling here: when the call returns, the daemon and the service's list must both have
    // lost the entry.
    QVERIFY(!m_daemon->profilePaths().contains(path));
    QVERIFY(!Entries(*ras).contains("Old ISP"));
}

void RealDaemonTest::userNameGoesIntoTheProfileAndThePasswordNowhere() {
    const QString path = m_daemon->addPppoe(QStringLiteral("Night line"));
    auto ras = make(false);
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    CopyText(params.szEntryName, sizeof params.szEntryName, QStringLiteral("Night line"));
    // Starts at 1 so that the 0 checked below must have been written by the call.
    int saved = 1;
    QCOMPARE(ras->RasGetEntryDialParamsA(&params, &saved), DWORD(RAS_SUCCESS));
    QCOMPARE(QString::fromUtf8(params.szUserName), QStringLiteral("dialer"));
    QCOMPARE(saved, 0);

    CopyText(params.szUserName, sizeof params.szUserName, QStringLiteral("night-owl"));
    CopyText(params.szPassword, sizeof params.szPassword, QStringLiteral("moon-4711"));
    // The 0 says not to remove the password, so the one in the record is stored.
    QCOMPARE(ras->RasSetEntryDialParamsA(&params, 0), DWORD(RAS_SUCCESS));
    QDBusConnection bus = m_daemon->bus();
    // Asks the daemon itself, so the name is proven to be in the profile and not just remembered
    // by the service.
    const auto reply =
        nm::Call(bus, path, nm::kConnectionInterface, QStringLiteral("GetSettings"), {}, 5000);
    QVERIFY(reply.ok());
    const auto settings = nm::SettingsValue(reply.reply.arguments().constFirst());
    QVERIFY(settings);
    QCOMPARE(settings->value("pppoe").value("username").toString(), QStringLiteral("night-owl"));
    // The keyring is shared by the class, so this also shows that no earlier test, such as the
    // PPPoE dial with its own password, saved one.
    QCOMPARE(m_keyring.passwords().values(), QStringList{"moon-4711"});
    QCOMPARE(m_daemon->filesHolding("moon-4711"), QStringList());

    // Read back as the credentials dialog shows it, once the change has come round.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The lambda runs again on each poll and starts with an empty record, so nothing from
            // an earlier try can satisfy the check.
            RASDIALPARAMSA again{};
            again.dwSize = sizeof again;
            CopyText(again.szEntryName, sizeof again.szEntryName, QStringLiteral("Night line"));
            return ras->RasGetEntryDialParamsA(&again, &saved) == RAS_SUCCESS &&
                   QString::fromUtf8(again.szUserName) == "night-owl" &&
                   QString::fromUtf8(again.szPassword) == "moon-4711" && saved == 1;
        }(),
        10000);
}

void RealDaemonTest::daemonLeavingTheBusDropsTheLineAndComesBack() {
    auto ras = make(true);
    QSignalSpy traces(ras.get(), &NetworkManagerRas::trace);
    const HRASCONN conn = Dial(*ras, QStringLiteral("Office LAN"));
    QVERIFY(WaitForState(*ras, conn, RASCS_Connected));
    m_daemon->kill();
    QVERIFY(WaitForState(*ras, conn, RASCS_Disconnected));
    // A lost daemon counts as a remote disconnection, while a deactivation by someone else on the
    // bus counts as a user one.
    QCOMPARE(Status(*ras, conn)->dwError, DWORD(ERROR_REMOTE_DISCONNECTION));
    QTRY_VERIFY(std::any_of(traces.begin(), traces.end(), [](const QList<QVariant>& args) {
        return args.constFirst().toString().contains("left the system bus");
    }));
    // While it is away the entries stay and a dial fails instead of hanging.
    QVERIFY(Entries(*ras).contains("Office LAN"));
    // Releasing the dropped handle must work even with no daemon to talk to.
    QCOMPARE(ras->RasHangUpA(conn), DWORD(RAS_SUCCESS));
    const HRASCONN failed = Dial(*ras, QStringLiteral("Office LAN"));
    QVERIFY(WaitForState(*ras, failed, RASCS_Disconnected));
    ras->RasHangUpA(failed);

    QVERIFY2(m_daemon->restart(), qPrintable(m_daemon->log()));
    // Wait until the service has noticed the daemon before dialling. A dial made earlier could
    // still fail as the one above did.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(traces.begin(), traces.end(),
                                         [](const QList<QVariant>& args) {
                                             return args.constFirst().toString().contains(
                                                 "on the system bus again");
                                         }),
                             10000);
    const HRASCONN again = Dial(*ras, QStringLiteral("Office LAN"));
    QVERIFY2(WaitForState(*ras, again, RASCS_Connected), qPrintable(m_daemon->log()));
    ras->RasHangUpA(again);
}

QTEST_GUILESS_MAIN(RealDaemonTest)
#include "tst_real.moc"
