#pragma once

#include "platform/ras/SimulatedRas.h"
#include "platform/raswindows/RasWindows.h"
#include "platform/registry/IRegistry.h"

#include <QStringList>
#include <mutex>
#include <optional>
#include <vector>

// What the service told a dial's notifier, in order.
struct Notified {
    platform::RASCONNSTATE state;
    platform::DWORD error;
    unsigned message;
    bool onGuiThread;
};

// The notifier is a plain function, so what it hears is kept here.
class NotifierLog {
public:
    static void record(unsigned message, platform::RASCONNSTATE state, platform::DWORD error);
    static std::vector<Notified> events();
    static void clear();

private:
    static std::mutex s_mutex;
    static std::vector<Notified> s_events;
};

// The entry with the given properties, written to the phonebook.
void AddEntry(platform::SimulatedRas& ras, const QString& name, const QStringList& assignments);

// Dials the entry with its saved dial parameters (or the given password) and NotifierLog.
platform::HRASCONN Dial(platform::SimulatedRas& ras, const QString& name,
                        const std::optional<QString>& password = std::nullopt);

// The last state of the dial once it connected or failed; nothing after five seconds.
std::optional<std::pair<platform::RASCONNSTATE, platform::DWORD>>
WaitForDialEnd(platform::SimulatedRas& ras, platform::HRASCONN conn);

// The status result and record of a connection.
std::pair<platform::DWORD, platform::RASCONNSTATUSA> Status(platform::SimulatedRas& ras,
                                                            platform::HRASCONN conn);

// The listed connections, asked for with room for one first as the program does.
std::vector<platform::RASCONNA> ListConnections(platform::SimulatedRas& ras);

// Moves a connection's connect time into the past, as if it had been up that long.
void AgeConnection(platform::IRegistry& registry, platform::HRASCONN conn, qint64 seconds);

// Every value of the hive, as raw bytes, for searching.
QByteArray AllRegistryBytes(platform::IRegistry& registry, const QString& key = QString());
