/*
 * Checks the simulated dial-up service through its RAS calls. Most tests build a fresh registry,
 * keyring and service, store a phonebook entry as property lines, dial it, wait for the dial to
 * end and compare result codes, status and logged notifications. The notification log is shared by
 * the whole process, so it is emptied before each test. StepMs sets the pace of a dial: 0 gets it
 * over with, 60000 holds it before its first state for as long as a test lasts. Writes made
 * straight to the registry play the part of passing time or of another process.
 */
#include "RasFixture.h"
#include "tst_ras.h"

#include "platform/keyring/MemoryKeyring.h"
#include "platform/ras/RasStore.h"
#include "platform/registry/SqliteRegistry.h"
#include "support/TestPlatform.h"

#include <QTest>
#include <cstring>

using namespace platform;

namespace {

// A service with its own registry and keyring, so entries, outcomes and handles of one test don't
// show up in another. ras is built from the two members above it and must stay below them: members
// are constructed in declaration order and destroyed in reverse.
struct Service {
    TestPlatform platform;
    MemoryKeyring keyring;
    SimulatedRas ras{platform.registry(), keyring};
    // The windows object is built on ras and then handed over to it, which can only happen once
    // ras itself exists.
    Service() { ras.ShowWindows(std::make_unique<RasServiceWindows>(ras)); }
};

// Keeps order and duplicates, so comparing the result with a whole sequence also catches a state
// that was reported twice.
std::vector<RASCONNSTATE> States(const std::vector<Notified>& events) {
    std::vector<RASCONNSTATE> states;
    for (const Notified& event : events)
        states.push_back(event.state);
    return states;
}

// The eight states of a dial that succeeds, in order. Tests also use its size as the number of
// notifications a complete dial sends.
const std::vector<RASCONNSTATE> kConnectSequence{RASCS_OpenPort,
                                                 RASCS_PortOpened,
                                                 RASCS_ConnectDevice,
                                                 RASCS_DeviceConnected,
                                                 RASCS_AllDevicesConnected,
                                                 RASCS_Authenticate,
                                                 RASCS_Authenticated,
                                                 RASCS_Connected};

// Counts the reads that reach the hive.
class CountingRegistry : public IRegistry {
public:
    // Keeps a reference only, so the hive must outlive this object.
    explicit CountingRegistry(IRegistry& hive) : m_hive(hive) {}
    // Grows by one per counted call and is never reset here; a test sets it to 0 at the point from
    // which it wants to count.
    int reads = 0;

    bool keyExists(const QString& path) override {
        ++reads;
        return m_hive.keyExists(path);
    }
    // Writes are passed on without counting: the limit under test concerns reads only.
    bool createKey(const QString& path) override { return m_hive.createKey(path); }
    bool deleteKey(const QString& path) override { return m_hive.deleteKey(path); }
    std::optional<QString> subkey(const QString& path, int index) override {
        ++reads;
        return m_hive.subkey(path, index);
    }
    QStringList valueNames(const QString& path) override {
        ++reads;
        return m_hive.valueNames(path);
    }
    std::optional<RegValue> readValue(const QString& path, const QString& name) override {
        ++reads;
        return m_hive.readValue(path, name);
    }
    bool writeValue(const QString& path, const QString& name, const RegValue& value) override {
        return m_hive.writeValue(path, name, value);
    }
    bool deleteValue(const QString& path, const QString& name) override {
        return m_hive.deleteValue(path, name);
    }
    // Not counted itself. Reads made by the work count only if the work makes them through this
    // object rather than on the hive.
    bool runInTransaction(const std::function<bool()>& work) override {
        return m_hive.runInTransaction(work);
    }
    // Left out of the count on purpose: asking whether the hive has changed is the cheap question
    // that can stand in for reading it.
    std::optional<uint64_t> changeStamp() override { return m_hive.changeStamp(); }

private:
    IRegistry& m_hive;
};

} // namespace

// Without this, events of the previous test or data row would stay in the log and break the
// comparisons with exact sequences and counts.
void ServiceTest::init() {
    NotifierLog::clear();
}

void ServiceTest::dialWalksStatesInOrderOnServiceThread() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Work"),
             {QStringLiteral("StepMs=5"), QStringLiteral("Device=Hayes 288"),
              QStringLiteral("DeviceType=modem")});
    // The handle comes back while the dial still has its steps ahead of it, so the end has to be
    // waited for separately.
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Work"));
    QVERIFY(conn != 0);
    // The wait returns an optional pair of last state and error. An empty one is unequal to any
    // pair, so a dial without an end fails here.
    QCOMPARE(WaitForDialEnd(s.ras, conn), std::make_pair(RASCS_Connected, DWORD(0)));

    const auto events = NotifierLog::events();
    // Compares the whole list, so a missing, repeated or swapped state fails as well as a wrong
    // last one.
    QCOMPARE(States(events), kConnectSequence);
    for (const Notified& event : events) {
        QCOMPARE(event.error, DWORD(0));
        QCOMPARE(event.message, WM_RASDIALEVENT);
        // The callback has to run off the GUI thread, so code that reacts to it can't touch
        // widgets directly.
        QVERIFY(!event.onGuiThread);
    }
    const auto [result, status] = Status(s.ras, conn);
    QCOMPARE(result, DWORD(RAS_SUCCESS));
    QCOMPARE(status.rasconnstate, RASCS_Connected);
    QCOMPARE(QByteArray(status.szDeviceName), QByteArray("Hayes 288"));
    QCOMPARE(QByteArray(status.szDeviceType), QByteArray("modem"));

    // The status and the list are separate calls; both must know the connection under the same
    // handle.
    const auto listed = ListConnections(s.ras);
    QCOMPARE(listed.size(), size_t(1));
    QCOMPARE(listed[0].hrasconn, conn);
    QCOMPARE(QByteArray(listed[0].szEntryName), QByteArray("Work"));
}

// Each row gives an outcome word, the error it must produce and the state the dial stops in.
// Trouble on the line ends in RASCS_ConnectDevice, while "remote" and "auth" get as far as
// RASCS_Authenticate before they fail.
void ServiceTest::outcomeEndsDial_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<uint>("error");
    QTest::addColumn<uint>("lastState");

    QTest::newRow("connect") << "connect" << 0u << uint(RASCS_Connected);
    QTest::newRow("busy") << "busy" << 676u << uint(RASCS_ConnectDevice);
    QTest::newRow("voice") << "voice" << 677u << uint(RASCS_ConnectDevice);
    QTest::newRow("noanswer") << "noanswer" << 678u << uint(RASCS_ConnectDevice);
    QTest::newRow("nocarrier") << "nocarrier" << 679u << uint(RASCS_ConnectDevice);
    QTest::newRow("hardware") << "hardware" << 630u << uint(RASCS_ConnectDevice);
    QTest::newRow("remote") << "remote" << 629u << uint(RASCS_Authenticate);
    QTest::newRow("auth") << "auth" << 691u << uint(RASCS_Authenticate);
    // A number in place of a word is used as the error code itself, so codes without a word of
    // their own can be simulated too.
    QTest::newRow("number") << "742" << 742u << uint(RASCS_ConnectDevice);
    // Outcome words are matched without regard to case.
    QTest::newRow("word case") << "BUSY" << 676u << uint(RASCS_ConnectDevice);
}

void ServiceTest::outcomeEndsDial() {
    QFETCH(QString, outcome);
    QFETCH(uint, error);
    QFETCH(uint, lastState);
    Service s;
    AddEntry(s.ras, QStringLiteral("Isp"),
             {QStringLiteral("StepMs=0"), QStringLiteral("Outcomes=") + outcome});
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Isp"));
    QCOMPARE(WaitForDialEnd(s.ras, conn), std::make_pair(RASCONNSTATE(lastState), DWORD(error)));

    // Only the last event carries the error, and nothing comes after it.
    const auto events = NotifierLog::events();
    QCOMPARE(events.back().state, RASCONNSTATE(lastState));
    QCOMPARE(events.back().error, DWORD(error));
    // Stops one short of the end, as the last event was checked above: with three events, 0 and 1
    // are looked at.
    for (size_t i = 0; i + 1 < events.size(); ++i)
        QCOMPARE(events[i].error, DWORD(0));

    // A failed dial keeps its handle until it is hung up.
    const auto [result, status] = Status(s.ras, conn);
    QCOMPARE(result, DWORD(RAS_SUCCESS));
    QCOMPARE(status.rasconnstate, RASCONNSTATE(lastState));
    QCOMPARE(status.dwError, DWORD(error));
    QCOMPARE(s.ras.RasHangUpA(conn), DWORD(RAS_SUCCESS));
    // Hanging up is what ends the handle, for a failed dial just as for a connected one.
    QCOMPARE(Status(s.ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
}

// All rows spell the same three words, busy, noanswer and connect, so one expected list of errors
// serves them all.
void ServiceTest::outcomeWordsSeparated_data() {
    QTest::addColumn<QString>("outcomes");
    QTest::newRow("blank") << "busy noanswer connect";
    QTest::newRow("comma") << "busy,noanswer,connect";
    QTest::newRow("comma and blank") << "busy, noanswer ,connect";
    // Separators at either end, two in a row and a tab: the empty pieces between them must not
    // count as outcomes.
    QTest::newRow("trailing comma") << ",busy,,noanswer\tconnect,";
}

void ServiceTest::outcomeWordsSeparated() {
    QFETCH(QString, outcomes);
    Service s;
    AddEntry(s.ras, QStringLiteral("Isp"), {QStringLiteral("StepMs=0"), "Outcomes=" + outcomes});
    QList<DWORD> errors;
    // Four attempts on three words: busy gives 676, noanswer 678, connect 0, and the fourth
    // attempt repeats the last word and gives 0 again.
    for (int i = 0; i < 4; ++i) {
        const HRASCONN conn = Dial(s.ras, QStringLiteral("Isp"));
        const auto end = WaitForDialEnd(s.ras, conn);
        s.ras.RasHangUpA(conn);
        // A dial without an end is noted as 0xFFFFFFFF, which matches none of the expected codes,
        // so the list comparison reports it.
        errors.append(end ? end->second : DWORD(-1));
    }
    QCOMPARE(errors, (QList<DWORD>{676, 678, 0, 0}));
}

// Lists that must be turned down whole: one without any word, one with a good word followed by an
// unknown one, and one where the semicolon doesn't separate and so leaves a single unknown word.
void ServiceTest::outcomeListRefused_data() {
    QTest::addColumn<QString>("outcomes");
    QTest::newRow("only separators") << " , ,";
    QTest::newRow("unknown word after comma") << "busy,maybe";
    QTest::newRow("other separator") << "busy;connect";
}

// Needs no service, as the entry checks its own properties. assign() returns the message for a bad
// value, and the entry must then still read "connect", so "busy,maybe" may not leave the busy half
// behind.
void ServiceTest::outcomeListRefused() {
    QFETCH(QString, outcomes);
    RasEntry entry;
    QCOMPARE(entry.assign("Outcomes=" + outcomes), "bad value for Outcomes: " + outcomes);
    QCOMPARE(entry.value(QStringLiteral("Outcomes")), QStringLiteral("connect"));
}

void ServiceTest::outcomesAdvancePerAttemptAndRestartWhenChanged() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Isp"),
             {QStringLiteral("StepMs=0"), QStringLiteral("Outcomes=busy noanswer connect")});
    // Takes the service as an argument so the same steps can run on a second instance. It hangs up
    // each time, so no attempt finds an earlier connection still open.
    const auto attempt = [&](SimulatedRas& ras) {
        const HRASCONN conn = Dial(ras, QStringLiteral("Isp"));
        const auto end = WaitForDialEnd(ras, conn);
        ras.RasHangUpA(conn);
        return end ? end->second : DWORD(-1);
    };
    QCOMPARE(attempt(s.ras), DWORD(676));
    QCOMPARE(attempt(s.ras), DWORD(678));
    // The count is the service's, not one instance's.
    {
        SimulatedRas other(s.platform.registry(), s.keyring);
        other.ShowWindows(std::make_unique<RasServiceWindows>(other));
        // This is the third attempt on the entry and gets the third word, connect. If each
        // instance counted for itself, it would start over with busy and give 676.
        QCOMPARE(attempt(other), DWORD(0));
    }
    QCOMPARE(attempt(s.ras), DWORD(0)); // the last word repeats

    RasEntry changed = *s.ras.phonebook().entry(QStringLiteral("Isp"));
    // set() returns something only when it refuses the value. Phone has nothing to do with the
    // outcomes, yet changing it must restart the list, since any change to the entry does.
    QVERIFY(!changed.set(QStringLiteral("Phone"), QStringLiteral("555 0100")));
    s.ras.phonebook().writeEntry(QStringLiteral("Isp"), changed);
    QCOMPARE(attempt(s.ras), DWORD(676));

    // A change written straight into the registry counts as well.
    s.platform.registry().writeValue(
        kPhonebookKey, QStringLiteral("Isp"),
        RegValue::fromString(QStringLiteral("StepMs=0\nOutcomes=voice connect")));
    // One attempt has been made since the last change. If the count were kept, this one would take
    // the second word, connect, and give 0 instead of 677.
    QCOMPARE(attempt(s.ras), DWORD(677));
    QCOMPARE(attempt(s.ras), DWORD(0));
}

void ServiceTest::hangUpStopsDialAndInvalidatesHandle() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Slow"), {QStringLiteral("StepMs=20")});
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Slow"));
    // Hangs up only after the dial has demonstrably begun to report, so there is something under
    // way to stop.
    QTRY_VERIFY(NotifierLog::events().size() >= 2);
    QCOMPARE(s.ras.RasHangUpA(conn), DWORD(RAS_SUCCESS));
    // Taken right after the hang-up returns: from here on, the stopped dial may not add a single
    // event.
    const size_t heard = NotifierLog::events().size();
    // Makes sure the dial was cut off halfway. Had all eight states been through already, the rest
    // of the test would prove nothing.
    QVERIFY(heard < kConnectSequence.size());

    QCOMPARE(Status(s.ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
    // A dial of the same pace started now walks all its steps in more time than the stopped
    // one had left: once it is through, the stopped one would have been heard again.
    AddEntry(s.ras, QStringLiteral("Witness"), {QStringLiteral("StepMs=20")});
    const HRASCONN witness = Dial(s.ras, QStringLiteral("Witness"));
    QVERIFY(witness != 0);
    QCOMPARE(WaitForDialEnd(s.ras, witness), std::make_pair(RASCS_Connected, DWORD(0)));
    // With two events heard before the hang-up, the total must be 2 + 8 = 10; a late event from
    // the stopped dial would make it 11.
    QCOMPARE(NotifierLog::events().size(), heard + kConnectSequence.size());
    QCOMPARE(s.ras.RasHangUpA(witness), DWORD(RAS_SUCCESS));
    QVERIFY(ListConnections(s.ras).empty());
    // A second hang-up of the same handle is refused and does not count as a success.
    QCOMPARE(s.ras.RasHangUpA(conn), DWORD(ERROR_INVALID_HANDLE));
}

void ServiceTest::hangUpBeforeFirstStateNotifiesNothing() {
    Service s;
    // The first step is a minute away, so the hang-up below surely comes before any notification.
    AddEntry(s.ras, QStringLiteral("Slow"), {QStringLiteral("StepMs=60000")});
    HRASCONN conn = 0;
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    std::strcpy(params.szEntryName, "Slow");
    QCOMPARE(s.ras.RasDialA(&params, &NotifierLog::record, &conn), DWORD(RAS_SUCCESS));
    // The handle is there before any state is.
    QVERIFY(conn != 0);
    // Asking for the status works at once and gives the first state, although no callback has
    // reported it yet.
    QCOMPARE(Status(s.ras, conn).second.rasconnstate, RASCS_OpenPort);
    QCOMPARE(s.ras.RasHangUpA(conn), DWORD(RAS_SUCCESS));
    QVERIFY(NotifierLog::events().empty());
    QCOMPARE(Status(s.ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
}

void ServiceTest::unknownEntryIsNotDialled() {
    Service s;
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    std::strcpy(params.szEntryName, "Nowhere");
    // Starts from a value that is no real handle, so the check below shows that the call itself
    // sets it to 0 on failure.
    HRASCONN conn = 99;
    QCOMPARE(s.ras.RasDialA(&params, &NotifierLog::record, &conn),
             DWORD(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
    QCOMPARE(conn, HRASCONN(0));
    params.dwSize = 1000;
    // The entry is still unknown, yet the answer is now the size error: the record size is checked
    // before the name is looked up.
    QCOMPARE(s.ras.RasDialA(&params, &NotifierLog::record, &conn), DWORD(ERROR_INVALID_SIZE));
    QVERIFY(ListConnections(s.ras).empty());
}

void ServiceTest::enumEntriesAsksForRoom() {
    Service s;
    const QStringList names{QStringLiteral("Alpha"), QStringLiteral("Beta net"),
                            QStringLiteral("Gamma")};
    for (const QString& name : names)
        AddEntry(s.ras, name, {});

    std::vector<RASENTRYNAMEA> entries(1);
    // The caller states the record size in the first record only, and must do so before each call.
    entries[0].dwSize = sizeof(RASENTRYNAMEA);
    DWORD size = sizeof(RASENTRYNAMEA);
    DWORD count = 0;
    // Room for one record and three entries to list: the call fails but reports what is needed, 3
    // records and 3 * 264 = 792 bytes, so the caller can allocate and ask again.
    QCOMPARE(s.ras.RasEnumEntriesA(entries.data(), &size, &count), DWORD(ERROR_BUFFER_TOO_SMALL));
    QCOMPARE(count, DWORD(3));
    QCOMPARE(size, DWORD(3 * 264));

    // Replaces all records with zeroed ones, which also wipes dwSize, so it has to be set again
    // before the second call.
    entries.assign(count, RASENTRYNAMEA{});
    entries[0].dwSize = sizeof(RASENTRYNAMEA);
    size = count * sizeof(RASENTRYNAMEA);
    QCOMPARE(s.ras.RasEnumEntriesA(entries.data(), &size, &count), DWORD(RAS_SUCCESS));
    QCOMPARE(count, DWORD(3));
    QStringList listed;
    for (const RASENTRYNAMEA& entry : entries)
        listed << QString::fromUtf8(entry.szEntryName);
    QCOMPARE(listed, names);
}

void ServiceTest::enumConnectionsAsksForRoom() {
    Service s;
    AddEntry(s.ras, QStringLiteral("One"), {QStringLiteral("StepMs=0")});
    AddEntry(s.ras, QStringLiteral("Two"), {QStringLiteral("StepMs=0")});
    const HRASCONN one = Dial(s.ras, QStringLiteral("One"));
    const HRASCONN two = Dial(s.ras, QStringLiteral("Two"));
    // Only the second dial is waited for; the list doesn't depend on whether the first has ended.
    QVERIFY(WaitForDialEnd(s.ras, two));
    QVERIFY(one != two);

    RASCONNA first{};
    first.dwSize = sizeof first;
    DWORD size = sizeof first;
    DWORD count = 0;
    QCOMPARE(s.ras.RasEnumConnectionsA(&first, &size, &count), DWORD(ERROR_BUFFER_TOO_SMALL));
    QCOMPARE(count, DWORD(2));
    // The literal 412 pins the record size that callers are built with, so a change of the
    // struct's layout shows up here; two records need 824 bytes.
    QCOMPARE(size, DWORD(2 * 412));

    const auto listed = ListConnections(s.ras);
    QCOMPARE(listed.size(), size_t(2));
    QCOMPARE(listed[0].hrasconn, one);
    QCOMPARE(QByteArray(listed[0].szEntryName), QByteArray("One"));
    QCOMPARE(listed[1].hrasconn, two);
    // The entry names no device, so this is the default name.
    QCOMPARE(QByteArray(listed[1].szDeviceName), QByteArray("Simulated Modem"));
}

// The right sizes are 264 for entries and 412 for connections. The rows try each call with the
// other's size and with one byte too few or too many.
void ServiceTest::enumRefusesWrongRecordSize_data() {
    QTest::addColumn<bool>("connections");
    QTest::addColumn<uint>("recordSize");
    QTest::newRow("entries 0") << false << 0u;
    QTest::newRow("entries 263") << false << 263u;
    QTest::newRow("entries 412") << false << 412u;
    QTest::newRow("connections 264") << true << 264u;
    QTest::newRow("connections 413") << true << 413u;
}

void ServiceTest::enumRefusesWrongRecordSize() {
    QFETCH(bool, connections);
    QFETCH(uint, recordSize);
    Service s;
    AddEntry(s.ras, QStringLiteral("One"), {});
    // Raw bytes let any number stand where dwSize is expected, at the very start of the record.
    // With 4096 bytes there is room enough, so a refusal can only be due to the record size.
    std::vector<char> buffer(4096);
    std::memcpy(buffer.data(), &recordSize, sizeof recordSize);
    DWORD size = DWORD(buffer.size());
    DWORD count = 0;
    const DWORD result =
        connections
            ? s.ras.RasEnumConnectionsA(reinterpret_cast<RASCONNA*>(buffer.data()), &size, &count)
            : s.ras.RasEnumEntriesA(reinterpret_cast<RASENTRYNAMEA*>(buffer.data()), &size, &count);
    QCOMPARE(result, DWORD(ERROR_INVALID_SIZE));
}

// A line can go down in two ways, by a call to DropLine or by outliving the entry's DropAfter;
// both must look the same to the caller afterwards.
void ServiceTest::droppedLineStaysListed_data() {
    QTest::addColumn<bool>("byDropAfter");
    QTest::newRow("dropped") << false;
    QTest::newRow("past DropAfter") << true;
}

void ServiceTest::droppedLineStaysListed() {
    QFETCH(bool, byDropAfter);
    Service s;
    AddEntry(s.ras, QStringLiteral("Flaky"),
             {QStringLiteral("StepMs=0"), QStringLiteral("DropAfter=60")});
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Flaky"));
    QVERIFY(WaitForDialEnd(s.ras, conn));
    // Changes the stored connection, not the service. At 30 the line is still below DropAfter=60,
    // so it must stay up.
    AgeConnection(s.platform.registry(), conn, 30);
    QCOMPARE(Status(s.ras, conn).second.rasconnstate, RASCS_Connected);

    if (byDropAfter)
        AgeConnection(s.platform.registry(), conn, 61);
    else
        QCOMPARE(s.ras.DropLine(conn), DWORD(RAS_SUCCESS));

    const auto [result, status] = Status(s.ras, conn);
    QCOMPARE(result, DWORD(RAS_SUCCESS));
    // A line that went down is reported as disconnected under a handle that stays valid; it leaves
    // the list only when somebody hangs up.
    QCOMPARE(status.rasconnstate, RASCS_Disconnected);
    const auto listed = ListConnections(s.ras);
    QCOMPARE(listed.size(), size_t(1));
    QCOMPARE(listed[0].hrasconn, conn);

    QCOMPARE(s.ras.RasHangUpA(conn), DWORD(RAS_SUCCESS));
    QCOMPARE(Status(s.ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
}

void ServiceTest::passwordDecidesAuthentication_data() {
    QTest::addColumn<QString>("required");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<uint>("error");
    QTest::newRow("no password asked") << ""
                                       << "anything" << 0u;
    QTest::newRow("same") << "s3cret"
                          << "s3cret" << 0u;
    // The two differ only in the case of the first letter: passwords are compared exactly, unlike
    // outcome words.
    QTest::newRow("different") << "s3cret"
                               << "S3cret" << 691u;
    QTest::newRow("none saved") << "s3cret"
                                << "" << 691u;
}

void ServiceTest::passwordDecidesAuthentication() {
    QFETCH(QString, required);
    QFETCH(QString, saved);
    QFETCH(uint, error);
    Service s;
    AddEntry(s.ras, QStringLiteral("Isp"),
             {QStringLiteral("StepMs=0"), QStringLiteral("Password=") + required});
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    std::strcpy(params.szEntryName, "Isp");
    CopyText(params.szPassword, sizeof params.szPassword, saved);
    // The dial is given only the entry's name, so the password it is judged by has to be the one
    // saved here. The 0 means store it; 1 would remove it.
    QCOMPARE(s.ras.RasSetEntryDialParamsA(&params, 0), DWORD(RAS_SUCCESS));

    const HRASCONN conn = Dial(s.ras, QStringLiteral("Isp"));
    const auto end = WaitForDialEnd(s.ras, conn);
    QVERIFY(end);
    QCOMPARE(end->second, DWORD(error));
    // A refused password stops the dial in RASCS_Authenticate, so the state and the error must
    // agree.
    QCOMPARE(end->first, error ? RASCS_Authenticate : RASCS_Connected);
}

// The texts are listed in the order the test compares them: for IP, the own address and then the
// server's. Rows with a non-zero result leave the test early, so their texts and lana are never
// looked at.
void ServiceTest::projections_data() {
    QTest::addColumn<QStringList>("properties");
    QTest::addColumn<uint>("projection");
    QTest::addColumn<uint>("result");
    QTest::addColumn<QByteArrayList>("texts");
    QTest::addColumn<int>("lana");

    QTest::newRow("ip") << QStringList{"Ip=10.0.0.7", "ServerIp=10.0.0.1"} << uint(RASP_PppIp) << 0u
                        << QByteArrayList{"10.0.0.7", "10.0.0.1"} << 0;
    QTest::newRow("ip default") << QStringList{} << uint(RASP_PppIp) << 0u
                                << QByteArrayList{"127.0.0.1", "127.0.0.1"} << 0;
    QTest::newRow("no ip") << QStringList{"Ip="} << uint(RASP_PppIp) << 731u << QByteArrayList{}
                           << 0;
    QTest::newRow("ipx") << QStringList{"Ipx=00000001:00A0C9123456"} << uint(RASP_PppIpx) << 0u
                         << QByteArrayList{"00000001:00A0C9123456"} << 0;
    QTest::newRow("no ipx") << QStringList{} << uint(RASP_PppIpx) << 731u << QByteArrayList{} << 0;
    QTest::newRow("netbeui") << QStringList{"NetBEUI=DESK42", "Lana=3"} << uint(RASP_PppNbf) << 0u
                             << QByteArrayList{"DESK42"} << 3;
    QTest::newRow("no netbeui") << QStringList{"Lana=3"} << uint(RASP_PppNbf) << 731u
                                << QByteArrayList{} << 0;
    // A projection type outside the three supported ones gives 87, the Win32 code for an invalid
    // parameter, not the 731 of a protocol that isn't configured.
    QTest::newRow("unknown type") << QStringList{} << 0x8023u << 87u << QByteArrayList{} << 0;
}

void ServiceTest::projections() {
    QFETCH(QStringList, properties);
    QFETCH(uint, projection);
    QFETCH(uint, result);
    QFETCH(QByteArrayList, texts);
    QFETCH(int, lana);
    Service s;
    AddEntry(s.ras, QStringLiteral("Isp"), QStringList{QStringLiteral("StepMs=0")} + properties);
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Isp"));
    QVERIFY(WaitForDialEnd(s.ras, conn));

    // One buffer serves all three record types, which share dwSize and dwError at the start. That
    // is why both can be set and read through ip whatever the projection is.
    union {
        RASPPPIPA ip;
        RASPPPIPXA ipx;
        RASPPPNBFA nbf;
    } record;
    // Filled with a pattern, so a field that must be 0 afterwards, such as dwError, passes only if
    // the service wrote it.
    std::memset(&record, 0x55, sizeof record);
    // The unknown type gets 48 bytes too, so it isn't turned down for want of room.
    DWORD size = projection == RASP_PppIp ? 40 : projection == RASP_PppIpx ? 32 : 48;
    record.ip.dwSize = size;
    QCOMPARE(s.ras.RasGetProjectionInfoA(conn, RASPROJECTION(projection), &record, &size),
             DWORD(result));
    if (result != RAS_SUCCESS)
        return;
    QCOMPARE(record.ip.dwError, DWORD(0));
    if (projection == RASP_PppIp) {
        QCOMPARE(QByteArray(record.ip.szIpAddress), texts[0]);
        QCOMPARE(QByteArray(record.ip.szServerIpAddress), texts[1]);
    } else if (projection == RASP_PppIpx) {
        QCOMPARE(QByteArray(record.ipx.szIpxAddress), texts[0]);
    } else {
        QCOMPARE(QByteArray(record.nbf.szWorkstationName), texts[0]);
        QCOMPARE(int(record.nbf.bLana), lana);
        QCOMPARE(record.nbf.dwNetBiosError, DWORD(0));
    }
}

void ServiceTest::projectionNeedsLineUpAndRoom() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Slow"), {QStringLiteral("StepMs=60000")});
    AddEntry(s.ras, QStringLiteral("Fast"), {QStringLiteral("StepMs=0")});
    RASPPPIPA ip{};
    ip.dwSize = sizeof ip;
    DWORD size = sizeof ip;

    const HRASCONN dialling = Dial(s.ras, QStringLiteral("Slow"));
    // The slow dial hasn't connected yet, so the addresses aren't settled: the handle is good but
    // the answer is "not complete".
    QCOMPARE(s.ras.RasGetProjectionInfoA(dialling, RASP_PppIp, &ip, &size),
             DWORD(ERROR_PROJECTION_NOT_COMPLETE));

    const HRASCONN up = Dial(s.ras, QStringLiteral("Fast"));
    QVERIFY(WaitForDialEnd(s.ras, up));
    size = sizeof ip - 1;
    QCOMPARE(s.ras.RasGetProjectionInfoA(up, RASP_PppIp, &ip, &size),
             DWORD(ERROR_BUFFER_TOO_SMALL));
    // One byte too few was offered, and the call puts the needed size in its place. The next call
    // therefore has enough room and can fail only on dwSize.
    QCOMPARE(size, DWORD(sizeof ip));
    ip.dwSize = 32;
    QCOMPARE(s.ras.RasGetProjectionInfoA(up, RASP_PppIp, &ip, &size), DWORD(ERROR_INVALID_SIZE));

    ip.dwSize = sizeof ip;
    s.ras.DropLine(up);
    // After a drop the handle is still known but there is no line behind it; after the hang-up the
    // handle itself is refused. Callers can tell the two apart by the code.
    QCOMPARE(s.ras.RasGetProjectionInfoA(up, RASP_PppIp, &ip, &size), DWORD(ERROR_NO_CONNECTION));
    s.ras.RasHangUpA(up);
    QCOMPARE(s.ras.RasGetProjectionInfoA(up, RASP_PppIp, &ip, &size), DWORD(ERROR_INVALID_HANDLE));
}

void ServiceTest::errorTextsCoverEveryCode_data() {
    QTest::addColumn<uint>("code");
    // Add a code here when it gets a text. The row is named after the number, so a failure shows
    // which one it is.
    for (uint code : {6u, 8u, 87u, 603u, 623u, 629u, 630u, 631u, 632u, 633u, 668u, 676u, 677u, 678u,
                      679u, 691u, 730u, 731u, 1223u})
        QTest::addRow("%u", code) << code;
}

void ServiceTest::errorTextsCoverEveryCode() {
    QFETCH(uint, code);
    Service s;
    char text[512];
    // With no zero byte in the buffer beforehand, a terminator found below must have been written
    // by the service, and strlen can't run off the end.
    std::memset(text, 'x', sizeof text);
    QCOMPARE(s.ras.RasGetErrorStringA(code, text, sizeof text), DWORD(RAS_SUCCESS));
    QVERIFY(std::memchr(text, '\0', sizeof text));
    // A bare length check that rules out empty or stub texts without tying the test to the
    // wording.
    QVERIFY(std::strlen(text) > 5);
}

void ServiceTest::unknownCodeOrShortBufferHasNoText() {
    Service s;
    char text[512] = {};
    QCOMPARE(s.ras.RasGetErrorStringA(676, text, sizeof text), DWORD(RAS_SUCCESS));
    QCOMPARE(QByteArray(text), QByteArray("The line is busy."));
    // 742 can be set as the outcome of a dial, yet it has no text, so callers must be ready for a
    // failure here. Success, 0, has none either.
    QVERIFY(s.ras.RasGetErrorStringA(742, text, sizeof text) != RAS_SUCCESS);
    QVERIFY(s.ras.RasGetErrorStringA(0, text, sizeof text) != RAS_SUCCESS);
    char tiny[8] = {};
    // The text needs 18 bytes with its terminator and 8 are offered. The call must fail and leave
    // no cut-off text behind.
    QVERIFY(s.ras.RasGetErrorStringA(676, tiny, sizeof tiny) != RAS_SUCCESS);
    QCOMPARE(tiny[0], '\0');
}

void ServiceTest::dialParametersKeepPasswordInKeyring() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Work"), {});
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    std::strcpy(params.szEntryName, "Work");
    std::strcpy(params.szUserName, "jdoe");
    std::strcpy(params.szPassword, "hunter2");
    std::strcpy(params.szDomain, "CORP");
    std::strcpy(params.szCallbackNumber, "555 0199");
    QCOMPARE(s.ras.RasSetEntryDialParamsA(&params, 0), DWORD(RAS_SUCCESS));
    // The password is filed in the keyring under the entry's name, while the user name goes to the
    // profile key in the registry.
    QCOMPARE(s.keyring.readPassword(QStringLiteral("Work")),
             std::optional(QStringLiteral("hunter2")));
    const QString profile = kProfileKey + QStringLiteral("\\Work");
    QCOMPARE(s.platform.registry().readValue(profile, QStringLiteral("UserName"))->toString(),
             QStringLiteral("jdoe"));

    RASDIALPARAMSA read{};
    read.dwSize = sizeof read;
    std::strcpy(read.szEntryName, "Work");
    int saved = 0;
    QCOMPARE(s.ras.RasGetEntryDialParamsA(&read, &saved), DWORD(RAS_SUCCESS));
    // The flag tells whether a password is stored, which an empty password field alone couldn't.
    QCOMPARE(saved, 1);
    QCOMPARE(QByteArray(read.szUserName), QByteArray("jdoe"));
    QCOMPARE(QByteArray(read.szPassword), QByteArray("hunter2"));
    QCOMPARE(QByteArray(read.szDomain), QByteArray("CORP"));
    QCOMPARE(QByteArray(read.szCallbackNumber), QByteArray("555 0199"));

    // An empty password is a saved password too; removing it is not.
    params.szPassword[0] = '\0';
    s.ras.RasSetEntryDialParamsA(&params, 0);
    QCOMPARE(s.keyring.readPassword(QStringLiteral("Work")), std::optional(QString()));
    // The 1 asks for the password to be removed. The keyring then has no value at all, as opposed
    // to the empty one checked just before.
    s.ras.RasSetEntryDialParamsA(&params, 1);
    QCOMPARE(s.keyring.readPassword(QStringLiteral("Work")), std::nullopt);
    s.ras.RasGetEntryDialParamsA(&read, &saved);
    QCOMPARE(saved, 0);

    std::strcpy(read.szEntryName, "Nobody");
    QCOMPARE(s.ras.RasGetEntryDialParamsA(&read, &saved), DWORD(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
    // Saving for an unknown entry is refused as well, so no credentials are left for a name that
    // isn't in the phonebook.
    QCOMPARE(s.ras.RasSetEntryDialParamsA(&read, 0), DWORD(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
    read.dwSize = 1051;
    QCOMPARE(s.ras.RasGetEntryDialParamsA(&read, &saved), DWORD(ERROR_INVALID_SIZE));
}

// The same password enters by both routes, as the entry's Password property and as the saved dial
// password, and neither may leave it in the registry.
void ServiceTest::passwordsNeverReachRegistry() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Isp"),
             {QStringLiteral("StepMs=0"), QStringLiteral("Password=Xyzzy-plugh")});
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    std::strcpy(params.szEntryName, "Isp");
    std::strcpy(params.szUserName, "jdoe");
    std::strcpy(params.szPassword, "Xyzzy-plugh");
    s.ras.RasSetEntryDialParamsA(&params, 0);
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Isp"));
    QCOMPARE(WaitForDialEnd(s.ras, conn), std::make_pair(RASCS_Connected, DWORD(0)));

    const QByteArray hive = AllRegistryBytes(s.platform.registry());
    // Shows that the collected bytes do include the saved profile; without this, the two absences
    // below could pass on an empty dump.
    QVERIFY(hive.contains("jdoe"));
    QVERIFY(!hive.contains("Xyzzy"));
    // Binary values may be shown as hex, so the password is looked for in that form too. Only its
    // first five letters are searched for, which also catches a shortened copy.
    QVERIFY(!hive.contains(QByteArray("Xyzzy").toHex()));
}

void ServiceTest::connectionOutlivesServiceButHalfDialDoesNot() {
    // Registry and keyring are declared outside the block, so they outlive the first service and
    // the second one finds what it left.
    TestPlatform platform;
    MemoryKeyring keyring;
    HRASCONN up = 0;
    HRASCONN half = 0;
    {
        SimulatedRas ras(platform.registry(), keyring);
        ras.ShowWindows(std::make_unique<RasServiceWindows>(ras));
        AddEntry(ras, QStringLiteral("Fast"), {QStringLiteral("StepMs=0")});
        AddEntry(ras, QStringLiteral("Slow"), {QStringLiteral("StepMs=60000")});
        up = Dial(ras, QStringLiteral("Fast"));
        QVERIFY(WaitForDialEnd(ras, up));
        // Still waiting for its first state when the block ends and the service is destroyed.
        half = Dial(ras, QStringLiteral("Slow"));
    }
    SimulatedRas next(platform.registry(), keyring);
    next.ShowWindows(std::make_unique<RasServiceWindows>(next));
    QCOMPARE(Status(next, up).second.rasconnstate, RASCS_Connected);
    // Nothing carries on a half-finished dial once its service is gone, so its handle must not
    // come back as a connection.
    QCOMPARE(Status(next, half).first, DWORD(ERROR_INVALID_HANDLE));
    // Handles are never given twice.
    AddEntry(next, QStringLiteral("Again"), {QStringLiteral("StepMs=0")});
    const HRASCONN again = Dial(next, QStringLiteral("Again"));
    // The number of the lost dial isn't reused either, so a caller still holding it can't reach a
    // stranger's connection.
    QVERIFY(again != up && again != half);
    QCOMPARE(next.RasHangUpA(up), DWORD(RAS_SUCCESS));
}

// Each refresh asks for the lines several times a second; only a change is read again.
void ServiceTest::unchangedHiveIsNotReadAgain() {
    TestPlatform platform;
    const std::unique_ptr<SqliteRegistry> hive = SqliteRegistry::openInMemory();
    QVERIFY(hive);
    // Sits between the service and the hive: what the service reads is counted, what the test does
    // on the hive directly is not.
    CountingRegistry counting(*hive);
    MemoryKeyring keyring;
    SimulatedRas ras{counting, keyring};
    AddEntry(ras, QStringLiteral("Steady"),
             {QStringLiteral("StepMs=0"), QStringLiteral("DropAfter=60")});
    const HRASCONN conn = Dial(ras, QStringLiteral("Steady"));
    QVERIFY(WaitForDialEnd(ras, conn));
    // This first listing may still read what the dial wrote; only afterwards is the counter set to
    // 0.
    QCOMPARE(ListConnections(ras).size(), size_t(1));

    counting.reads = 0;
    for (int pass = 0; pass < 3; ++pass) {
        QCOMPARE(ListConnections(ras).size(), size_t(1));
        QCOMPARE(Status(ras, conn).second.rasconnstate, RASCS_Connected);
    }
    QCOMPARE(counting.reads, 0);

    // Written past the service, as another process would.
    AgeConnection(*hive, conn, 61);
    QCOMPARE(Status(ras, conn).second.rasconnstate, RASCS_Disconnected);
    // The change must have been noticed and read again; a state kept from before would still be
    // RASCS_Connected.
    QVERIFY(counting.reads > 0);
    QCOMPARE(ras.RasHangUpA(conn), DWORD(RAS_SUCCESS));
    QCOMPARE(Status(ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
    // The service's own changes must show at once too: what it remembers may not keep a connection
    // that was hung up.
    QVERIFY(ListConnections(ras).empty());
}
