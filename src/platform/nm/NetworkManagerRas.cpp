/*
 * Answers RAS-style calls from NetworkManager's connections. An nm::Client on its own thread
 * shares m_cache with this object, and its mutex guards the profiles, lines and dial secrets.
 * Lists and status come straight from the cache, while dialing and hanging up change it first and
 * then queue the work to the client. Calls that need the client's answer block through
 * onServiceThread, so they are made with the mutex free. Saved passwords go through the keyring
 * under the profile's uuid. With a GUI, SyncSystemWindows matches the status windows and redial
 * dialogs to the cached lines.
 */
#include "platform/nm/NetworkManagerRas.h"

#include "platform/keyring/IKeyring.h"
#include "platform/nm/NmClient.h"
#include "platform/ras/RasStore.h"
#include "platform/raswindows/RasWindows.h"
#include "platform/system/ISystem.h"
#include "platform/system/SessionBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace platform {

namespace {

const QString kEditorPackage = QStringLiteral("network-manager-gnome");

// The order decides: pppoe is matched by its own type name and gets the PPP text whatever
// DeviceTypeText calls it. A type that is neither modem, pppoe nor vpn is shown by its
// NetworkManager name after the prefix.
QString FramingText(const QString& connectionType) {
    if (nm::DeviceTypeText(connectionType) == QLatin1String("modem") ||
        connectionType == QLatin1String("pppoe"))
        return QStringLiteral("PPP: Internet");
    if (nm::DeviceTypeText(connectionType) == QLatin1String("vpn"))
        return QStringLiteral("VPN");
    return QStringLiteral("NetworkManager: ") + connectionType;
}

// What the status window shows of a line.
RasConnectionRecord StatusRecord(const nm::Line& line) {
    // The line belongs to the cache, so the caller holds its mutex. The record is filled by value
    // and can be used after the lock is gone.
    RasConnectionRecord record;
    record.handle = line.handle;
    record.entryName = line.entryName;
    record.state = line.state;
    record.connectTime = line.connectTime;
    // NetworkManager gives no line speed; the window says so rather than make one up.
    record.entry.set(QStringLiteral("Speed"), QStringLiteral("unknown"));
    record.entry.set(QStringLiteral("Framing"), FramingText(line.profile.type));
    return record;
}

} // namespace

// Runs work on the client's thread and holds the caller until it is done, so work may capture the
// caller's locals by reference. Calling it from the client's own thread would deadlock, and so
// would holding m_cache.mutex while work needs it.
template <class Work> auto NetworkManagerRas::onServiceThread(Work work) {
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(m_client, work, Qt::BlockingQueuedConnection);
    } else {
        // A blocking queued call of a lambda is used without a return value here: the result is
        // written through the reference before the caller wakes. The type must therefore be
        // default constructible.
        Result result{};
        QMetaObject::invokeMethod(
            m_client, [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

NetworkManagerRas::NetworkManagerRas(IKeyring& keyring, IDialogs& dialogs, const Options& options,
                                     QObject* parent)
    : QObject(parent), m_keyring(keyring), m_dialogs(dialogs), m_options(options),
      m_client(new nm::Client(m_cache, options.showAllConnections, options.callTimeoutMs)),
      m_windowTimer(new QTimer(this)) {
    m_thread.setObjectName(QStringLiteral("NetworkManager"));
    // Only an object without a parent can change threads, so the client is made without one and is
    // deleted through the thread's finished signal instead.
    m_client->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_client, &QObject::deleteLater);
    // These signals are emitted on the client's thread and relayed on this object's thread,
    // through its event loop. They are connected before the thread starts, so what start() emits
    // is queued and arrives after the constructor.
    connect(m_client, &nm::Client::trace, this, &NetworkManagerRas::trace);
    connect(m_client, &nm::Client::changed, this, &NetworkManagerRas::changed);
    connect(m_client, &nm::Client::dialProgress, this, &NetworkManagerRas::dialProgress);
    m_thread.start();
    // The phonebook must be there for the first look at it; each call has its time limit.
    onServiceThread([this] { m_client->start(); });

    // Once a second is enough to advance the elapsed time in the status windows; changes of the
    // lines come sooner through the changed signal.
    m_windowTimer->setInterval(1000);
    connect(m_windowTimer, &QTimer::timeout, this, &NetworkManagerRas::SyncSystemWindows);
    if (hasGui()) {
        // Queued, because the sync takes the cache mutex and opens and destroys windows, which
        // must not happen inside whatever emitted changed.
        connect(this, &NetworkManagerRas::changed, this, &NetworkManagerRas::SyncSystemWindows,
                Qt::QueuedConnection);
        m_windowTimer->start();
    }
}

NetworkManagerRas::~NetworkManagerRas() {
    // The thread must have ended before the members go: until then the client may use m_cache,
    // which it holds by reference. The dial secrets still in the cache are overwritten after that,
    // when nothing can add another.
    m_thread.quit();
    m_thread.wait();
    std::lock_guard lock(m_cache.mutex);
    for (auto& [uuid, password] : m_cache.dialSecrets)
        password.fill(QLatin1Char('\0'));
}

// Asks the bus daemon whether NetworkManager's name has an owner, which does not start the
// service. A missing bus, an error reply or a timeout all leave the answer false.
bool NetworkManagerRas::IsOnSystemBus(int timeoutMs) {
    // A connection under its own name, so that dropping it below does not touch the shared system
    // bus connection the rest of the process may use.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus,
                                                        QStringLiteral("dialvane-nm-probe"));
    bool present = false;
    if (bus.isConnected()) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask.setArguments({nm::kService});
        const QDBusMessage reply = bus.call(ask, QDBus::Block, timeoutMs);
        present = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                  reply.arguments().constFirst().toBool();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("dialvane-nm-probe"));
    return present;
}

// The cast gives null for a plain QCoreApplication, under which no widget may be created.
bool NetworkManagerRas::hasGui() const {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Returns a copy, because the pointer into the cache holds only while the mutex is held: the
// client may replace the profiles as soon as it is free.
std::optional<nm::Profile> NetworkManagerRas::profileNamed(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    std::lock_guard lock(m_cache.mutex);
    const nm::Profile* profile = m_cache.profileNamed(name);
    return profile ? std::optional(*profile) : std::nullopt;
}

std::optional<nm::Profile> NetworkManagerRas::profileOf(const RASDIALPARAMSA& params) {
    return profileNamed(FieldText(params.szEntryName, sizeof params.szEntryName));
}

DWORD NetworkManagerRas::RasEnumEntriesA(RASENTRYNAMEA* entries, DWORD* byteSize, DWORD* count) {
    std::lock_guard lock(m_cache.mutex);
    return ListEntryNames(m_cache.entryNames, entries, byteSize, count);
}

DWORD NetworkManagerRas::RasEnumConnectionsA(RASCONNA* connections, DWORD* byteSize, DWORD* count) {
    std::lock_guard lock(m_cache.mutex);
    // A nonzero result ends the call before anything is filled in. The lock stays held from this
    // check to the end of the loop, so the number of lines cannot outgrow the room just checked.
    if (const DWORD result = CheckEnumRoom(connections, byteSize, count, m_cache.lines.size()))
        return result;
    size_t i = 0;
    for (const auto& [handle, line] : m_cache.lines) {
        RASCONNA& out = connections[i++];
        out.dwSize = sizeof(RASCONNA);
        out.hrasconn = handle;
        CopyText(out.szEntryName, sizeof out.szEntryName, line.entryName);
        CopyText(out.szDeviceType, sizeof out.szDeviceType, line.deviceType);
        CopyText(out.szDeviceName, sizeof out.szDeviceName, line.deviceName);
    }
    return RAS_SUCCESS;
}

DWORD NetworkManagerRas::RasGetConnectStatusA(HRASCONN conn, RASCONNSTATUSA* status) {
    // The caller sets dwSize before the call; a null record or another size is refused before any
    // field is written.
    if (!status || status->dwSize != sizeof(RASCONNSTATUSA))
        return ERROR_INVALID_SIZE;
    std::lock_guard lock(m_cache.mutex);
    const auto found = m_cache.lines.find(conn);
    if (found == m_cache.lines.end())
        return ERROR_INVALID_HANDLE;
    status->rasconnstate = found->second.state;
    status->dwError = found->second.error;
    CopyText(status->szDeviceType, sizeof status->szDeviceType, found->second.deviceType);
    CopyText(status->szDeviceName, sizeof status->szDeviceName, found->second.deviceName);
    return RAS_SUCCESS;
}

// The checks run from the arguments to the line and then to its state, so a size query also needs
// a live handle. A caller may pass a null record with *size 0: it gets the needed size and
// ERROR_BUFFER_TOO_SMALL, and calls again with a record that large.
DWORD NetworkManagerRas::RasGetProjectionInfoA(HRASCONN conn, RASPROJECTION projection,
                                               void* record, DWORD* size) {
    const DWORD needed = ProjectionRecordSize(projection);
    if (!needed)
        return ERROR_INVALID_PARAMETER;
    if (!size)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(m_cache.mutex);
    const auto found = m_cache.lines.find(conn);
    if (found == m_cache.lines.end())
        return ERROR_INVALID_HANDLE;
    if (!record || *size < needed) {
        *size = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    // The record's first DWORD is its dwSize, read only now that the buffer is known to be large
    // enough to hold it.
    if (*static_cast<const DWORD*>(record) != needed)
        return ERROR_INVALID_SIZE;
    const nm::Line& line = found->second;
    // Tested before the next check, which would otherwise report a dropped line as one still being
    // set up.
    if (line.state == RASCS_Disconnected)
        return ERROR_NO_CONNECTION;
    if (line.state != RASCS_Connected)
        return ERROR_PROJECTION_NOT_COMPLETE;
    // NetworkManager carries IP only.
    if (projection != RASP_PppIp || !line.ipConfigured)
        return ERROR_PROTOCOL_NOT_CONFIGURED;
    auto* ip = static_cast<RASPPPIPA*>(record);
    // Clears everything after dwSize, which the caller set and which stays as it is.
    std::memset(reinterpret_cast<char*>(ip) + sizeof(DWORD), 0, needed - sizeof(DWORD));
    CopyText(ip->szIpAddress, sizeof ip->szIpAddress, line.ip);
    CopyText(ip->szServerIpAddress, sizeof ip->szServerIpAddress, line.serverIp);
    return RAS_SUCCESS;
}

// Returns as soon as the line is in the cache and the activation is queued. RAS_SUCCESS means the
// dial has begun; how it goes is learned later, from the line's state.
DWORD NetworkManagerRas::RasDialA(const RASDIALPARAMSA* params, RasDialFunc notifier,
                                  HRASCONN* conn) {
    if (!params || params->dwSize != sizeof(RASDIALPARAMSA))
        return ERROR_INVALID_SIZE;
    if (!conn)
        return ERROR_INVALID_PARAMETER;
    *conn = 0;
    const QString asked = FieldText(params->szEntryName, sizeof params->szEntryName);
    HRASCONN handle = 0;
    {
        std::lock_guard lock(m_cache.mutex);
        const nm::Profile* profile = asked.isEmpty() ? nullptr : m_cache.profileNamed(asked);
        if (!profile)
            return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        nm::Line line;
        // The handle is taken and the counter moved under one lock, so two dials never share a
        // number: with nextHandle at 7 this line gets 7 and the next one 8.
        line.handle = handle = m_cache.nextHandle++;
        line.profile = *profile;
        // entryNames runs parallel to profiles, so the profile's position picks its name: the
        // profile at index 2 is listed as entryNames[2]. The lock keeps both from changing in
        // between.
        line.entryName = m_cache.entryNames[qsizetype(profile - m_cache.profiles.data())];
        line.deviceType = nm::DeviceTypeText(profile->type);
        line.notifier = notifier;
        line.dialing = true;
        m_cache.lines.emplace(handle, std::move(line));
        const QString password = FieldText(params->szPassword, sizeof params->szPassword);
        // Kept by profile uuid, not by handle, until a hang-up erases it or the destructor
        // overwrites it. An empty password stores nothing.
        if (!password.isEmpty())
            m_cache.dialSecrets[profile->uuid] = password;
    }
    *conn = handle;
    // Posted after the lock is released and after the line was added, so activate finds the handle
    // in the cache. Not waiting keeps the caller's window alive while the connection comes up.
    QMetaObject::invokeMethod(
        m_client, [this, handle] { m_client->activate(handle); }, Qt::QueuedConnection);
    return RAS_SUCCESS;
}

DWORD NetworkManagerRas::RasHangUpA(HRASCONN conn) {
    {
        std::lock_guard lock(m_cache.mutex);
        const auto found = m_cache.lines.find(conn);
        if (found == m_cache.lines.end())
            return ERROR_INVALID_HANDLE;
        nm::Line& line = found->second;
        // Erased before the two cases part, so the password goes whether the line is released here
        // or taken down by the client.
        m_cache.dialSecrets.erase(line.profile.uuid);
        // Nothing is up at NetworkManager's end: the line is released at once.
        if (line.state == RASCS_Disconnected || !m_cache.serviceUp) {
            // The reference named line is dead after this, hence the immediate return.
            m_cache.lines.erase(found);
            return RAS_SUCCESS;
        }
        // The line stays in the cache while the client takes it down, but SyncSystemWindows no
        // longer counts it as up and closes its status window on the next pass.
        line.hungUp = true;
        line.dialing = false;
    }
    QMetaObject::invokeMethod(
        m_client, [this, conn] { m_client->deactivate(conn); }, Qt::QueuedConnection);
    return RAS_SUCCESS;
}

DWORD NetworkManagerRas::RasGetEntryDialParamsA(RASDIALPARAMSA* params, int* passwordSaved) {
    if (!params || params->dwSize != sizeof(RASDIALPARAMSA))
        return ERROR_INVALID_SIZE;
    const auto profile = profileOf(*params);
    if (!profile)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // Does not wait for a keyring that reads in the background: such a keyring answers with what
    // PrepareEntryDialParams had it fetch, or with what it holds in memory.
    const std::optional<QString> password = m_keyring.readPassword(profile->uuid);
    CopyText(params->szPhoneNumber, sizeof params->szPhoneNumber, QString());
    CopyText(params->szUserName, sizeof params->szUserName, profile->userName);
    CopyText(params->szDomain, sizeof params->szDomain, QString());
    CopyText(params->szCallbackNumber, sizeof params->szCallbackNumber, QString());
    CopyText(params->szPassword, sizeof params->szPassword, password.value_or(QString()));
    // Tells a saved empty password from none: both leave szPassword empty, but the first gives 1
    // and the second 0.
    if (passwordSaved)
        *passwordSaved = password.has_value() ? 1 : 0;
    return RAS_SUCCESS;
}

void NetworkManagerRas::PrepareEntryDialParams(const char* entryName, std::function<void()> ready) {
    const auto profile = profileNamed(QString::fromLocal8Bit(entryName));
    if (!profile) {
        // An unknown entry has nothing to fetch, yet the caller is waiting for ready, so it is
        // called here at once.
        ready();
        return;
    }
    m_keyring.prepareRead(profile->uuid, std::move(ready));
}

// The password is changed first and the user name after it. If NetworkManager refuses the name,
// the call fails although the password change stands.
DWORD NetworkManagerRas::RasSetEntryDialParamsA(const RASDIALPARAMSA* params, int removePassword) {
    if (!params || params->dwSize != sizeof(RASDIALPARAMSA))
        return ERROR_INVALID_SIZE;
    const auto profile = profileOf(*params);
    if (!profile)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // Saved by uuid: the entry name of a profile changes when its id is shared.
    const bool saved =
        removePassword
            ? m_keyring.deletePassword(profile->uuid)
            : m_keyring.writePassword(profile->uuid,
                                      FieldText(params->szPassword, sizeof params->szPassword));
    const QString userName = FieldText(params->szUserName, sizeof params->szUserName);
    const auto [setting, key] = nm::UserNameKey(profile->type);
    // An empty setting means the type has no place for a user name. An unchanged name is skipped
    // too, which spares the caller a blocking call to the client.
    if (!setting.isEmpty() && userName != profile->userName) {
        const QString problem = onServiceThread(
            [&] { return m_client->setUserName(profile->uuid, setting, key, userName); });
        if (!problem.isEmpty())
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    return saved ? RAS_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// Runs the editor and returns when it has exited, with a local event loop in between so that the
// program's windows keep painting. The result is true for a normal exit with code 0.
bool NetworkManagerRas::runEditor(QWidget* owner, const QStringList& arguments) {
    const QString program = QStandardPaths::findExecutable(m_options.editorProgram);
    if (program.isEmpty()) {
        missingEditor(owner);
        return false;
    }
    QProcess editor;
    QEventLoop loop;
    connect(&editor, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&editor, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    editor.setProcessEnvironment(ChildEnvironment());
    editor.start(program, arguments);
    if (!editor.waitForStarted()) {
        missingEditor(owner);
        return false;
    }
    // Modal like the service's own dialogs, without freezing the window.
    if (owner)
        owner->window()->setEnabled(false);
    loop.exec();
    if (owner)
        owner->window()->setEnabled(true);
    // Done however the editor ended, since it may have saved something before a cancel or a crash.
    // The call blocks, so the caller sees the new phonebook when this returns.
    onServiceThread([this] { m_client->reloadProfiles(); });
    return editor.exitStatus() == QProcess::NormalExit && editor.exitCode() == 0;
}

// Shown when the editor is not found and also when it is found but does not start.
void NetworkManagerRas::missingEditor(QWidget* owner) {
    m_dialogs.messageBox(owner,
                         tr("The connection editor %1 is not installed.\n\nInstall the package %2 "
                            "to create and change connections.")
                             .arg(m_options.editorProgram, kEditorPackage),
                         tr("NetworkManager"), MB_OK);
}

// The owner must be a QWidget or null, as the cast cannot check it. The editor's exit decides the
// result: a failed start, a crash or a nonzero code all give ERROR_CANCELLED.
DWORD NetworkManagerRas::RasCreatePhonebookEntryA(void* owner) {
    return runEditor(static_cast<QWidget*>(owner),
                     {QStringLiteral("--create"), QStringLiteral("--type=gsm")})
               ? RAS_SUCCESS
               : ERROR_CANCELLED;
}

DWORD NetworkManagerRas::RasEditPhonebookEntryA(void* owner, const char* entryName) {
    const auto profile = entryName ? profileNamed(QString::fromUtf8(entryName)) : std::nullopt;
    if (!profile)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // The uuid names one profile even when several share an id.
    return runEditor(static_cast<QWidget*>(owner), {QStringLiteral("--edit=") + profile->uuid})
               ? RAS_SUCCESS
               : ERROR_CANCELLED;
}

// Unlike runEditor, this neither waits for the editor nor reloads the profiles afterwards.
bool NetworkManagerRas::ShowConnectionEditor() {
    const QString program = QStandardPaths::findExecutable(m_options.editorProgram);
    if (program.isEmpty() || !StartDetached(program, {})) {
        missingEditor(nullptr);
        return false;
    }
    return true;
}

DWORD NetworkManagerRas::RasDeleteEntryA(void* owner, const char* entryName) {
    const auto profile = entryName ? profileNamed(QString::fromUtf8(entryName)) : std::nullopt;
    if (!profile)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    auto* window = static_cast<QWidget*>(owner);
    // A real profile is the user's own: it goes only when the user says so.
    const int answer = m_dialogs.messageBox(
        window,
        tr("Delete the NetworkManager connection \"%1\"?\n\nIt is removed from this computer "
           "for every program.")
            .arg(QString::fromUtf8(entryName)),
        tr("Delete connection"), MB_YESNO | MB_DEFBUTTON2);
    // No is the default button, so a stray Enter keeps the profile; any answer but Yes ends here.
    if (answer != IDYES)
        return ERROR_CANCELLED;
    // An empty text means the profile is gone; otherwise it is the reason, which the user sees
    // below before ERROR_ACCESS_DENIED is returned.
    const QString refusal = onServiceThread([&] { return m_client->deleteProfile(profile->uuid); });
    if (refusal.isEmpty())
        return RAS_SUCCESS;
    m_dialogs.messageBox(
        window,
        tr("NetworkManager did not delete \"%1\":\n%2").arg(QString::fromUtf8(entryName), refusal),
        tr("Delete connection"), MB_OK);
    return ERROR_ACCESS_DENIED;
}

// Joins the fixed text of the code with the reason NetworkManager last left for it in the cache,
// if there is one. A code without a fixed text is refused, whatever the cache holds.
DWORD NetworkManagerRas::RasGetErrorStringA(DWORD code, char* buffer, DWORD bufferSize) {
    if (!buffer || bufferSize == 0)
        return ERROR_INVALID_PARAMETER;
    const char* own = RasErrorText(code);
    if (!own)
        return ERROR_INVALID_PARAMETER;
    QString text = QString::fromUtf8(own);
    {
        std::lock_guard lock(m_cache.mutex);
        const auto reason = m_cache.reasons.find(code);
        if (reason != m_cache.reasons.end())
            text += QStringLiteral(" (NetworkManager: %1)").arg(reason->second);
    }
    const QByteArray bytes = text.toUtf8();
    // The size leaves out the closing zero: a text of 10 bytes needs a buffer of 11, so a buffer
    // of 10 is refused. The length is in UTF-8 bytes, which can exceed the number of characters.
    if (DWORD(bytes.size()) >= bufferSize)
        return ERROR_BUFFER_TOO_SMALL;
    // The extra byte copies the zero that QByteArray keeps after its data.
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()) + 1);
    return RAS_SUCCESS;
}

// Takes a snapshot of the lines under the lock and works on the windows after releasing it,
// because a dialog's handler calls RasHangUpA, which takes the same mutex. Each pass can be
// repeated freely: it opens what is missing and closes what no longer has a line.
void NetworkManagerRas::SyncSystemWindows() {
    if (!hasGui())
        return;
    std::vector<RasConnectionRecord> up;
    std::vector<std::pair<HRASCONN, QString>> dropped;
    std::set<HRASCONN> listed;
    {
        std::lock_guard lock(m_cache.mutex);
        for (const auto& [handle, line] : m_cache.lines) {
            listed.insert(handle);
            // A line that was connected and then lost has a connectTime and gets the redial
            // dialog; a dial that failed before connecting has none and gets nothing here.
            if (line.state == RASCS_Connected && !line.hungUp)
                up.push_back(StatusRecord(line));
            else if (line.state == RASCS_Disconnected && line.connectTime)
                dropped.emplace_back(handle, line.entryName);
        }
    }
    const qint64 now = WallClockNow();
    std::erase_if(m_statusWindows, [&](const auto& pair) {
        return std::none_of(up.begin(), up.end(),
                            [&](const RasConnectionRecord& r) { return r.handle == pair.first; });
    });
    for (const RasConnectionRecord& record : up) {
        // Looking up a new handle adds an empty pointer, which is how a line without a window is
        // recognised.
        auto& window = m_statusWindows[record.handle];
        if (!window) {
            window = std::make_unique<RasStatusWindow>(record);
            window->show();
        }
        window->showElapsed(now);
    }
    for (const auto& [handle, entryName] : dropped) {
        // Remembers that the drop was already announced. Without it a dialog the user closed would
        // come back every second while the line stays listed.
        if (!m_dropsSeen.insert(handle).second)
            continue;
        auto dialog = std::make_unique<RasReestablishDialog>(entryName);
        // Cancel releases the line, as the simulated service's dialog does.
        connect(dialog.get(), &QDialog::rejected, this, [this, handle = handle] {
            // The line is already disconnected, so this removes it from the cache at once.
            RasHangUpA(handle);
            // Queued, because the sync destroys this dialog, which is still emitting rejected at
            // this point.
            QMetaObject::invokeMethod(this, &NetworkManagerRas::SyncSystemWindows,
                                      Qt::QueuedConnection);
        });
        dialog->show();
        m_reestablishDialogs.emplace(handle, std::move(dialog));
    }
    // A dialog goes when its line has left the cache or when it has been closed.
    std::erase_if(m_reestablishDialogs, [&](const auto& pair) {
        return !listed.count(pair.first) || !pair.second->isVisible();
    });
    // Drops are forgotten along with their lines, so the set does not grow with each connection
    // lost.
    std::erase_if(m_dropsSeen, [&](HRASCONN handle) { return !listed.count(handle); });
}

} // namespace platform
