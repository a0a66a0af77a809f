/*
 * Checks that a dial-up service in this process and the dialvane-sim tool in another work on the
 * same phonebook and connections. Both open the registry file below one temporary directory. A
 * test changes something on one side and looks for it on the other, through the service's calls,
 * its windows, or the tool's output and exit code. Each test builds its own SharedService, so it
 * starts from a fresh directory and shares no entries with the others.
 */
#include "RasFixture.h"
#include "tst_ras.h"

#include "platform/keyring/MemoryKeyring.h"
#include "platform/registry/SqliteRegistry.h"
#include "platform/services/PlatformServices.h"
#include "support/TestPlatform.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

// The exit code is -1 when the tool crashed, which no test expects, so a crash cannot pass for a
// refusal.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The service on a hive file that the tool, run as another process, shares.
struct SharedService {
    // Member order matters: the registry needs the directory, and the service needs the registry
    // and keyring. They are built from top to bottom and destroyed the other way round, so the
    // service goes before what it uses.
    TestPlatform platform; // this process's windows
    QTemporaryDir home;
    std::unique_ptr<SqliteRegistry> registry =
        SqliteRegistry::open(home.filePath(QStringLiteral("dialvane95/registry.db")), nullptr);
    // Lives in this process's memory, so the tool does not share it; only the hive file is common
    // to both.
    MemoryKeyring keyring;
    SimulatedRas ras{*registry, keyring};
    // Gives the service its windows, which the tests then look up by title.
    SharedService() { ras.ShowWindows(std::make_unique<RasServiceWindows>(ras)); }

    ToolRun tool(const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the tool at the temporary directory as its configuration home, where it finds the
        // registry file opened above. Without this it would work on the user's own settings.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(DIALVANE_SIM_PATH), args);
        // Waiting keeps this process's event loop turning, as a second program would.
        if (!process.waitForStarted() ||
            !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
            qFatal("dialvane-sim did not finish");
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

// Gives the first top-level window with exactly this title, or 0 if there is none. Tests use the 0
// to check that a window has closed.
WindowId FindWindow(const QString& title) {
    for (WindowId window : services().windows->topLevelWindows()) {
        if (services().windows->windowTitle(window) == title)
            return window;
    }
    return 0;
}

} // namespace

void ProcessTest::init() {
    // The log is static and would otherwise carry events over from the test before.
    NotifierLog::clear();
}

void ProcessTest::toolSeesAndHangsUpConnection() {
    SharedService s;
    QVERIFY(s.registry);
    AddEntry(s.ras, QStringLiteral("Shared line"), {QStringLiteral("StepMs=0")});
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Shared line"));
    // The line has to be up before the tool starts, since the tool reads the state as it finds it.
    QVERIFY(WaitForDialEnd(s.ras, conn));

    const ToolRun status = s.tool({QStringLiteral("status")});
    QCOMPARE(status.exitCode, 0);
    // Fields are separated by tabs: the handle, the entry name, the state and then more that is
    // not checked. The handle must be the number this process got from its own dial.
    QVERIFY2(status.out.startsWith(QStringLiteral("%1\tShared line\tConnected\t").arg(conn)),
             qPrintable(status.out));

    const ToolRun hangup = s.tool({QStringLiteral("hangup"), QStringLiteral("Shared line")});
    QCOMPARE(hangup.exitCode, 0);
    // The tool ended the connection, yet this process's handle is invalid at once, its list is
    // empty and its window has closed.
    QCOMPARE(Status(s.ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
    QVERIFY(ListConnections(s.ras).empty());
    QCOMPARE(FindWindow(QStringLiteral("Connected to Shared line")), WindowId(0));
}

void ProcessTest::connectionOfToolIsAdoptedAndDropped() {
    SharedService s;
    QCOMPARE(s.tool({"phonebook", "add", "Remote", "StepMs=0", "Speed=14400"}).exitCode, 0);
    QCOMPARE(s.tool({"phonebook", "add", "Engaged", "StepMs=0", "Outcomes=busy"}).exitCode, 0);

    const ToolRun busy = s.tool({QStringLiteral("dial"), QStringLiteral("Engaged")});
    // A failed dial ends with 1, explains itself on the error output and leaves no connection
    // behind for this process to find.
    QCOMPARE(busy.exitCode, 1);
    QVERIFY2(busy.err.contains(QStringLiteral("The line is busy.")), qPrintable(busy.err));
    QVERIFY(ListConnections(s.ras).empty());

    const ToolRun dial = s.tool({QStringLiteral("dial"), QStringLiteral("Remote")});
    QCOMPARE(dial.exitCode, 0);
    // The tool has ended; its connection is still up and this process finds it.
    const auto listed = ListConnections(s.ras);
    QCOMPARE(listed.size(), size_t(1));
    QCOMPARE(QByteArray(listed[0].szEntryName), QByteArray("Remote"));
    const HRASCONN conn = listed[0].hrasconn;
    // The tool prints the same handle that this process lists, so handles mean the same on both
    // sides.
    QVERIFY(dial.out.contains(QStringLiteral("handle %1").arg(conn)));
    QCOMPARE(Status(s.ras, conn).second.rasconnstate, RASCS_Connected);
    const WindowId window = FindWindow(QStringLiteral("Connected to Remote"));
    QVERIFY(window != 0);
    // The speed comes from the entry's Speed=14400, written by the tool and shown here by a window
    // of this process.
    QCOMPARE(services().windows->controlText(window, 1001, 40),
             QStringLiteral("Connected at 14400 bps"));

    // A drop is not a hang-up: the connection stays listed as Disconnected, and the window
    // offering to reestablish it takes the place of the connected one.
    QCOMPARE(s.tool({QStringLiteral("drop"), QStringLiteral("Remote")}).exitCode, 0);
    QCOMPARE(Status(s.ras, conn).second.rasconnstate, RASCS_Disconnected);
    QCOMPARE(ListConnections(s.ras).size(), size_t(1));
    QVERIFY(FindWindow(QStringLiteral("Reestablish Connection")));
    QCOMPARE(FindWindow(QStringLiteral("Connected to Remote")), WindowId(0));

    // With no entry name given, hangup still ends the dropped connection, and its handle becomes
    // invalid.
    QCOMPARE(s.tool({QStringLiteral("hangup")}).exitCode, 0);
    QCOMPARE(Status(s.ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
    // The returned list is not used; the service is called once more before the window is looked
    // for.
    ListConnections(s.ras);
    QCOMPARE(FindWindow(QStringLiteral("Reestablish Connection")), WindowId(0));
}

void ProcessTest::toolPhonebookRoundTrip() {
    SharedService s;
    QCOMPARE(
        s.tool({"phonebook", "add", "Home net", "Phone=555 0100", "Framing=PPP: Home"}).exitCode,
        0);
    // The lower-case stepms must reach the property StepMs, and setting two properties must leave
    // the Phone given earlier as it was.
    QCOMPARE(s.tool({"phonebook", "set", "Home net", "stepms=40", "Password=pw"}).exitCode, 0);

    // Read through the service that was open all along, so the tool's changes must show without
    // reopening the registry.
    const auto entry = s.ras.phonebook().entry(QStringLiteral("Home net"));
    QVERIFY(entry);
    QCOMPARE(entry->value(QStringLiteral("Phone")), QStringLiteral("555 0100"));
    QCOMPARE(entry->value(QStringLiteral("StepMs")), QStringLiteral("40"));
    // The password is tested by matching it against a candidate, not by reading it back.
    QVERIFY(entry->passwordMatches(QStringLiteral("pw")));

    const ToolRun list = s.tool({QStringLiteral("phonebook"), QStringLiteral("list")});
    QCOMPARE(list.exitCode, 0);
    // Trimming takes off the line end, so the last field compares cleanly. The phonebook holds one
    // entry, so the output is a single line.
    const QStringList fields = list.out.trimmed().split(u'\t');
    QCOMPARE(fields.value(0), QStringLiteral("Home net"));
    QVERIFY(fields.contains(QStringLiteral("Framing=PPP: Home")));
    QVERIFY(fields.contains(QStringLiteral("StepMs=40")));
    QVERIFY(fields.contains(QStringLiteral("Password=(set)")));
    // The listing may say that a password is set, but its text must not follow an equals sign
    // anywhere.
    QVERIFY(!list.out.contains(QStringLiteral("=pw")));

    QCOMPARE(
        s.tool({QStringLiteral("phonebook"), QStringLiteral("delete"), QStringLiteral("Home net")})
            .exitCode,
        0);
    QVERIFY(s.ras.phonebook().entryNames().isEmpty());
}

// Exit code 2 marks a command that is malformed in itself, such as a bad value or a missing
// argument. Code 1 marks one that is well formed but does not fit the present state, such as
// adding "Work" twice or dialling an unknown entry.
void ProcessTest::toolRefuses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("bad value") << QStringList{"phonebook", "add", "New", "StepMs=abc"} << 2
                               << "bad value for StepMs: abc";
    QTest::newRow("bad name") << QStringList{"phonebook", "add", "New", "Colour=red"} << 2
                              << "unknown property: Colour";
    QTest::newRow("no equals") << QStringList{"phonebook", "set", "Work", "Phone"} << 2
                               << "expected PROPERTY=VALUE: Phone";
    QTest::newRow("bad ip") << QStringList{"phonebook", "set", "Work", "ServerIp=1.2.3"} << 2
                            << "bad value for ServerIp: 1.2.3";
    QTest::newRow("nothing to set")
        << QStringList{"phonebook", "set", "Work"} << 2 << "no property given";
    QTest::newRow("entry exists") << QStringList{"phonebook", "add", "Work"} << 1
                                  << "already exists";
    // The doubled backslash is C++ escaping; the tool receives a name with a single one.
    QTest::newRow("backslash in the name") << QStringList{"phonebook", "add", "Back\\Slash"} << 2
                                           << "The entry name must not contain a backslash";
    QTest::newRow("set missing") << QStringList{"phonebook", "set", "Gone", "Phone=1"} << 1
                                 << "no entry \"Gone\"";
    QTest::newRow("delete missing")
        << QStringList{"phonebook", "delete", "Gone"} << 1 << "no entry \"Gone\"";
    QTest::newRow("no subcommand") << QStringList{"phonebook"} << 2 << "expected list";
    QTest::newRow("dial missing") << QStringList{"dial", "Gone"} << 1
                                  << "The phonebook entry does not exist.";
    QTest::newRow("dial nothing") << QStringList{"dial"} << 2 << "one entry name expected";
    // "Work" exists in the phonebook but was never dialled, so this and the drop below fail for
    // want of a connection, not of an entry.
    QTest::newRow("hangup none") << QStringList{"hangup", "Work"} << 1 << "has no connection";
    QTest::newRow("drop none") << QStringList{"drop", "Work"} << 1 << "no connection that is up";
    QTest::newRow("status extra") << QStringList{"status", "now"} << 2 << "no arguments expected";
}

void ProcessTest::toolRefuses() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    SharedService s;
    AddEntry(s.ras, QStringLiteral("Work"), {QStringLiteral("Phone=1234")});
    // The entry's text before the run, compared afterwards to show that a refused command changed
    // nothing in it.
    const QString before = s.ras.phonebook().entry(QStringLiteral("Work"))->toText();

    const ToolRun run = s.tool(args);
    QCOMPARE(run.exitCode, exitCode);
    // Only part of the error output is matched, so the tool may add words around the message.
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Catches a half-done add: "New" with StepMs=abc must not stay behind as an entry without its
    // bad property.
    QCOMPARE(s.ras.phonebook().entryNames(), QStringList{QStringLiteral("Work")});
    QCOMPARE(s.ras.phonebook().entry(QStringLiteral("Work"))->toText(), before);
}
