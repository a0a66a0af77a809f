/*
 * Answers the RAS calls from a phonebook and a connection list kept in the registry, so a dial is
 * a timed walk through connection states and no traffic flows. RasDialA settles the outcome of the
 * attempt, creates the connection record and starts a thread that writes one state per step into
 * it; the status, projection and enumeration calls read that record back. The thread reports to
 * this object through queued calls, which bring the windows up to date. m_dials has no lock of its
 * own, and a dial is stopped before its record is removed, so that no late step works on a
 * released line.
 */
#include "platform/ras/SimulatedRas.h"

#include <QCoreApplication>
#include <QTimer>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

using Steps = std::vector<std::pair<RASCONNSTATE, DWORD>>;

// The states of every dial, in order; a failing dial ends at the state its error belongs to.
constexpr std::array kDialStates{RASCS_OpenPort,
                                 RASCS_PortOpened,
                                 RASCS_ConnectDevice,
                                 RASCS_DeviceConnected,
                                 RASCS_AllDevicesConnected,
                                 RASCS_Authenticate,
                                 RASCS_Authenticated,
                                 RASCS_Connected};

// Errors of the remote end's login show up at Authenticate, once the device has connected; other
// codes, such as a busy line, show up at ConnectDevice. The state returned has to be one of
// kDialStates, or StepsFor would find no place to stop and the failing dial would run on to
// Connected.
RASCONNSTATE FailingState(DWORD error) {
    switch (error) {
    case ERROR_REMOTE_DISCONNECTION:
    case ERROR_AUTHENTICATION_FAILURE:
        return RASCS_Authenticate;
    default:
        return RASCS_ConnectDevice;
    }
}

// Success gives all eight states with RAS_SUCCESS. ERROR_AUTHENTICATION_FAILURE gives six, the
// last being Authenticate with the error, and an error that belongs to ConnectDevice gives three.
Steps StepsFor(DWORD error) {
    Steps steps;
    for (RASCONNSTATE state : kDialStates) {
        if (error != RAS_SUCCESS && state == FailingState(error)) {
            steps.emplace_back(state, error);
            break;
        }
        steps.emplace_back(state, RAS_SUCCESS);
    }
    return steps;
}

} // namespace

// What the calling thread and the thread of one dial share. The map holds it through a unique_ptr,
// so its address stays the same for the reference that walk keeps.
struct SimulatedRas::Dial {
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex. Set by stopDial, or by walk itself when the connection record has gone.
    bool stopped = false;
    HRASCONN handle = 0;
    // Last, so it is joined before the rest goes.
    std::jthread thread;
};

// Registry and keyring are kept by reference and must outlive the service. The timer is only
// prepared here; ShowWindows starts it, so a process without windows does no polling.
SimulatedRas::SimulatedRas(IRegistry& registry, IKeyring& keyring, QObject* parent)
    : QObject(parent), m_phonebook(registry), m_connections(registry), m_keyring(keyring),
      m_windowTimer(new QTimer(this)) {
    // Elapsed times tick, and lines dropped or hung up elsewhere are noticed.
    m_windowTimer->setInterval(1000);
    connect(m_windowTimer, &QTimer::timeout, this, &SimulatedRas::SyncSystemWindows);
}

// Dials that have finished keep their place in m_dials until stopDial, so the loop meets connected
// and failed ones as well as those under way. stopDial erases the entry, which is why each round
// takes begin() afresh and the loop ends.
SimulatedRas::~SimulatedRas() {
    while (!m_dials.empty()) {
        const HRASCONN handle = m_dials.begin()->first;
        // Joins the thread first, so the state read next can't still move on to Connected.
        stopDial(handle);
        const auto record = m_connections.find(handle);
        if (record && record->state != RASCS_Connected)
            m_connections.remove(handle);
    }
}

// Replaces windows handed in earlier. The timer alone brings the first sync only after its first
// interval, one second later.
void SimulatedRas::ShowWindows(std::unique_ptr<IServiceWindows> windows) {
    m_windows = std::move(windows);
    m_windowTimer->start();
}

// The result of remove is ignored: a line that another process has already hung up counts as
// released.
void SimulatedRas::ReleaseLine(HRASCONN conn) {
    stopDial(conn);
    m_connections.remove(conn);
    // Not from inside the window that asked: the sync may delete it.
    QMetaObject::invokeMethod(this, &SimulatedRas::SyncSystemWindows, Qt::QueuedConnection);
}

DWORD SimulatedRas::RasEnumEntriesA(RASENTRYNAMEA* entries, DWORD* byteSize, DWORD* count) {
    return ListEntryNames(m_phonebook.entryNames(), entries, byteSize, count);
}

// The list is taken once, so the count checked for room and the number of records written agree
// even if another process dials or hangs up meanwhile. A non-zero answer from CheckEnumRoom ends
// the call before any element is touched.
DWORD SimulatedRas::RasEnumConnectionsA(RASCONNA* connections, DWORD* byteSize, DWORD* count) {
    SyncSystemWindows();
    const auto records = m_connections.list();
    if (const DWORD result = CheckEnumRoom(connections, byteSize, count, records.size()))
        return result;
    for (size_t i = 0; i < records.size(); ++i) {
        RASCONNA& out = connections[i];
        out.dwSize = sizeof(RASCONNA);
        out.hrasconn = records[i].handle;
        CopyText(out.szEntryName, sizeof out.szEntryName, records[i].entryName);
        CopyText(out.szDeviceType, sizeof out.szDeviceType,
                 records[i].entry.value(QStringLiteral("DeviceType")));
        CopyText(out.szDeviceName, sizeof out.szDeviceName,
                 records[i].entry.value(QStringLiteral("Device")));
    }
    return RAS_SUCCESS;
}

// The caller sets dwSize beforehand. The state is worked out for this moment, so a line past its
// DropAfter reads disconnected without anything having been written to the registry; the error is
// the one the dial stored.
DWORD SimulatedRas::RasGetConnectStatusA(HRASCONN conn, RASCONNSTATUSA* status) {
    if (!status || status->dwSize != sizeof(RASCONNSTATUSA))
        return ERROR_INVALID_SIZE;
    const auto record = m_connections.find(conn);
    if (!record)
        return ERROR_INVALID_HANDLE;
    status->rasconnstate = record->stateAt(WallClockNow());
    status->dwError = record->error;
    CopyText(status->szDeviceType, sizeof status->szDeviceType,
             record->entry.value(QStringLiteral("DeviceType")));
    CopyText(status->szDeviceName, sizeof status->szDeviceName,
             record->entry.value(QStringLiteral("Device")));
    return RAS_SUCCESS;
}

// The first switch picks the record size and the entry property that stands for the protocol: an
// entry with an empty Ipx, for instance, has no IPX. The checks run from the arguments through the
// handle and the buffer to the state of the line, so a caller can ask for the size while the dial
// is still under way.
DWORD SimulatedRas::RasGetProjectionInfoA(HRASCONN conn, RASPROJECTION projection, void* record,
                                          DWORD* size) {
    DWORD needed = 0;
    QString given;
    switch (projection) {
    case RASP_PppIp:
        needed = sizeof(RASPPPIPA);
        given = QStringLiteral("Ip");
        break;
    case RASP_PppIpx:
        needed = sizeof(RASPPPIPXA);
        given = QStringLiteral("Ipx");
        break;
    case RASP_PppNbf:
        needed = sizeof(RASPPPNBFA);
        given = QStringLiteral("NetBEUI");
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (!size)
        return ERROR_INVALID_PARAMETER;
    const auto connection = m_connections.find(conn);
    if (!connection)
        return ERROR_INVALID_HANDLE;
    // A null record or a short buffer gets the needed size back, so the caller can allocate and
    // ask again.
    if (!record || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    // Each of these records begins with its own size, which the caller fills in. It is read only
    // after the room check has shown that the buffer holds it.
    if (*static_cast<const DWORD*>(record) != needed)
        return ERROR_INVALID_SIZE;
    const RASCONNSTATE state = connection->stateAt(WallClockNow());
    if (state == RASCS_Disconnected)
        return ERROR_NO_CONNECTION;
    if (state != RASCS_Connected)
        return ERROR_PROJECTION_NOT_COMPLETE;
    const RasEntry& entry = connection->entry;
    if (entry.value(given).isEmpty())
        return ERROR_PROTOCOL_NOT_CONFIGURED;

    // Clears everything behind the size field, so fields not filled below read zero instead of
    // what the caller's buffer held.
    std::memset(static_cast<char*>(record) + sizeof(DWORD), 0, needed - sizeof(DWORD));
    switch (projection) {
    case RASP_PppIp: {
        auto* ip = static_cast<RASPPPIPA*>(record);
        CopyText(ip->szIpAddress, sizeof ip->szIpAddress, entry.value(QStringLiteral("Ip")));
        CopyText(ip->szServerIpAddress, sizeof ip->szServerIpAddress,
                 entry.value(QStringLiteral("ServerIp")));
        break;
    }
    case RASP_PppIpx: {
        auto* ipx = static_cast<RASPPPIPXA*>(record);
        CopyText(ipx->szIpxAddress, sizeof ipx->szIpxAddress, entry.value(QStringLiteral("Ipx")));
        break;
    }
    case RASP_PppNbf: {
        auto* nbf = static_cast<RASPPPNBFA*>(record);
        CopyText(nbf->szWorkstationName, sizeof nbf->szWorkstationName,
                 entry.value(QStringLiteral("NetBEUI")));
        // Empty text, or text that is no number, gives 0, because toUInt returns 0 when it fails.
        nbf->bLana = uint8_t(entry.value(QStringLiteral("Lana")).toUInt());
        break;
    }
    }
    return RAS_SUCCESS;
}

// The return value only says whether the dial got started; a busy line or a wrong password arrives
// later as the error of a state. The argument and entry checks come before takeAttempt, so a call
// they refuse uses up no outcome.
DWORD SimulatedRas::RasDialA(const RASDIALPARAMSA* params, RasDialFunc notifier, HRASCONN* conn) {
    if (!params || params->dwSize != sizeof(RASDIALPARAMSA))
        return ERROR_INVALID_SIZE;
    if (!conn)
        return ERROR_INVALID_PARAMETER;
    *conn = 0;
    const QString asked = FieldText(params->szEntryName, sizeof params->szEntryName);
    const auto entry = m_phonebook.entry(asked);
    if (asked.isEmpty() || !entry)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // The registry matches names ignoring case; the connection carries the stored spelling.
    QString name = asked;
    for (const QString& stored : m_phonebook.entryNames()) {
        if (stored.compare(asked, Qt::CaseInsensitive) == 0)
            name = stored;
    }

    // With the outcomes "busy connect" the first dial is attempt 0 and fails as busy, the second
    // is attempt 1 and connects. The password is compared only when the outcome is success, so a
    // planned failure keeps its own error, and a wrong password still uses up the attempt.
    DWORD error = entry->outcome(m_phonebook.takeAttempt(name, *entry));
    if (error == RAS_SUCCESS && entry->hasPassword() &&
        !entry->passwordMatches(FieldText(params->szPassword, sizeof params->szPassword)))
        error = ERROR_AUTHENTICATION_FAILURE;

    // The handle reaches the caller before the thread starts, so a notifier that is called early
    // already finds it in place.
    const auto handle = m_connections.create(name, *entry);
    if (!handle)
        return ERROR_PORT_NOT_AVAILABLE;
    *conn = *handle;

    auto dial = std::make_unique<Dial>();
    dial->handle = *handle;
    // The thread waits one step before each state, the first included: at 250 ms a step, the eight
    // states of a good dial take about two seconds. Moving the unique_ptr into the map afterwards
    // leaves the referenced Dial where it is. walk takes no stop token, so only the stopped flag
    // ends it early.
    dial->thread = std::jthread(&SimulatedRas::walk, this, std::ref(*dial), StepsFor(error),
                                entry->stepMs(), notifier);
    m_dials.emplace(*handle, std::move(dial));
    return RAS_SUCCESS;
}

// Runs on the dial's own thread. The mutex is held from the end of the wait until the notifier has
// returned, and that is what lets stopDial promise silence afterwards. The notifier must therefore
// not hang up this connection itself, nor wait for a thread that is doing so.
void SimulatedRas::walk(Dial& dial, Steps steps, int stepMs, RasDialFunc notifier) {
    for (const auto& [state, error] : steps) {
        std::unique_lock lock(dial.mutex);
        // Gives the mutex up while waiting, so stopDial can get in. True means stopped; false
        // means the time has passed and the step is due.
        if (dial.wake.wait_for(lock, std::chrono::milliseconds(stepMs),
                               [&] { return dial.stopped; }))
            return;
        // Hung up by another process: nothing more to tell.
        if (!m_connections.setState(dial.handle, state, error)) {
            dial.stopped = true;
            return;
        }
        if (notifier)
            notifier(WM_RASDIALEVENT, state, error);
        // Copied because the Dial may be gone when the queued call runs. Calls queued before a
        // hang-up are still delivered, so a listener of dialProgress can hear of a connection that
        // no longer exists.
        const HRASCONN handle = dial.handle;
        // Copies: clang before 16 cannot capture structured bindings.
        QMetaObject::invokeMethod(
            this,
            [this, handle, state = state, error = error] {
                if (state == RASCS_Connected)
                    SyncSystemWindows();
                emit dialProgress(handle, state, error);
            },
            Qt::QueuedConnection);
    }
}

// Does nothing for a handle dialled by another process or already stopped. Must not run on the
// dial's own thread, which it joins.
void SimulatedRas::stopDial(HRASCONN conn) {
    const auto found = m_dials.find(conn);
    if (found == m_dials.end())
        return;
    Dial& dial = *found->second;
    {
        // The lock ends with this block: the thread needs the mutex to leave its wait, and the
        // erase below destroys it.
        std::lock_guard lock(dial.mutex);
        dial.stopped = true;
    }
    dial.wake.notify_all();
    // Destroys the Dial, whose jthread joins, so this returns only once walk has ended.
    m_dials.erase(found);
}

// Also hangs up connections of other processes: stopDial finds nothing here, and removing the
// record makes the other process's walk stop at its next setState.
DWORD SimulatedRas::RasHangUpA(HRASCONN conn) {
    // Once stopped, the dial calls the notifier no more.
    stopDial(conn);
    if (!m_connections.remove(conn))
        return ERROR_INVALID_HANDLE;
    SyncSystemWindows();
    return RAS_SUCCESS;
}

DWORD SimulatedRas::DropLine(HRASCONN conn) {
    const auto record = m_connections.find(conn);
    if (!record)
        return ERROR_INVALID_HANDLE;
    if (record->state != RASCS_Connected)
        return ERROR_NO_CONNECTION;
    // Fails when the record was removed after the find above, for instance by another process.
    if (!m_connections.setDropped(conn))
        return ERROR_INVALID_HANDLE;
    SyncSystemWindows();
    return RAS_SUCCESS;
}

// Takes the entry name from params and fills in the other fields. Without a saved password
// szPassword is empty, so passwordSaved, which may be null, tells a missing password from an empty
// one.
DWORD SimulatedRas::RasGetEntryDialParamsA(RASDIALPARAMSA* params, int* passwordSaved) {
    if (!params || params->dwSize != sizeof(RASDIALPARAMSA))
        return ERROR_INVALID_SIZE;
    const QString name = FieldText(params->szEntryName, sizeof params->szEntryName);
    if (name.isEmpty() || !m_phonebook.entry(name))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const RasDialProfile profile = m_phonebook.profile(name);
    const std::optional<QString> password = m_keyring.readPassword(name);
    CopyText(params->szPhoneNumber, sizeof params->szPhoneNumber, QString());
    CopyText(params->szUserName, sizeof params->szUserName, profile.userName);
    CopyText(params->szDomain, sizeof params->szDomain, profile.domain);
    CopyText(params->szCallbackNumber, sizeof params->szCallbackNumber, profile.callbackNumber);
    CopyText(params->szPassword, sizeof params->szPassword, password.value_or(QString()));
    if (passwordSaved)
        *passwordSaved = password.has_value() ? 1 : 0;
    return RAS_SUCCESS;
}

// Belongs before RasGetEntryDialParamsA, which reads the password directly and has no way to
// answer later.
void SimulatedRas::PrepareEntryDialParams(const char* entryName, std::function<void()> ready) {
    m_keyring.prepareRead(QString::fromLocal8Bit(entryName), std::move(ready));
}

DWORD SimulatedRas::RasSetEntryDialParamsA(const RASDIALPARAMSA* params, int removePassword) {
    if (!params || params->dwSize != sizeof(RASDIALPARAMSA))
        return ERROR_INVALID_SIZE;
    const QString name = FieldText(params->szEntryName, sizeof params->szEntryName);
    if (name.isEmpty() || !m_phonebook.entry(name))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const RasDialProfile profile{
        FieldText(params->szUserName, sizeof params->szUserName),
        FieldText(params->szDomain, sizeof params->szDomain),
        FieldText(params->szCallbackNumber, sizeof params->szCallbackNumber)};
    // The password is touched only after the profile has been stored. If the password step then
    // fails, the call reports an error although the new profile stays. A non-zero removePassword
    // ignores szPassword.
    const bool saved =
        m_phonebook.setProfile(name, profile) &&
        (removePassword ? m_keyring.deletePassword(name)
                        : m_keyring.writePassword(
                              name, FieldText(params->szPassword, sizeof params->szPassword)));
    return saved ? RAS_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// The owner must have been passed as a QWidget pointer, since the cast from void* can't check it.
// Without windows there is no dialog to run and the answer is ERROR_CANCELLED too.
DWORD SimulatedRas::RasCreatePhonebookEntryA(void* owner) {
    return RunEntryDialog(static_cast<QWidget*>(owner), std::nullopt) ? RAS_SUCCESS
                                                                      : ERROR_CANCELLED;
}

DWORD SimulatedRas::RasEditPhonebookEntryA(void* owner, const char* entryName) {
    const QString name = entryName ? QString::fromUtf8(entryName) : QString();
    if (name.isEmpty() || !m_phonebook.entry(name))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    return RunEntryDialog(static_cast<QWidget*>(owner), name) ? RAS_SUCCESS : ERROR_CANCELLED;
}

DWORD SimulatedRas::RasGetErrorStringA(DWORD code, char* buffer, DWORD bufferSize) {
    if (!buffer || bufferSize == 0)
        return ERROR_INVALID_PARAMETER;
    const char* text = RasErrorText(code);
    if (!text)
        return ERROR_INVALID_PARAMETER;
    // A length equal to bufferSize is refused as well, because the terminating zero needs a byte:
    // a text of 20 characters takes a buffer of 21. This is what makes the strcpy below fit.
    if (std::strlen(text) >= bufferSize)
        return ERROR_BUFFER_TOO_SMALL;
    std::strcpy(buffer, text);
    return RAS_SUCCESS;
}

DWORD SimulatedRas::RasDeleteEntryA(void*, const char* entryName) {
    // The phonebook is a registry key: the entry's value goes, nothing is asked.
    const QString name = entryName ? QString::fromUtf8(entryName) : QString();
    if (name.isEmpty() || !m_phonebook.entry(name))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    return DeleteEntry(name) ? RAS_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// Without a name the dialog starts from a default entry and creates a new one.
std::optional<QString> SimulatedRas::RunEntryDialog(QWidget* owner,
                                                    const std::optional<QString>& name) {
    if (!m_windows)
        return std::nullopt;
    const RasEntry original = name ? m_phonebook.entry(*name).value_or(RasEntry()) : RasEntry();
    QStringList others = m_phonebook.entryNames();
    // The entry's own name is taken out, or the dialog would refuse to save it under the name it
    // already has.
    if (name)
        others.removeIf([&](const QString& other) { return other == *name; });
    const auto answer =
        m_windows->RunEntryDialog(owner, name.value_or(QString()), original, others);
    if (!answer)
        return std::nullopt;

    const auto& [saved, entry] = *answer;
    // A changed name moves the entry, and the saved password follows only if that worked. A new or
    // altered entry is written. An entry confirmed without changes is not, because writing it
    // would start its Outcomes again from the first word.
    if (name && saved != *name) {
        if (m_phonebook.renameEntry(*name, saved, entry))
            m_keyring.renamePassword(*name, saved);
    } else if (!name || entry.toText() != original.toText()) {
        m_phonebook.writeEntry(saved, entry);
    }
    m_windows->RefreshPhonebook();
    return saved;
}

// The password goes only after the entry has, so a failed deletion keeps it. The result counts the
// phonebook alone.
bool SimulatedRas::DeleteEntry(const QString& name) {
    // A password left behind would come back for a new entry of the same name.
    if (!m_phonebook.deleteEntry(name))
        return false;
    m_keyring.deletePassword(name);
    return true;
}

bool SimulatedRas::ShowPhonebookWindow() {
    if (!m_windows)
        return false;
    m_windows->ShowPhonebook();
    return true;
}

// Does nothing without windows. One list and one time serve the whole pass, so all windows judge
// the lines at the same moment.
void SimulatedRas::SyncSystemWindows() {
    if (m_windows)
        m_windows->Sync(m_connections.list(), WallClockNow());
}

} // namespace platform
