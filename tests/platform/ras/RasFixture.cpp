/*
 * Fills the phonebook of a simulated dial-up service, dials its entries and reads back states,
 * connection lists and registry content. The usual order is AddEntry, Dial and then
 * WaitForDialEnd, which turns the event loop until the dial has ended. Dial passes one static
 * notifier, so the events of all dials share a log that tests clear between runs. Broken setup
 * ends the program through qFatal and is not counted as a test failure.
 */
#include "RasFixture.h"

#include "platform/ras/RasStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace platform;

std::mutex NotifierLog::s_mutex;
std::vector<Notified> NotifierLog::s_events;

void NotifierLog::record(unsigned message, RASCONNSTATE state, DWORD error) {
    // Needs a living application object, whose thread counts as the GUI thread.
    const bool onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
    std::lock_guard lock(s_mutex);
    s_events.push_back({state, error, message, onGui});
}

// Returns a copy, so the caller can go through it unlocked while more events arrive.
std::vector<Notified> NotifierLog::events() {
    std::lock_guard lock(s_mutex);
    return s_events;
}

void NotifierLog::clear() {
    std::lock_guard lock(s_mutex);
    s_events.clear();
}

void AddEntry(SimulatedRas& ras, const QString& name, const QStringList& assignments) {
    RasEntry entry;
    for (const QString& assignment : assignments) {
        const auto problem = entry.assign(assignment);
        if (problem)
            qFatal("fixture entry refused: %s", qPrintable(*problem));
    }
    if (!ras.phonebook().writeEntry(name, entry))
        qFatal("fixture entry not written");
}

HRASCONN Dial(SimulatedRas& ras, const QString& name, const std::optional<QString>& password) {
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    CopyText(params.szEntryName, sizeof params.szEntryName, name);
    // The result is ignored, since the dial below decides whether the entry can be used.
    ras.RasGetEntryDialParamsA(&params, nullptr);
    // No value keeps the saved password, while an empty string replaces it.
    if (password)
        CopyText(params.szPassword, sizeof params.szPassword, *password);
    HRASCONN conn = 0;
    if (ras.RasDialA(&params, &NotifierLog::record, &conn) != RAS_SUCCESS)
        return 0;
    return conn;
}

std::optional<std::pair<RASCONNSTATE, DWORD>> WaitForDialEnd(SimulatedRas& ras, HRASCONN conn) {
    std::optional<std::pair<RASCONNSTATE, DWORD>> end;
    QEventLoop loop;
    // Call this before the event loop turns again after Dial, or the end may be missed. With the
    // loop as context, the connection dies with it, so the lambda never touches locals that are
    // gone.
    QObject::connect(&ras, &SimulatedRas::dialProgress, &loop,
                     [&](quint32 handle, quint32 state, quint32 error) {
                         // Intermediate states without an error are passed over, as is any other
                         // handle.
                         if (handle == conn && (state == RASCS_Connected || error != 0)) {
                             end.emplace(RASCONNSTATE(state), error);
                             loop.quit();
                         }
                     });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return end;
}

std::pair<DWORD, RASCONNSTATUSA> Status(SimulatedRas& ras, HRASCONN conn) {
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    const DWORD result = ras.RasGetConnectStatusA(conn, &status);
    return {result, status};
}

std::vector<RASCONNA> ListConnections(SimulatedRas& ras) {
    std::vector<RASCONNA> connections(1);
    connections[0].dwSize = sizeof(RASCONNA);
    DWORD size = sizeof(RASCONNA);
    DWORD count = 0;
    DWORD result = ras.RasEnumConnectionsA(connections.data(), &size, &count);
    if (result == ERROR_BUFFER_TOO_SMALL) {
        // The failed call has put the needed bytes in size and the number of records in count. The
        // new records are blank, so the first needs its dwSize again.
        connections.assign(count, RASCONNA{});
        connections[0].dwSize = sizeof(RASCONNA);
        result = ras.RasEnumConnectionsA(connections.data(), &size, &count);
    }
    if (result != RAS_SUCCESS)
        qFatal("listing connections failed with %u", result);
    // With no connections this drops the one blank record, leaving an empty list.
    connections.resize(count);
    return connections;
}

void AgeConnection(IRegistry& registry, HRASCONN conn, qint64 seconds) {
    // At clock time 1000, an age of 90 seconds stores 910.
    registry.writeValue(kConnectionsKey + u'\\' + QString::number(conn),
                        QStringLiteral("ConnectTime"),
                        RegValue::fromDword(uint32_t(WallClockNow() - seconds)));
}

QByteArray AllRegistryBytes(IRegistry& registry, const QString& key) {
    QByteArray bytes;
    for (const QString& name : registry.valueNames(key)) {
        bytes += name.toUtf8() + '=';
        if (const auto value = registry.readValue(key, name))
            bytes += value->data;
        bytes += '\n';
    }
    for (int index = 0;; ++index) {
        const auto subkey = registry.subkey(key, index);
        if (!subkey)
            break;
        // The root has an empty key, so its subkeys are named without a leading backslash.
        bytes += AllRegistryBytes(registry, key.isEmpty() ? *subkey : key + u'\\' + *subkey);
    }
    return bytes;
}
