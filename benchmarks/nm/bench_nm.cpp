// The NetworkManager service against a NetworkManager of the benchmark's own that answers from
// memory on a private system bus: one supervision pass with 200 profiles and 10 active
// connections, which must read only the service's cache, and listing 10,000 profiles.
#include "platform/keyring/IKeyring.h"
#include "platform/nm/NetworkManagerRas.h"
#include "platform/nm/NmDBus.h"
#include "platform/system/ISystem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include <benchmark/benchmark.h>

using namespace platform;
using namespace platform::nm;

namespace {

// Finds no password and reports every write and delete as done, so the desktop's real keyring is
// never touched.
class NoKeyring : public IKeyring {
public:
    std::optional<QString> readPassword(const QString&) override { return std::nullopt; }
    bool writePassword(const QString&, const QString&) override { return true; }
    bool deletePassword(const QString&) override { return true; }
};

// Answers at once with IDNO or an empty file name, so no window can hold up a run.
class NoDialogs : public IDialogs {
public:
    int messageBox(QWidget*, const QString&, const QString&, int) override { return IDNO; }
    QString openFile(QWidget*, const OpenFileRequest&) override { return {}; }
    QString saveFile(QWidget*, const OpenFileRequest&) override { return {}; }
};

// The wrapping makes the value travel as a D-Bus object path. A bare QString would go out as a
// string, which is a different type on the bus.
QVariant Path(const QString& path) {
    return QVariant::fromValue(QDBusObjectPath(path));
}

QVariant Paths(const QStringList& paths) {
    QList<QDBusObjectPath> list;
    for (const QString& path : paths)
        list << QDBusObjectPath(path);
    return QVariant::fromValue(list);
}

// Profiles /Settings/N, and active connections /Active/N on /Devices/N for the first ones.
class FakeNetworkManager final : public QDBusVirtualObject {
public:
    // Atomic because the benchmark's thread sets the two sizes and reads the call count while
    // handleMessage uses them on the serving thread. A benchmark sets both sizes before it creates
    // its service.
    std::atomic<int> profiles{0};
    std::atomic<int> actives{0};
    std::atomic<long> calls{0};

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Counted before the member is looked at, so refused calls count as well.
        ++calls;
        const QString path = message.path();
        const QString member = message.member();
        // The last part of the path is the item's number: a path ending in /Active/3 gives 3. A
        // part that is not a number gives 0, which does no harm for the manager's own path because
        // n is not used there.
        const int n = path.section('/', -1).toInt();
        QVariantList out;
        if (member == QLatin1String("ListConnections")) {
            QStringList paths;
            for (int i = 0; i < profiles; ++i)
                paths << kSettingsPath + QStringLiteral("/%1").arg(i);
            out << Paths(paths);
        } else if (member == QLatin1String("GetSettings")) {
            ConnectionSettings settings;
            settings["connection"] = {{"id", QStringLiteral("Provider %1").arg(n)},
                                      {"uuid", QStringLiteral("uuid-%1").arg(n)},
                                      {"type", QStringLiteral("gsm")}};
            out << QVariant::fromValue(settings);
        } else if (member == QLatin1String("GetAll")) {
            // The interface named in the call is ignored; the path alone decides which properties
            // come back.
            out << QVariant::fromValue(properties(path, n));
        } else if (member != QLatin1String("Register")) {
            // Returning false makes Qt answer the caller with an error. Register gets past this
            // test and receives an empty reply, which is enough to report success.
            return false;
        }
        connection.send(message.createReply(out));
        return true;
    }

private:
    QVariantMap properties(const QString& path, int n) const {
        if (path == kManagerPath) {
            QStringList paths;
            for (int i = 0; i < actives; ++i)
                paths << kManagerPath + QStringLiteral("/Active/%1").arg(i);
            return {{"ActiveConnections", Paths(paths)}};
        }
        if (path.contains(QLatin1String("/Active/")))
            return {{"State", 2u},
                    {"Connection", Path(kSettingsPath + QStringLiteral("/%1").arg(n))},
                    {"Devices", Paths({kManagerPath + QStringLiteral("/Devices/%1").arg(n)})},
                    {"Ip4Config", Path(kManagerPath + QStringLiteral("/IP4Config/%1").arg(n))}};
        if (path.contains(QLatin1String("/Devices/")))
            return {{"Interface", QStringLiteral("ttyUSB%1").arg(n)}, {"State", 100u}};
        if (path.contains(QLatin1String("/IP4Config/"))) {
            const QList<QVariantMap> addresses{
                {{"address", QStringLiteral("10.64.%1.7").arg(n)}, {"prefix", 24u}}};
            return {{"AddressData", QVariant::fromValue(addresses)},
                    {"Gateway", QStringLiteral("10.64.%1.1").arg(n)}};
        }
        return {};
    }
};

// The private bus and the fake daemon, serving on a thread of their own.
struct Daemon {
    QTemporaryDir dir{QStringLiteral("/tmp/dvnmbench-XXXXXX")};
    QThread thread;
    FakeNetworkManager fake;
    bool up = false;

    Daemon() {
        QProcess bus;
        bus.start(QStringLiteral("bash"), {QStringLiteral(DV_NM_SCRIPT), "bus", dir.path()});
        if (!bus.waitForFinished(30000) || bus.exitCode() != 0)
            return;
        const QString address = QString::fromUtf8(bus.readAllStandardOutput()).trimmed();
        // Has to be set before the process first connects to the system bus, so that the service
        // under test reaches this private bus and not the machine's own.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        RegisterTypes();
        // AddressData holds a list of maps, which Qt can only send over D-Bus once the type is
        // registered.
        qDBusRegisterMetaType<QList<QVariantMap>>();
        thread.start();
        // The fake has to belong to the thread before the call below, because invokeMethod runs
        // the function on the thread its object lives in.
        fake.moveToThread(&thread);
        // Blocks until the function has run, so up is final when the constructor returns and the
        // captured references stay valid.
        QMetaObject::invokeMethod(
            &fake,
            [&] {
                QDBusConnection connection =
                    QDBusConnection::connectToBus(address, QStringLiteral("fake-nm"));
                // SubPath hands calls for all paths below the manager's to this one object, so no
                // profile or device needs registering by itself.
                up =
                    connection.registerService(kService) &&
                    connection.registerVirtualObject(kManagerPath, &fake, QDBusConnection::SubPath);
            },
            Qt::BlockingQueuedConnection);
    }
    ~Daemon() {
        // The order matters. The blocking call needs the thread's event loop still running, the
        // thread must have ended before its QThread is destroyed, and the bus is stopped by its
        // directory while that still exists.
        QMetaObject::invokeMethod(
            &fake, [] { QDBusConnection::disconnectFromBus(QStringLiteral("fake-nm")); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral(DV_NM_SCRIPT), "stop", dir.path()});
    }
};

// Built at first use and then shared, so both benchmarks run against one bus.
Daemon& TheDaemon() {
    static Daemon daemon;
    return daemon;
}

void SupervisionPass(benchmark::State& state) {
    Daemon& daemon = TheDaemon();
    if (!daemon.up) {
        state.SkipWithError("no private bus");
        return;
    }
    daemon.fake.profiles = 200;
    daemon.fake.actives = 10;
    NoKeyring keyring;
    NoDialogs dialogs;
    NetworkManagerRas ras(keyring, dialogs, {});
    // Taken after the service is built, so calls answered during its construction stay out of the
    // counter. Passes served from the cache alone add nothing to it; a higher figure is only
    // reported and does not fail the run.
    const long callsBefore = daemon.fake.calls;
    for (auto _ : state) {
        // As the connection pane does: room for one, then for all it reported.
        std::vector<RASCONNA> connections(1);
        connections[0].dwSize = sizeof(RASCONNA);
        DWORD size = sizeof(RASCONNA);
        DWORD count = 0;
        // With ten active connections the single slot is too small, so count comes back as 10 and
        // size as the bytes needed. The second call relies on that size.
        if (ras.RasEnumConnectionsA(connections.data(), &size, &count) == ERROR_BUFFER_TOO_SMALL) {
            connections.resize(count);
            connections[0].dwSize = sizeof(RASCONNA);
            ras.RasEnumConnectionsA(connections.data(), &size, &count);
        }
        for (DWORD i = 0; i < count; ++i) {
            RASCONNSTATUSA status{};
            status.dwSize = sizeof status;
            ras.RasGetConnectStatusA(connections[i].hrasconn, &status);
            RASPPPIPA ip{};
            ip.dwSize = sizeof ip;
            DWORD ipSize = sizeof ip;
            ras.RasGetProjectionInfoA(connections[i].hrasconn, RASP_PppIp, &ip, &ipSize);
            benchmark::DoNotOptimize(ip);
        }
        // A pass that saw fewer connections would do less work and look faster than it is.
        if (count != 10)
            state.SkipWithError("the active connections were not all seen");
    }
    state.counters["bus calls"] = double(daemon.fake.calls - callsBefore);
}
BENCHMARK(SupervisionPass);

void ListProfiles(benchmark::State& state) {
    Daemon& daemon = TheDaemon();
    if (!daemon.up) {
        state.SkipWithError("no private bus");
        return;
    }
    daemon.fake.profiles = int(state.range(0));
    daemon.fake.actives = 0;
    NoKeyring keyring;
    NoDialogs dialogs;
    for (auto _ : state) {
        // Created inside the timed loop, so each round pays for a new service that has to fetch
        // the profiles over the bus, not for a second look at a filled cache.
        NetworkManagerRas ras(keyring, dialogs, {});
        DWORD size = 0;
        DWORD count = 0;
        // Without a buffer this call only asks how many entries there are and how many bytes they
        // take; the next one fills the vector.
        ras.RasEnumEntriesA(nullptr, &size, &count);
        std::vector<RASENTRYNAMEA> entries(count);
        entries[0].dwSize = sizeof(RASENTRYNAMEA);
        ras.RasEnumEntriesA(entries.data(), &size, &count);
        if (count != DWORD(state.range(0)))
            state.SkipWithError("not every profile was listed");
    }
}
BENCHMARK(ListProfiles)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

// Written out in place of BENCHMARK_MAIN because the QCoreApplication has to exist before the
// benchmarks use D-Bus, processes and event loops.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
