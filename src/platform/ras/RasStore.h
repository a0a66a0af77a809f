#pragma once

#include "platform/ras/RasEntry.h"
#include "platform/registry/IRegistry.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// Where the simulated service keeps its state in the per-user hive.
inline const QString kPhonebookKey = QStringLiteral("RemoteAccess\\Addresses");
inline const QString kProfileKey = QStringLiteral("RemoteAccess\\Profile");
inline const QString kAttemptsKey = QStringLiteral("RemoteAccess\\Attempts");
inline const QString kConnectionsKey = QStringLiteral("RemoteAccess\\Connections");

// Seconds since 1970. Connections are shared between processes, so their times are absolute.
qint64 WallClockNow();

// "h:mm:ss" of a number of seconds.
QString ElapsedText(qint64 seconds);

// Puts text into a fixed record field as UTF-8 with its terminating zero, cut to the
// field without splitting a character.
void CopyText(char* field, size_t capacity, const QString& text);
// The text of a record field, which need not hold a terminating zero.
QString FieldText(const char* field, size_t capacity);
// RasEnumEntriesA's answer for a phonebook of these names.
DWORD ListEntryNames(const QStringList& names, RASENTRYNAMEA* entries, DWORD* byteSize,
                     DWORD* count);

// User name, domain and callback number of an entry; its password is in the keyring.
struct RasDialProfile {
    QString userName;
    QString domain;
    QString callbackNumber;
};

// The phonebook: one REG_SZ value per entry, named by the entry.
class RasPhonebook {
public:
    explicit RasPhonebook(IRegistry& registry) : m_registry(registry) {}

    QStringList entryNames();
    std::optional<RasEntry> entry(const QString& name);
    // Creates or changes the entry; its Outcomes start again from the first word.
    bool writeEntry(const QString& name, const RasEntry& entry);
    // Removes the entry with its dial parameters.
    bool deleteEntry(const QString& name);
    // Moves the entry and its dial parameters to a new name.
    bool renameEntry(const QString& from, const QString& to, const RasEntry& entry);

    RasDialProfile profile(const QString& name);
    bool setProfile(const QString& name, const RasDialProfile& profile);

    // Which attempt this is since the entry was created or last changed (0 first).
    int takeAttempt(const QString& name, const RasEntry& entry);

private:
    bool removeCredentials(const QString& name);

    IRegistry& m_registry;
};

// A live connection as every process sees it.
struct RasConnectionRecord {
    HRASCONN handle = 0;
    QString entryName;
    RasEntry entry; // as it was when dialled
    RASCONNSTATE state = RASCS_OpenPort;
    DWORD error = 0;
    qint64 connectTime = 0; // 0 until connected
    bool dropped = false;
    qint64 ownerPid = 0;

    // What the line reads at time now: a dropped line, or one past DropAfter, is
    // disconnected while it stays listed.
    RASCONNSTATE stateAt(qint64 now) const;
    bool isUpAt(qint64 now) const { return stateAt(now) == RASCS_Connected; }
};

// The live connections, one key per handle; handles are never reused.
class RasConnectionStore {
public:
    explicit RasConnectionStore(IRegistry& registry) : m_registry(registry) {}

    // A new connection in its first state, or nothing when the registry refused it.
    std::optional<HRASCONN> create(const QString& entryName, const RasEntry& entry);
    // Connections in order of creation. Half-made dials of processes that ended are
    // removed on the way.
    std::vector<RasConnectionRecord> list();
    std::optional<RasConnectionRecord> find(HRASCONN handle);
    // Writes the dial's progress; false when the connection was hung up meanwhile.
    bool setState(HRASCONN handle, RASCONNSTATE state, DWORD error);
    bool setDropped(HRASCONN handle);
    bool remove(HRASCONN handle);

private:
    std::optional<RasConnectionRecord> read(const QString& keyName);
    // The last list while nothing in the hive changed since it was read, else nothing.
    std::optional<std::vector<RasConnectionRecord>> unchangedList();

    IRegistry& m_registry;
    // Every refresh asks for the lines several times; while the hive is unchanged, the
    // answer is the same.
    std::mutex m_listedMutex;
    std::vector<RasConnectionRecord> m_listed;
    std::optional<uint64_t> m_listedAt;
};

} // namespace platform
