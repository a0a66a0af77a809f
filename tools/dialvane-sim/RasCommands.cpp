/*
 * Carries out the phonebook, dial, hangup, drop and status commands of dialvane-sim on the
 * simulated dial-up service. Each Run function checks the argument count first, then opens a
 * SimService and works through its SimulatedRas. It returns ExitUsage for a bad command line,
 * ExitFailed when the service cannot be opened or the operation fails, and ExitDone otherwise.
 * Results go to standard output and problems to PrintError. Only dial runs an event loop, because
 * its outcome arrives by signal.
 */
#include "SimCommands.h"

#include "platform/keyring/MemoryKeyring.h"
#include "platform/ras/RasStore.h"
#include "platform/ras/SimulatedRas.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

using namespace platform;

namespace {

int Usage(const QString& problem, const QString& usage) {
    PrintError(problem + QStringLiteral("; usage: dialvane-sim ") + usage);
    return ExitUsage;
}

// One stream serves the whole process, so buffered text from different callers keeps its order.
// Callers end their lines with Qt::endl, which also flushes.
QTextStream& Out() {
    static QTextStream out(stdout);
    return out;
}

// The service as another program sees it. Saved passwords are not the tool's business, so
// they stay in memory.
struct SimService {
    // The order of the members matters: ras is built from the registry and the keyring, so both
    // must be initialised before it, and they are destroyed after it.
    std::unique_ptr<SqliteRegistry> registry = OpenSimRegistry();
    MemoryKeyring keyring;
    // Null when the registry did not open, so callers need to test only ras.
    std::unique_ptr<SimulatedRas> ras =
        registry ? std::make_unique<SimulatedRas>(*registry, keyring) : nullptr;
};

// Gives the service's own text followed by the code in parentheses, or "error" and the number when
// the service has no text for it.
QString ErrorLine(SimulatedRas& ras, DWORD code) {
    char text[512] = {};
    if (ras.RasGetErrorStringA(code, text, sizeof text) == RAS_SUCCESS)
        return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(text)).arg(code);
    return QStringLiteral("error %1").arg(code);
}

QString StateName(RASCONNSTATE state) {
    switch (state) {
    case RASCS_OpenPort:
        return QStringLiteral("OpenPort");
    case RASCS_PortOpened:
        return QStringLiteral("PortOpened");
    case RASCS_ConnectDevice:
        return QStringLiteral("ConnectDevice");
    case RASCS_DeviceConnected:
        return QStringLiteral("DeviceConnected");
    case RASCS_AllDevicesConnected:
        return QStringLiteral("AllDevicesConnected");
    case RASCS_Authenticate:
        return QStringLiteral("Authenticate");
    case RASCS_Authenticated:
        return QStringLiteral("Authenticated");
    case RASCS_Connected:
        return QStringLiteral("Connected");
    case RASCS_Disconnected:
        return QStringLiteral("Disconnected");
    default:
        // A state without a name above is still shown, as its number.
        return QString::number(state);
    }
}

// Sets every PROP=VALUE; false after printing the first one refused.
bool Assign(RasEntry& entry, const QStringList& assignments, const QString& usage) {
    for (const QString& assignment : assignments) {
        // assign() returns a problem text on refusal and nothing on success. Assignments before
        // the refused one have already changed entry, but callers write it to the phonebook only
        // after all were accepted.
        if (const auto problem = entry.assign(assignment)) {
            Usage(*problem, usage);
            return false;
        }
    }
    return true;
}

int ListEntries(RasPhonebook& phonebook) {
    for (const QString& name : phonebook.entryNames()) {
        // Another program may delete the entry after the names were read; a default entry then
        // fills the line.
        const RasEntry entry = phonebook.entry(name).value_or(RasEntry());
        QStringList fields{name};
        for (const QString& property : RasEntry::propertyNames()) {
            // The listing tells whether a password is set, but does not print it.
            if (property == QLatin1String("Password"))
                fields << property + (entry.hasPassword() ? QStringLiteral("=(set)")
                                                          : QStringLiteral("="));
            else
                fields << property + u'=' + entry.value(property);
        }
        Out() << fields.join(u'\t') << Qt::endl;
    }
    return ExitDone;
}

int AddEntry(RasPhonebook& phonebook, const QString& name, const QStringList& assignments) {
    const QString usage = QStringLiteral("phonebook add NAME [PROP=VALUE...]");
    // The name and the assignments are checked before the phonebook is searched, so a malformed
    // command gives ExitUsage even if the entry exists.
    if (const QString problem = RasEntry::checkEntryName(name); !problem.isEmpty())
        return Usage(problem, usage);
    RasEntry entry;
    if (!Assign(entry, assignments, usage))
        return ExitUsage;
    // Adding does not overwrite; an existing entry is changed with set.
    if (phonebook.entry(name)) {
        PrintError(QStringLiteral("phonebook add: the entry \"%1\" already exists").arg(name));
        return ExitFailed;
    }
    return phonebook.writeEntry(name, entry) ? ExitDone : ExitFailed;
}

int SetEntry(RasPhonebook& phonebook, const QString& name, const QStringList& assignments) {
    const QString usage = QStringLiteral("phonebook set NAME PROP=VALUE...");
    if (assignments.isEmpty())
        return Usage(QStringLiteral("phonebook set: no property given"), usage);
    // Starts from the stored entry, so properties that are not named keep their values.
    auto entry = phonebook.entry(name);
    if (!entry) {
        PrintError(QStringLiteral("phonebook set: no entry \"%1\"").arg(name));
        return ExitFailed;
    }
    if (!Assign(*entry, assignments, usage))
        return ExitUsage;
    return phonebook.writeEntry(name, *entry) ? ExitDone : ExitFailed;
}

int DeleteEntry(SimulatedRas& ras, const QString& name) {
    // Looked up first so that an unknown name gets a message of its own.
    if (!ras.phonebook().entry(name)) {
        PrintError(QStringLiteral("phonebook delete: no entry \"%1\"").arg(name));
        return ExitFailed;
    }
    return ras.DeleteEntry(name) ? ExitDone : ExitFailed;
}

// The connections of one entry, or all of them when name is empty.
std::vector<RasConnectionRecord> ConnectionsOf(SimulatedRas& ras, const QString& name) {
    // Collected separately so that callers can hang up or drop connections while they walk the
    // result.
    std::vector<RasConnectionRecord> found;
    for (RasConnectionRecord& record : ras.connections().list()) {
        // The comparison is exact, so the case of the letters counts.
        if (name.isEmpty() || record.entryName == name)
            found.push_back(std::move(record));
    }
    return found;
}

} // namespace

int RunPhonebook(const QStringList& args) {
    const QString usage =
        QStringLiteral("phonebook list | add NAME [PROP=VALUE...] | set NAME PROP=VALUE... | "
                       "delete NAME");
    // value(0) gives an empty string when there are no arguments, which is then refused as an
    // unknown command.
    const QString command = args.value(0);
    const bool known = command == QLatin1String("list") || command == QLatin1String("add") ||
                       command == QLatin1String("set") || command == QLatin1String("delete");
    if (!known)
        return Usage(QStringLiteral("phonebook: expected list, add, set or delete"), usage);
    // list must stand alone and the others need a name: "list x" and a bare "add" stop here, while
    // "add NAME" has two arguments and passes.
    if (command == QLatin1String("list") ? args.size() != 1 : args.size() < 2)
        return Usage(QStringLiteral("phonebook %1: wrong arguments").arg(command), usage);
    if (command == QLatin1String("delete") && args.size() != 2)
        return Usage(QStringLiteral("phonebook delete: one entry name expected"), usage);

    SimService service;
    if (!service.ras)
        return ExitFailed;
    RasPhonebook& phonebook = service.ras->phonebook();
    if (command == QLatin1String("list"))
        return ListEntries(phonebook);
    // args.mid(2) holds what follows the command and the name. It is empty for "add NAME", which
    // is allowed, and for "set NAME", which SetEntry() refuses.
    if (command == QLatin1String("add"))
        return AddEntry(phonebook, args[1], args.mid(2));
    if (command == QLatin1String("set"))
        return SetEntry(phonebook, args[1], args.mid(2));
    return DeleteEntry(*service.ras, args[1]);
}

int RunDial(const QStringList& args) {
    if (args.size() != 1)
        return Usage(QStringLiteral("dial: one entry name expected"), QStringLiteral("dial NAME"));
    SimService service;
    if (!service.ras)
        return ExitFailed;
    SimulatedRas& ras = *service.ras;
    const QString& name = args[0];

    RASDIALPARAMSA params{};
    // RAS structures carry their own size, which must be set before the call.
    params.dwSize = sizeof params;
    CopyText(params.szEntryName, sizeof params.szEntryName, name);
    // Fetches the entry's dial parameters into the structure that RasDialA() gets below; a refusal
    // ends the command before anything is dialled.
    if (const DWORD code = ras.RasGetEntryDialParamsA(&params, nullptr)) {
        PrintError(QStringLiteral("dial %1: %2").arg(name, ErrorLine(ras, code)));
        return ExitFailed;
    }
    HRASCONN conn = 0;
    DWORD outcome = RAS_SUCCESS;
    bool done = false;
    QEventLoop loop;
    // Intermediate steps are ignored: the wait ends at RASCS_Connected or at the first nonzero
    // error for this handle. conn is captured by reference because RasDialA() fills it in only
    // later.
    QObject::connect(&ras, &SimulatedRas::dialProgress, &loop,
                     [&](quint32 handle, quint32 state, quint32 error) {
                         if (handle != conn || (state != RASCS_Connected && error == 0))
                             return;
                         outcome = error;
                         done = true;
                         loop.quit();
                     });
    if (const DWORD code = ras.RasDialA(&params, nullptr, &conn)) {
        PrintError(QStringLiteral("dial %1: %2").arg(name, ErrorLine(ras, code)));
        return ExitFailed;
    }
    // Someone else may hang the dial up before it ends.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        RASCONNSTATUSA status{};
        status.dwSize = sizeof status;
        // An invalid handle means that the connection is gone, so no further progress can be
        // expected for it and the loop might otherwise never end. done stays false, which leads to
        // the failure path below.
        if (ras.RasGetConnectStatusA(conn, &status) == ERROR_INVALID_HANDLE) {
            outcome = ERROR_USER_DISCONNECTION;
            loop.quit();
        }
    });
    // Looks five times a second, so a hang-up from outside is noticed after about 200 ms.
    watch.start(200);
    loop.exec();
    // outcome starts as RAS_SUCCESS, so it proves nothing until done is set too.
    if (done && outcome == RAS_SUCCESS) {
        // The connection is not hung up here; it is left for a later hangup or drop.
        Out() << name << " connected, handle " << conn << Qt::endl;
        return ExitDone;
    }
    // Releases what the failed dial may still hold. The result is ignored, as the handle may
    // already be gone, and the message gives the dial's outcome instead.
    ras.RasHangUpA(conn);
    PrintError(QStringLiteral("dial %1: %2").arg(name, ErrorLine(ras, outcome)));
    return ExitFailed;
}

int RunHangup(const QStringList& args) {
    if (args.size() > 1)
        return Usage(QStringLiteral("hangup: at most one entry name expected"),
                     QStringLiteral("hangup [NAME]"));
    SimService service;
    if (!service.ras)
        return ExitFailed;
    // Empty when no name was given, which ConnectionsOf() takes as a request for all connections.
    const QString name = args.value(0);
    const auto connections = ConnectionsOf(*service.ras, name);
    // A named entry without a connection is an error, but a plain hangup with nothing to end still
    // returns ExitDone.
    if (!name.isEmpty() && connections.empty()) {
        PrintError(QStringLiteral("hangup: \"%1\" has no connection").arg(name));
        return ExitFailed;
    }
    for (const RasConnectionRecord& record : connections) {
        service.ras->RasHangUpA(record.handle);
        Out() << "hung up " << record.handle << " (" << record.entryName << ")" << Qt::endl;
    }
    return ExitDone;
}

int RunDrop(const QStringList& args) {
    if (args.size() != 1)
        return Usage(QStringLiteral("drop: one entry name expected"), QStringLiteral("drop NAME"));
    SimService service;
    if (!service.ras)
        return ExitFailed;
    int dropped = 0;
    for (const RasConnectionRecord& record : ConnectionsOf(*service.ras, args[0])) {
        // Only connections that are up at this moment are dropped, and only successful drops
        // count. With two connections of which one is up, dropped reaches 1 and the command
        // succeeds.
        if (record.isUpAt(WallClockNow()) && service.ras->DropLine(record.handle) == RAS_SUCCESS)
            ++dropped;
    }
    if (dropped == 0) {
        PrintError(QStringLiteral("drop: \"%1\" has no connection that is up").arg(args[0]));
        return ExitFailed;
    }
    return ExitDone;
}

int RunStatus(const QStringList& args) {
    if (!args.isEmpty())
        return Usage(QStringLiteral("status: no arguments expected"), QStringLiteral("status"));
    SimService service;
    if (!service.ras)
        return ExitFailed;
    // Read once, so that all lines of the listing refer to the same moment.
    const qint64 now = WallClockNow();
    for (const RasConnectionRecord& record : service.ras->connections().list()) {
        const RASCONNSTATE state = record.stateAt(now);
        QString stateText = StateName(state);
        if (record.error)
            stateText += QStringLiteral(" (failed: %1)").arg(record.error);
        // Without a connect time both time columns show a dash, so a line keeps its five
        // tab-separated fields. A connection made 90 seconds before now passes 90 to
        // ElapsedText().
        const bool connected = record.connectTime > 0;
        const QString since = connected ? QDateTime::fromSecsSinceEpoch(record.connectTime)
                                              .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                        : QStringLiteral("-");
        const QString elapsed =
            connected ? ElapsedText(now - record.connectTime) : QStringLiteral("-");
        Out() << record.handle << '\t' << record.entryName << '\t' << stateText << '\t' << since
              << '\t' << elapsed << Qt::endl;
    }
    return ExitDone;
}
