// The service against python3-dbusmock's NetworkManager with a modem: what a real daemon
// cannot give here.
#include "NmMock.h"
#include "RasProbe.h"
#include "support/FakeDialogs.h"
#include "support/FakeKeyring.h"

#include "platform/nm/NetworkManagerRas.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

// One mock serves the whole class, and its profiles stay from one slot to the next, so a slot that
// needs special behaviour adds a profile under a name of its own. The service under test is
// created anew in each slot. The fake dialogs are shared too, which is why slots that use them
// clear them.
class MockDaemonTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void modemDialWalksTheStatesAndConnects();
    void supervisionReadsMemoryOnly();
    void modemFailures_data();
    void modemFailures();
    void passwordGoesThroughTheAgentOnly_data();
    void passwordGoesThroughTheAgentOnly();
    void agentAnswersNoOneButNetworkManager();
    void unansweredActivationEndsTheDial();
    void longAndMistypedIdsAreHandled();
    void callsOnAProfileFindItByItsUuid();
    void entryDialogsRunTheConnectionEditor();
    void missingEditorNamesThePackage();

private:
    std::unique_ptr<NetworkManagerRas> make(int timeoutMs = 5000);

    std::unique_ptr<NmMock> m_mock;
    FakeKeyring m_keyring;
    FakeDialogs m_dialogs;
};

// Runs before the other slots, and its failure keeps them from running. The mock must exist before
// the first NetworkManagerRas, as it exports the bus address. "Mobile" has no script, and later
// slots count on it to connect.
void MockDaemonTest::initTestCase() {
    m_mock = std::make_unique<NmMock>();
    QVERIFY2(m_mock->isUp(), qPrintable(m_mock->log()));
    QVERIFY(!m_mock->addModem(QStringLiteral("Mobile")).isEmpty());
}

// Tests that need the service to give up early pass a short timeout; the default leaves the mock
// ample time.
std::unique_ptr<NetworkManagerRas> MockDaemonTest::make(int timeoutMs) {
    NetworkManagerRas::Options options;
    options.callTimeoutMs = timeoutMs;
    return std::make_unique<NetworkManagerRas>(m_keyring, m_dialogs, options);
}

void MockDaemonTest::modemDialWalksTheStatesAndConnects() {
    auto ras = make();
    const HRASCONN conn = Dial(*ras, QStringLiteral("Mobile"));
    QVERIFY(conn != 0);
    QVERIFY2(WaitForState(*ras, conn, RASCS_Connected), qPrintable(m_mock->log()));
    std::vector<RASCONNSTATE> states;
    // Neighbouring repeats are folded into one, since several device states map to the same RASCS
    // value, such as 70, 80 and 90 to RASCS_AuthProject.
    for (const auto& [state, error] : HeardEvents()) {
        QCOMPARE(error, DWORD(RAS_SUCCESS));
        if (states.empty() || states.back() != state)
            states.push_back(state);
    }
    // RASCS_Authenticate is absent because this profile asks for no password.
    QCOMPARE(states, (std::vector<RASCONNSTATE>{RASCS_OpenPort, RASCS_ConnectDevice,
                                                RASCS_AuthProject, RASCS_Connected}));
    const auto status = Status(*ras, conn);
    QCOMPARE(QString::fromUtf8(status->szDeviceType), QStringLiteral("modem"));
    QCOMPARE(QString::fromUtf8(status->szDeviceName), QStringLiteral("ttyUSB0"));
    RASPPPIPA ip{};
    // The service reads dwSize to tell which structure the caller passed, so it is set before the
    // call.
    ip.dwSize = sizeof ip;
    DWORD size = sizeof ip;
    // Tried repeatedly, as the addresses may become known a moment after the state reads
    // connected.
    QTRY_COMPARE(ras->RasGetProjectionInfoA(conn, RASP_PppIp, &ip, &size), DWORD(RAS_SUCCESS));
    QCOMPARE(QString::fromUtf8(ip.szIpAddress), QStringLiteral("10.64.0.7"));
    QCOMPARE(QString::fromUtf8(ip.szServerIpAddress), QStringLiteral("10.64.0.1"));
    QCOMPARE(ras->RasHangUpA(conn), DWORD(RAS_SUCCESS));
    // The hang-up may return before the daemon has taken the line down, so the line is watched
    // until it is gone.
    QTRY_VERIFY(!Status(*ras, conn));
}

void MockDaemonTest::supervisionReadsMemoryOnly() {
    auto ras = make();
    const HRASCONN conn = Dial(*ras, QStringLiteral("Mobile"));
    QVERIFY(WaitForState(*ras, conn, RASCS_Connected));
    RASPPPIPA ip{};
    ip.dwSize = sizeof ip;
    DWORD size = sizeof ip;
    // Waits for the addresses before counting starts; the calls that fetch them would otherwise
    // fall into the measured part.
    QTRY_COMPARE(ras->RasGetProjectionInfoA(conn, RASP_PppIp, &ip, &size), DWORD(RAS_SUCCESS));
    const int before = m_mock->callsLogged();
    // Fifty rounds of three operations, 150 in all, must leave the number of calls at the mock
    // unchanged. The sizes are set anew in each round because the operation writes to them.
    for (int pass = 0; pass < 50; ++pass) {
        RASCONNA listed{};
        listed.dwSize = sizeof listed;
        DWORD bytes = sizeof listed;
        DWORD count = 0;
        QCOMPARE(ras->RasEnumConnectionsA(&listed, &bytes, &count), DWORD(RAS_SUCCESS));
        QVERIFY(Status(*ras, conn));
        QCOMPARE(ras->RasGetProjectionInfoA(conn, RASP_PppIp, &ip, &size), DWORD(RAS_SUCCESS));
    }
    QCOMPARE(m_mock->callsLogged(), before);
    ras->RasHangUpA(conn);
}

// Uses the reason numbers of the mapping test, but sends them through a whole dial: from the
// mock's signal to the state, the notifier and the error text.
void MockDaemonTest::modemFailures_data() {
    QTest::addColumn<uint>("reason");
    QTest::addColumn<uint>("error");
    QTest::addColumn<QString>("words");
    QTest::newRow("busy") << 23u << uint(ERROR_LINE_BUSY) << "busy";
    QTest::newRow("no dial tone") << 24u << uint(ERROR_NO_DIALTONE) << "dial tone";
    QTest::newRow("no carrier") << 25u << uint(ERROR_NO_CARRIER) << "carrier";
    QTest::newRow("dial timeout") << 26u << uint(ERROR_NO_ANSWER) << "timed out";
    QTest::newRow("modem failed") << 57u << uint(ERROR_HARDWARE_FAILURE) << "modem failed";
}

void MockDaemonTest::modemFailures() {
    QFETCH(uint, reason);
    QFETCH(uint, error);
    QFETCH(QString, words);
    // The reason makes the name unique, "Failing 23" for a busy line, as profiles of earlier rows
    // are still there. The same number in the script tells the mock how to fail.
    const QString name = QStringLiteral("Failing %1").arg(reason);
    QVERIFY(!m_mock->addModem(name, {{QStringLiteral("reason"), reason}}).isEmpty());
    auto ras = make();
    const HRASCONN conn = Dial(*ras, name);
    QVERIFY2(WaitForState(*ras, conn, RASCS_Disconnected), qPrintable(m_mock->log()));
    // A failed line stays readable with its error until the program hangs it up.
    QCOMPARE(uint(Status(*ras, conn)->dwError), error);
    QCOMPARE(HeardEvents().back(), std::make_pair(RASCS_Disconnected, DWORD(error)));
    const QString text = ErrorString(*ras, error);
    // The text opens with the fixed sentence for the error code, and the words looked for may come
    // from what the daemon reported after it.
    QVERIFY2(text.startsWith(QString::fromUtf8(RasErrorText(error))), qPrintable(text));
    QVERIFY2(text.contains(words), qPrintable(text));
    // A failed dial is released by the program's hang-up without a call that could wait.
    QCOMPARE(ras->RasHangUpA(conn), DWORD(RAS_SUCCESS));
    // Checked once, without a wait: unlike a connected line, a failed one must be gone when the
    // hang-up returns.
    QVERIFY(!Status(*ras, conn));
}

// The mock expects "sesame" in each row. A wrong password and none at all must end in the same
// error.
void MockDaemonTest::passwordGoesThroughTheAgentOnly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("state");
    QTest::addColumn<uint>("error");
    QTest::newRow("right") << "sesame" << int(RASCS_Connected) << uint(RAS_SUCCESS);
    QTest::newRow("wrong") << "open up" << int(RASCS_Disconnected)
                           << uint(ERROR_AUTHENTICATION_FAILURE);
    QTest::newRow("none") << "" << int(RASCS_Disconnected) << uint(ERROR_AUTHENTICATION_FAILURE);
}

void MockDaemonTest::passwordGoesThroughTheAgentOnly() {
    QFETCH(QString, typed);
    QFETCH(int, state);
    QFETCH(uint, error);
    // Static, so it counts on across the rows and gives Locked 1, Locked 2 and Locked 3.
    static int made = 0;
    const QString name = QStringLiteral("Locked %1").arg(++made);
    // The password goes into the script group, where it tells the mock what to accept. The gsm
    // group is left without one, so the check on the settings below can find only what a dial put
    // there.
    const QString path = m_mock->addModem(name, {{QStringLiteral("password"), "sesame"}});
    auto ras = make();
    const HRASCONN conn = Dial(*ras, name, typed);
    QVERIFY2(WaitForState(*ras, conn, RASCONNSTATE(state)), qPrintable(m_mock->log()));
    QCOMPARE(uint(Status(*ras, conn)->dwError), error);
    const auto heard = HeardEvents();
    // Just the successful dial has to show the authentication step; the failed ones are judged by
    // their final state and error.
    if (state == RASCS_Connected)
        QVERIFY(std::any_of(heard.begin(), heard.end(),
                            [](const auto& event) { return event.first == RASCS_Authenticate; }));
    const auto settings = m_mock->settingsOf(path);
    // The typed password may reach the daemon as the agent's answer, but must not end up in the
    // profile.
    QVERIFY(!settings.value(QStringLiteral("gsm")).contains(QStringLiteral("password")));
    ras->RasHangUpA(conn);
}

void MockDaemonTest::agentAnswersNoOneButNetworkManager() {
    auto ras = make();
    const HRASCONN conn = Dial(*ras, QStringLiteral("Mobile"), QStringLiteral("sesame"));
    QVERIFY(conn != 0);
    // Any other peer on the bus asks in vain, even while a dial of the program waits.
    QDBusConnection bus = m_mock->bus();
    // Unique names start with a colon, as in ":1.5". The agent's own is not known here, so each
    // peer is asked, the bus's other clients included.
    const QStringList peers =
        bus.interface()->registeredServiceNames().value().filter(QRegularExpression("^:"));
    nm::ConnectionSettings asked;
    asked[QStringLiteral("connection")] = {{QStringLiteral("uuid"), QStringLiteral("x")}};
    QStringList refusals;
    for (const QString& peer : peers) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            peer, QStringLiteral("/org/freedesktop/NetworkManager/SecretAgent"),
            QStringLiteral("org.freedesktop.NetworkManager.SecretAgent"),
            QStringLiteral("GetSecrets"));
        call.setArguments({QVariant::fromValue(asked), QVariant::fromValue(QDBusObjectPath("/x")),
                           QStringLiteral("gsm"), QStringList(), 0u});
        // Sent from the test's connection, which does not own NetworkManager's name. The call
        // blocks for up to 3 seconds without running this thread's event loop.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        refusals << reply.errorName();
    }
    // Peers without an agent answer with other errors, so an error alone proves little; one of
    // them has to be the agent's own refusal.
    QVERIFY2(refusals.contains("org.freedesktop.NetworkManager.SecretAgent.PermissionDenied"),
             qPrintable(refusals.join(' ')));
    WaitForState(*ras, conn, RASCS_Connected);
    ras->RasHangUpA(conn);
}

void MockDaemonTest::unansweredActivationEndsTheDial() {
    // The mock holds its reply back for 1500 ms while the service below waits 300 ms, so the call
    // has timed out well before the answer comes.
    QVERIFY(!m_mock->addModem(QStringLiteral("Slow"), {{QStringLiteral("reply-delay-ms"), 1500u}})
                 .isEmpty());
    auto ras = make(300);
    QSignalSpy traces(ras.get(), &NetworkManagerRas::trace);
    const HRASCONN conn = Dial(*ras, QStringLiteral("Slow"));
    QVERIFY(conn != 0);
    // The operations answer from memory while the service waits.
    QVERIFY(Status(*ras, conn));
    QVERIFY(WaitForState(*ras, conn, RASCS_Disconnected));
    QCOMPARE(Status(*ras, conn)->dwError, DWORD(ERROR_HARDWARE_FAILURE));
    // The trace may arrive after the change of state, hence the repeated check.
    QTRY_VERIFY(std::any_of(traces.begin(), traces.end(), [](const QList<QVariant>& args) {
        return args.constFirst().toString().contains("did not answer ActivateConnection");
    }));
    ras->RasHangUpA(conn);
}

void MockDaemonTest::longAndMistypedIdsAreHandled() {
    // 300 characters of two bytes make 600 bytes, far more than an entry name can hold.
    const QString longId = QString(300, QChar(0x00E9)); // two bytes each in UTF-8
    QVERIFY(!m_mock->addModem(longId).isEmpty());
    // An id stored as a number must not be turned into the name "42"; the last check of this slot
    // looks for that.
    QVERIFY(!m_mock->addModem(QString(), {}, QVariant(42u)).isEmpty());
    auto ras = make();
    const QStringList names = Entries(*ras);
    QVERIFY(names.contains("Mobile"));
    const auto cut = std::find_if(names.begin(), names.end(),
                                  [](const QString& name) { return name.startsWith(QChar(0xE9)); });
    QVERIFY(cut != names.end());
    // Cut inside the 257-byte field at a character boundary.
    QCOMPARE(cut->size(), 128);
    QVERIFY(*cut == QString(128, QChar(0x00E9)));
    QVERIFY(!names.contains("42"));
}

// The first profile connects, the second fails as busy with reason 23, so the outcome of a dial
// shows which of the two was reached.
void MockDaemonTest::callsOnAProfileFindItByItsUuid() {
    const QString first = m_mock->addModem(QStringLiteral("Renumbered"));
    const QString second =
        m_mock->addModem(QStringLiteral("Renumbered busy"), {{QStringLiteral("reason"), 23u}});
    auto ras = make();
    // Makes the service read the profiles, so that it knows their paths from before the swap.
    QVERIFY(Entries(*ras).contains("Renumbered busy"));
    // What a daemon restart does before the program has read the profiles again.
    QVERIFY(m_mock->swapProfiles(first, second));

    // The remembered path of "Renumbered" now leads to the busy profile. Dialling by path would
    // end in RASCS_Disconnected; finding the profile by its UUID connects.
    const HRASCONN conn = Dial(*ras, QStringLiteral("Renumbered"));
    QVERIFY2(WaitForState(*ras, conn, RASCS_Connected), qPrintable(m_mock->log()));
    ras->RasHangUpA(conn);
    QTRY_VERIFY(!Status(*ras, conn));

    // Deleting asks for confirmation, and the fake dialog gives this answer.
    m_dialogs.queueAnswer(IDYES);
    QCOMPARE(ras->RasDeleteEntryA(nullptr, "Renumbered busy"), DWORD(RAS_SUCCESS));
    // After the swap, second is the path of "Renumbered". Had the deletion used the old path, this
    // profile would be gone and its id would read empty.
    const auto kept = m_mock->settingsOf(second);
    QCOMPARE(kept.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString(),
             QStringLiteral("Renumbered"));
    m_dialogs.clear();
}

void MockDaemonTest::entryDialogsRunTheConnectionEditor() {
    QTemporaryDir dir;
    const QString editor = dir.filePath("editor");
    const QString calls = dir.filePath("calls");
    QFile script(editor);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(calls).toUtf8());
    // Closed before it is run: that writes out the buffer, and Linux refuses to execute a file
    // still open for writing.
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    NetworkManagerRas::Options options;
    options.editorProgram = editor;
    NetworkManagerRas ras(m_keyring, m_dialogs, options);

    QCOMPARE(ras.RasCreatePhonebookEntryA(nullptr), DWORD(RAS_SUCCESS));
    QCOMPARE(ras.RasEditPhonebookEntryA(nullptr, "Mobile"), DWORD(RAS_SUCCESS));
    // An unknown entry is refused without starting the editor, which is why two lines are expected
    // below and not three.
    QCOMPARE(ras.RasEditPhonebookEntryA(nullptr, "Nobody"),
             DWORD(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
    // Read without a wait, so the operations must not return before the editor has written its
    // line.
    QFile written(calls);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("--create --type=gsm"));
    // "--edit=" is 7 characters long, so a longer line proves that something names the profile;
    // its UUID is random and cannot be compared.
    QVERIFY2(lines[1].startsWith("--edit=") && lines[1].size() > 7, qPrintable(lines[1]));
    QVERIFY(m_dialogs.messages().isEmpty());
}

void MockDaemonTest::missingEditorNamesThePackage() {
    m_dialogs.clear();
    NetworkManagerRas::Options options;
    options.editorProgram = QStringLiteral("dialvane-no-such-editor");
    NetworkManagerRas ras(m_keyring, m_dialogs, options);
    // A program that cannot be started is reported as a cancelled dialog. This call and the next
    // show one message each, which makes the two counted below.
    QCOMPARE(ras.RasCreatePhonebookEntryA(nullptr), DWORD(ERROR_CANCELLED));
    QVERIFY(!ras.ShowConnectionEditor());
    QCOMPARE(m_dialogs.messages().size(), 2);
    for (const ShownMessage& message : m_dialogs.messages())
        QVERIFY2(message.text.contains("network-manager-gnome"), qPrintable(message.text));
    m_dialogs.clear();
}

QTEST_GUILESS_MAIN(MockDaemonTest)
#include "tst_mock.moc"
