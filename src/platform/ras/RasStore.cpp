/*
 * Keeps phonebook entries, dial profiles, attempt counters and connections in the registry, where
 * several processes can work on them. RasPhonebook finds its data by entry name and groups changes
 * that belong together in one transaction. RasConnectionStore gives each dial a numbered subkey:
 * create fills it, setState and setDropped update it, read turns it into a record and remove ends
 * it. Each connection carries its own copy of the entry's text, so editing the phonebook does not
 * alter a dial under way. list remembers its result with the registry's change stamp, and list and
 * find reuse it while the stamp stays the same.
 */
#include "platform/ras/RasStore.h"

#include "platform/text/Utf8Cut.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

const QString kUserName = QStringLiteral("UserName");
const QString kDomain = QStringLiteral("Domain");
const QString kCallbackNumber = QStringLiteral("CallbackNumber");

const QString kNextHandle = QStringLiteral("NextHandle");
// The presence of this value is what read, setState and setDropped take as the sign of a live
// connection.
const QString kEntry = QStringLiteral("Entry");
const QString kProperties = QStringLiteral("Properties");
const QString kState = QStringLiteral("State");
const QString kError = QStringLiteral("Error");
const QString kConnectTime = QStringLiteral("ConnectTime");
const QString kDropped = QStringLiteral("Dropped");
const QString kOwner = QStringLiteral("Owner");

// An entry name may hold a backslash, which would otherwise open a subkey.
QString ProfilePath(const QString& name) {
    QString segment = name;
    // The percent sign must be replaced first, or the one in %5C would be escaped again. The name
    // a\b%c becomes a%5Cb%25c.
    segment.replace(u'%', QStringLiteral("%25")).replace(u'\\', QStringLiteral("%5C"));
    return kProfileKey + u'\\' + segment;
}

QString ConnectionPath(HRASCONN handle) {
    return kConnectionsKey + u'\\' + QString::number(handle);
}

QString ReadText(IRegistry& registry, const QString& path, const QString& name) {
    const auto value = registry.readValue(path, name);
    return value ? value->toString() : QString();
}

// A missing value and one that is no number both read as 0. For a state that means RASCS_OpenPort,
// for a connect time not connected yet.
uint32_t ReadDword(IRegistry& registry, const QString& path, const QString& name) {
    const auto value = registry.readValue(path, name);
    return value ? value->toDword().value_or(0) : 0;
}

// The counter remembers which text it counted for, so any change resets it, also one
// written by hand.
QString Fingerprint(const RasEntry& entry) {
    // The hash covers toText, which fills in defaults, so spelling out a default by hand does not
    // count as a change.
    return QString::fromLatin1(
        QCryptographicHash::hash(entry.toText().toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool ProcessIsGone(qint64 pid) {
    // Signal 0 only tests for the process. A failure other than ESRCH, such as EPERM for another
    // user's process, means it exists. Zero and negative numbers are sorted out first because kill
    // would take them for process groups.
    return pid <= 0 || (kill(pid_t(pid), 0) != 0 && errno == ESRCH);
}

} // namespace

void CopyText(char* field, size_t capacity, const QString& text) {
    if (capacity == 0)
        return;
    const QByteArray bytes = text.toUtf8();
    // One byte is held back for the terminating zero: a field of 16 gets a limit of 15 bytes. The
    // memset writes that zero and clears whatever the field held behind the text.
    const size_t length =
        Utf8CutLength(std::string_view(bytes.constData(), size_t(bytes.size())), capacity - 1);
    std::memcpy(field, bytes.constData(), length);
    std::memset(field + length, 0, capacity - length);
}

QString FieldText(const char* field, size_t capacity) {
    // strnlen stops at the capacity, so a field without a terminating zero is not read past its
    // end.
    return QString::fromUtf8(field, qsizetype(strnlen(field, capacity)));
}

DWORD ListEntryNames(const QStringList& names, RASENTRYNAMEA* entries, DWORD* byteSize,
                     DWORD* count) {
    // Three names need 3 * 264 = 792 bytes; with less, the caller gets 603 and the needed size and
    // count. Null entries pass only when there are no names, and then the loop does not run.
    if (const DWORD result = CheckEnumRoom(entries, byteSize, count, size_t(names.size())))
        return result;
    for (qsizetype i = 0; i < names.size(); ++i) {
        entries[i].dwSize = sizeof(RASENTRYNAMEA);
        CopyText(entries[i].szEntryName, sizeof entries[i].szEntryName, names[i]);
    }
    return RAS_SUCCESS;
}

qint64 WallClockNow() {
    return QDateTime::currentSecsSinceEpoch();
}

QStringList RasPhonebook::entryNames() {
    return m_registry.valueNames(kPhonebookKey);
}

std::optional<RasEntry> RasPhonebook::entry(const QString& name) {
    const auto value = m_registry.readValue(kPhonebookKey, name);
    // A value of another type counts as no entry, although entryNames still lists its name.
    if (!value || value->type != REG_SZ)
        return std::nullopt;
    return RasEntry::fromText(value->toString());
}

bool RasPhonebook::writeEntry(const QString& name, const RasEntry& entry) {
    return m_registry.runInTransaction([&] {
        // Saving restarts the outcomes even when the text is unchanged, which the fingerprint
        // alone would not notice. The result is ignored, so an entry that was never dialled is no
        // obstacle.
        m_registry.deleteValue(kAttemptsKey, name);
        return m_registry.writeValue(kPhonebookKey, name, RegValue::fromString(entry.toText()));
    });
}

bool RasPhonebook::removeCredentials(const QString& name) {
    m_registry.deleteValue(kAttemptsKey, name);
    // Having no profile key counts as success, since a profile exists only once setProfile has
    // written one.
    return !m_registry.keyExists(ProfilePath(name)) || m_registry.deleteKey(ProfilePath(name));
}

bool RasPhonebook::deleteEntry(const QString& name) {
    return m_registry.runInTransaction(
        [&] { return m_registry.deleteValue(kPhonebookKey, name) && removeCredentials(name); });
}

bool RasPhonebook::renameEntry(const QString& from, const QString& to, const RasEntry& entry) {
    return m_registry.runInTransaction([&] {
        // Both must be read before removeCredentials deletes the old profile key.
        const RasDialProfile moved = profile(from);
        const bool hadProfile = m_registry.keyExists(ProfilePath(from));
        // The old name goes before the new one is written, so renaming an entry to its own name
        // does not delete the result. writeEntry opens a transaction inside this one, so
        // runInTransaction has to allow nesting.
        if (!m_registry.deleteValue(kPhonebookKey, from) || !removeCredentials(from) ||
            !writeEntry(to, entry))
            return false;
        // Without this test, an entry that had no profile would gain one of empty texts.
        return !hadProfile || setProfile(to, moved);
    });
}

RasDialProfile RasPhonebook::profile(const QString& name) {
    const QString path = ProfilePath(name);
    return {ReadText(m_registry, path, kUserName), ReadText(m_registry, path, kDomain),
            ReadText(m_registry, path, kCallbackNumber)};
}

bool RasPhonebook::setProfile(const QString& name, const RasDialProfile& profile) {
    const QString path = ProfilePath(name);
    return m_registry.runInTransaction([&] {
        return m_registry.writeValue(path, kUserName, RegValue::fromString(profile.userName)) &&
               m_registry.writeValue(path, kDomain, RegValue::fromString(profile.domain)) &&
               m_registry.writeValue(path, kCallbackNumber,
                                     RegValue::fromString(profile.callbackNumber));
    });
}

int RasPhonebook::takeAttempt(const QString& name, const RasEntry& entry) {
    const QString fingerprint = Fingerprint(entry);
    int attempt = 0;
    m_registry.runInTransaction([&] {
        const QStringList stored = ReadText(m_registry, kAttemptsKey, name).split(u' ');
        // The stored text is the next attempt, a blank and the fingerprint. The first dial finds
        // nothing, gets 0 and stores 1; the second gets 1 and stores 2. A different fingerprint
        // starts again at 0, and with it at the first word of Outcomes.
        attempt = stored.size() == 2 && stored[1] == fingerprint ? stored[0].toInt() : 0;
        return m_registry.writeValue(
            kAttemptsKey, name,
            RegValue::fromString(QString::number(attempt + 1) + u' ' + fingerprint));
    });
    return attempt;
}

RASCONNSTATE RasConnectionRecord::stateAt(qint64 now) const {
    if (state != RASCS_Connected)
        return state;
    const int dropAfter = entry.dropAfterSeconds();
    // The disconnected state is worked out here while the stored state stays RASCS_Connected.
    // Connected at 1000 with DropAfter 30, the line counts as dropped from 1030 on; a DropAfter of
    // 0 sets no time limit.
    if (dropped || (dropAfter > 0 && connectTime > 0 && now >= connectTime + dropAfter))
        return RASCS_Disconnected;
    return RASCS_Connected;
}

std::optional<HRASCONN> RasConnectionStore::create(const QString& entryName,
                                                   const RasEntry& entry) {
    HRASCONN handle = 0;
    const bool made = m_registry.runInTransaction([&] {
        handle = ReadDword(m_registry, kConnectionsKey, kNextHandle);
        // Handle 0 means none and handles in use are passed over. The first dial finds no counter,
        // takes 1 and stores 2. After 4294967295 the stored counter wraps to 0, and the search
        // goes on from 1.
        while (handle == 0 || m_registry.keyExists(ConnectionPath(handle)))
            ++handle;
        const QString path = ConnectionPath(handle);
        // The owner is the dialling process; read uses it to recognise a dial that nobody will
        // finish. State, error, time and drop mark start at zero.
        return m_registry.writeValue(kConnectionsKey, kNextHandle,
                                     RegValue::fromDword(handle + 1)) &&
               m_registry.writeValue(path, kEntry, RegValue::fromString(entryName)) &&
               m_registry.writeValue(path, kProperties, RegValue::fromString(entry.toText())) &&
               m_registry.writeValue(path, kState, RegValue::fromDword(RASCS_OpenPort)) &&
               m_registry.writeValue(path, kError, RegValue::fromDword(0)) &&
               m_registry.writeValue(path, kConnectTime, RegValue::fromDword(0)) &&
               m_registry.writeValue(path, kDropped, RegValue::fromDword(0)) &&
               m_registry.writeValue(path, kOwner, RegValue::fromDword(uint32_t(getpid())));
    });
    if (!made)
        return std::nullopt;
    return handle;
}

std::optional<RasConnectionRecord> RasConnectionStore::read(const QString& keyName) {
    bool numeric = false;
    const HRASCONN handle = keyName.toUInt(&numeric);
    const QString path = kConnectionsKey + u'\\' + keyName;
    const auto entryName = m_registry.readValue(path, kEntry);
    // A key without its entry is one being hung up this moment.
    if (!numeric || handle == 0 || !entryName)
        return std::nullopt;
    RasConnectionRecord record;
    record.handle = handle;
    record.entryName = entryName->toString();
    record.entry = RasEntry::fromText(ReadText(m_registry, path, kProperties));
    record.state = RASCONNSTATE(ReadDword(m_registry, path, kState));
    record.error = ReadDword(m_registry, path, kError);
    record.connectTime = ReadDword(m_registry, path, kConnectTime);
    record.dropped = ReadDword(m_registry, path, kDropped) != 0;
    record.ownerPid = ReadDword(m_registry, path, kOwner);
    // A dial whose process ended half way will never go on.
    if (record.state != RASCS_Connected && ProcessIsGone(record.ownerPid)) {
        // Reading thus has a side effect: it deletes the key of an abandoned dial. A connected
        // record is kept even when its process has ended.
        remove(handle);
        return std::nullopt;
    }
    return record;
}

std::optional<std::vector<RasConnectionRecord>> RasConnectionStore::unchangedList() {
    const std::optional<uint64_t> stamp = m_registry.changeStamp();
    const std::lock_guard lock(m_listedMutex);
    // Without a stamp a change cannot be noticed, so the remembered list is not used.
    if (!stamp || stamp != m_listedAt)
        return std::nullopt;
    // A half-made dial is dropped once its process is gone, which the hive does not show.
    const bool dialling = std::any_of(m_listed.begin(), m_listed.end(), [](const auto& record) {
        return record.state != RASCS_Connected;
    });
    // Hands out a copy made under the lock, so callers hold nothing that a later list call could
    // change.
    return dialling ? std::nullopt : std::make_optional(m_listed);
}

std::vector<RasConnectionRecord> RasConnectionStore::list() {
    if (auto unchanged = unchangedList())
        return std::move(*unchanged);
    // Taken before reading: a change made meanwhile is read again next time.
    const std::optional<uint64_t> stamp = m_registry.changeStamp();
    std::vector<RasConnectionRecord> records;
    QStringList keys;
    // All key names are collected before the first read, because read may delete a key and so
    // shift the indexes of those after it.
    for (int index = 0;; ++index) {
        const auto key = m_registry.subkey(kConnectionsKey, index);
        if (!key)
            break;
        keys << *key;
    }
    for (const QString& key : keys) {
        if (auto record = read(key))
            records.push_back(std::move(*record));
    }
    // The lock is taken only after the registry has been read. List and stamp must change
    // together, or unchangedList could match a stamp with the wrong records.
    const std::lock_guard lock(m_listedMutex);
    m_listed = records;
    m_listedAt = stamp;
    return records;
}

std::optional<RasConnectionRecord> RasConnectionStore::find(HRASCONN handle) {
    if (handle == 0)
        return std::nullopt;
    if (const auto unchanged = unchangedList()) {
        const auto it =
            std::find_if(unchanged->begin(), unchanged->end(),
                         [handle](const auto& record) { return record.handle == handle; });
        // An unchanged list also settles that a handle does not exist, without reading the
        // registry key. Otherwise just the one key is read, and the remembered list stays as it
        // was.
        return it == unchanged->end() ? std::nullopt : std::make_optional(*it);
    }
    return read(QString::number(handle));
}

bool RasConnectionStore::setState(HRASCONN handle, RASCONNSTATE state, DWORD error) {
    const QString path = ConnectionPath(handle);
    return m_registry.runInTransaction([&] {
        // Writing to a key that was just hung up would create it again with only some of its
        // values, so the entry is checked inside the same transaction.
        if (!m_registry.readValue(path, kEntry))
            return false;
        // This is the moment stateAt counts DropAfter from; other states leave the time alone.
        if (state == RASCS_Connected &&
            !m_registry.writeValue(path, kConnectTime, RegValue::fromDword(WallClockNow())))
            return false;
        return m_registry.writeValue(path, kState, RegValue::fromDword(state)) &&
               m_registry.writeValue(path, kError, RegValue::fromDword(error));
    });
}

bool RasConnectionStore::setDropped(HRASCONN handle) {
    const QString path = ConnectionPath(handle);
    return m_registry.runInTransaction([&] {
        // Sets only the mark. The key remains, reported as disconnected once its state is
        // RASCS_Connected, until remove is called.
        return m_registry.readValue(path, kEntry) &&
               m_registry.writeValue(path, kDropped, RegValue::fromDword(1));
    });
}

bool RasConnectionStore::remove(HRASCONN handle) {
    const QString path = ConnectionPath(handle);
    // A handle that is already gone gives false, so of two hang-ups in a row the second can tell
    // it did nothing.
    return m_registry.keyExists(path) && m_registry.deleteKey(path);
}

QString ElapsedText(qint64 seconds) {
    // A clock set back could make the span negative; it then shows as 0:00:00. Hours are neither
    // padded nor wrapped into days: 3725 gives 1:02:05 and 360000 gives 100:00:00.
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace platform
