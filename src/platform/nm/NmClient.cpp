/*
 * Keeps the cache in step with NetworkManager over its own system bus connection, and answers the
 * daemon's requests for dial passwords. start subscribes to the signals and loads everything once;
 * from then on the signal handlers change the cache piece by piece, while dials, hang-ups and
 * profile edits make calls with a time limit. Work on a line copies what it needs under the lock,
 * releases it for the bus call, then locks again and looks the handle up afresh, because the line
 * may have gone meanwhile. State changes of a dial queue notices under that same lock, and notify
 * delivers them after it is released.
 */
#include "platform/nm/NmClient.h"

#include "platform/ras/RasStore.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QUuid>

namespace platform::nm {

namespace {

// NetworkManager calls an agent back at this fixed path, so the object has to be exported exactly
// here.
const QString kAgentPath = QStringLiteral("/org/freedesktop/NetworkManager/SecretAgent");
const QString kAgentManagerPath = QStringLiteral("/org/freedesktop/NetworkManager/AgentManager");
const QString kAgentManagerInterface =
    QStringLiteral("org.freedesktop.NetworkManager.AgentManager");
const QString kAgentIdentifier = QStringLiteral("com.fernhillsoftware.Dialvane95");
const QString kLeftTheBus = QStringLiteral("NetworkManager left the system bus");

// Wraps the text so that it travels as a D-Bus object path; a bare QString would go out as a
// string and not fit the method's signature.
QVariant ObjectPath(const QString& path) {
    return QVariant::fromValue(QDBusObjectPath(path));
}

// A signal with too few arguments gives nullopt, the same as one whose argument is not a number,
// so handlers have one case to check.
std::optional<uint32_t> UIntArgument(const QDBusMessage& message, int index) {
    const QVariantList arguments = message.arguments();
    return index < arguments.size() ? UIntValue(arguments[index]) : std::nullopt;
}

QString ErrorWords(const CallResult& result) {
    return result.errorText.isEmpty() ? result.errorName : result.errorText;
}

} // namespace

SecretAgent::SecretAgent(Cache& cache, QDBusConnection& bus, int timeoutMs, QObject* parent)
    : QObject(parent), m_cache(cache), m_bus(bus), m_timeoutMs(timeoutMs) {}

// The bus stamps each message with the sender's unique name, so the test is whether that name is
// the one now owning NetworkManager's well-known name. Asked anew for each request, because a
// restarted daemon has another unique name.
bool SecretAgent::fromNetworkManager() {
    // Only the daemon may ask: any other peer on the bus could call the agent too.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask.setArguments({kService});
    const QDBusMessage owner = m_bus.call(ask, QDBus::Block, m_timeoutMs);
    // An error or a timeout counts as a no.
    return owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
           owner.arguments().constFirst().toString() == message().service();
}

QMap<QString, QVariantMap> SecretAgent::GetSecrets(const QMap<QString, QVariantMap>& connection,
                                                   const QDBusObjectPath&,
                                                   const QString& settingName, const QStringList&,
                                                   uint) {
    const QString noSecrets =
        QStringLiteral("org.freedesktop.NetworkManager.SecretAgent.NoSecrets");
    if (!fromNetworkManager()) {
        sendErrorReply(
            QStringLiteral("org.freedesktop.NetworkManager.SecretAgent.PermissionDenied"),
            QStringLiteral("Only NetworkManager may ask for secrets"));
        // After sendErrorReply Qt sends no ordinary reply, so the empty map returned here and
        // below never reaches the caller.
        return {};
    }
    const QString uuid = TextValue(connection.value(QStringLiteral("connection")).value("uuid"));
    QString password;
    {
        // The lock covers the lookup alone; the password is copied out before any reply is built.
        std::lock_guard lock(m_cache.mutex);
        const auto found = m_cache.dialSecrets.find(uuid);
        if (found != m_cache.dialSecrets.end())
            password = found->second;
    }
    // isNull and not isEmpty: a dial stored with an empty but non-null password is still answered
    // with it.
    if (uuid.isEmpty() || password.isNull()) {
        sendErrorReply(noSecrets, QStringLiteral("No dial of this program needs secrets"));
        return {};
    }
    QMap<QString, QVariantMap> secrets;
    // VPN settings keep their secrets in a nested string map, so the answer is vpn / secrets /
    // password; for other settings, such as ppp, the password sits directly in the section.
    if (settingName == QLatin1String("vpn")) {
        const QMap<QString, QString> vpnSecrets{{QStringLiteral("password"), password}};
        secrets[settingName][QStringLiteral("secrets")] = QVariant::fromValue(vpnSecrets);
    } else {
        secrets[settingName][QStringLiteral("password")] = password;
    }
    return secrets;
}

// GetSecrets answers before it returns, so there is never a request left open to cancel.
void SecretAgent::CancelGetSecrets(const QDBusObjectPath&, const QString&) {}

// The passwords belong to the program's keyring; NetworkManager keeps none of them.
void SecretAgent::SaveSecrets(const QMap<QString, QVariantMap>&, const QDBusObjectPath&) {}
void SecretAgent::DeleteSecrets(const QMap<QString, QVariantMap>&, const QDBusObjectPath&) {}

// The name given to m_bus belongs to no open connection, so it stays unconnected until start
// replaces it on the service's thread.
Client::Client(Cache& cache, bool showAll, int timeoutMs)
    : m_cache(cache), m_showAll(showAll), m_timeoutMs(timeoutMs),
      m_bus(QStringLiteral("unconnected")) {}

Client::~Client() {
    // Closes the connection by the unique name start gave it; without a successful start there is
    // nothing to close.
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_bus.name());
}

// Runs once, before any other call on the client: it registers the D-Bus types, opens the bus and
// exports the agent, all of which the later steps rely on.
void Client::start() {
    RegisterTypes();
    // The random part of the name makes this a connection of its own, not shared with other Qt
    // code in the process, so the destructor can close it without cutting anyone else off.
    m_bus = QDBusConnection::connectToBus(
        QDBusConnection::SystemBus,
        QStringLiteral("dialvane-nm-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
    if (!m_bus.isConnected()) {
        emit trace(
            QStringLiteral("The system bus is not available: %1").arg(m_bus.lastError().message()));
        std::lock_guard lock(m_cache.mutex);
        // loaded says that the first attempt is over, not that it succeeded; serviceUp stays false
        // here.
        m_cache.loaded = true;
        return;
    }
    // No QObject parent, as the unique_ptr is the owner. The agent is exported before load
    // registers it with the daemon, so it can already be reached when the first request comes.
    m_agent = std::make_unique<SecretAgent>(m_cache, m_bus, m_timeoutMs, nullptr);
    m_bus.registerObject(kAgentPath, m_agent.get(), QDBusConnection::ExportScriptableSlots);
    m_watcher = new QDBusServiceWatcher(kService, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &Client::onServiceRegistered);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &Client::onServiceUnregistered);
    // Subscribed before the first read: a change made while load is reading still arrives as a
    // signal, where the other order would lose it.
    subscribe();
    load();
}

// The empty object path matches signals from every object of the service, so one subscription per
// signal serves all profiles, devices and activations. The handlers tell the objects apart by
// message.path().
void Client::subscribe() {
    const auto on = [this](const QString& interface, const QString& name, const char* slot) {
        m_bus.connect(kService, QString(), interface, name, this, slot);
    };
    on(kActiveInterface, QStringLiteral("StateChanged"), SLOT(onActiveStateChanged(QDBusMessage)));
    on(kDeviceInterface, QStringLiteral("StateChanged"), SLOT(onDeviceStateChanged(QDBusMessage)));
    on(kPropertiesInterface, QStringLiteral("PropertiesChanged"),
       SLOT(onPropertiesChanged(QDBusMessage)));
    on(kSettingsInterface, QStringLiteral("NewConnection"), SLOT(onNewConnection(QDBusMessage)));
    on(kSettingsInterface, QStringLiteral("ConnectionRemoved"),
       SLOT(onConnectionRemoved(QDBusMessage)));
    on(kConnectionInterface, QStringLiteral("Updated"), SLOT(onConnectionUpdated(QDBusMessage)));
}

// Needed after each start of the daemon, which keeps no agents from its previous run; load
// therefore calls it both times. A failure is traced and loading goes on.
void Client::registerAgent() {
    const CallResult result = Call(m_bus, kAgentManagerPath, kAgentManagerInterface,
                                   QStringLiteral("Register"), {kAgentIdentifier}, m_timeoutMs);
    if (!result.ok())
        traceFailure(QStringLiteral("AgentManager.Register"), result);
}

// Splits silence from refusal: a timeout is reported with the limit in milliseconds, any other
// error with the daemon's own words or, when it gave none, the D-Bus error name.
void Client::traceFailure(const QString& method, const CallResult& result) {
    if (result.timedOut())
        emit trace(QStringLiteral("NetworkManager did not answer %1 within %2 ms")
                       .arg(method)
                       .arg(m_timeoutMs));
    else
        emit trace(QStringLiteral("NetworkManager refused %1: %2").arg(method, ErrorWords(result)));
}

// Used at the start and again whenever the daemon comes back. The first GetAll doubles as the test
// of whether the service is up, and its reply already holds the list of active connections.
void Client::load() {
    CallResult result;
    const QVariantMap manager =
        GetAll(m_bus, kManagerPath, kManagerInterface, m_timeoutMs, &result);
    const bool up = result.ok();
    {
        std::lock_guard lock(m_cache.mutex);
        m_cache.serviceUp = up;
    }
    if (up) {
        registerAgent();
        // Profiles come before the active connections, because reconcileActives adopts an
        // activation only when its profile is already in the cache.
        reloadProfiles();
        reconcileActives(PathListValue(manager.value(QStringLiteral("ActiveConnections"))));
    } else {
        traceFailure(QStringLiteral("Properties.GetAll"), result);
    }
    {
        std::lock_guard lock(m_cache.mutex);
        m_cache.loaded = true;
    }
    emit changed();
}

// Turns a GetSettings reply into a profile. An error reply, unreadable settings, an empty id and a
// type that is not listed all give nullopt, so callers simply leave such a profile out.
std::optional<Profile> Client::readProfile(const QString& path, const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const auto settings = SettingsValue(reply.arguments().constFirst());
    if (!settings)
        return std::nullopt;
    const QVariantMap connection = settings->value(QStringLiteral("connection"));
    Profile profile;
    profile.path = path;
    profile.id = TextValue(connection.value(QStringLiteral("id")));
    profile.uuid = TextValue(connection.value(QStringLiteral("uuid")));
    profile.type = TextValue(connection.value(QStringLiteral("type")));
    if (profile.id.isEmpty() || !IsListed(profile.type, m_showAll))
        return std::nullopt;
    const auto [setting, key] = UserNameKey(profile.type);
    // An empty setting name means that the type has no user name to read, and userName keeps its
    // default.
    if (!setting.isEmpty())
        profile.userName = TextValue(settings->value(setting).value(key));
    return profile;
}

void Client::reloadProfiles() {
    const CallResult list = Call(m_bus, kSettingsPath, kSettingsInterface,
                                 QStringLiteral("ListConnections"), {}, m_timeoutMs);
    // When the list itself fails, the profiles already in the cache stay as they are.
    if (!list.ok()) {
        traceFailure(QStringLiteral("Settings.ListConnections"), list);
        return;
    }
    const QStringList paths = list.reply.arguments().isEmpty()
                                  ? QStringList()
                                  : PathListValue(list.reply.arguments().constFirst());
    // Asked many at a time, so thousands of profiles do not cost a round trip each; the
    // system bus refuses a connection more than a few hundred unanswered calls.
    constexpr qsizetype kInFlight = 100;
    std::vector<Profile> profiles;
    int unanswered = 0;
    // With 250 profiles the batches are 0 to 99, 100 to 199 and 200 to 249; each is answered in
    // full before the next is sent, so at most 100 calls are open at once.
    for (qsizetype first = 0; first < paths.size(); first += kInFlight) {
        std::vector<QDBusPendingCall> pending;
        const qsizetype last = std::min(paths.size(), first + kInFlight);
        for (qsizetype i = first; i < last; ++i)
            pending.push_back(m_bus.asyncCall(
                QDBusMessage::createMethodCall(kService, paths[i], kConnectionInterface,
                                               QStringLiteral("GetSettings")),
                m_timeoutMs));
        // Waiting in the order of sending keeps the profiles in the daemon's order, whichever
        // reply comes in first.
        for (qsizetype i = first; i < last; ++i) {
            QDBusPendingCall& call = pending[size_t(i - first)];
            call.waitForFinished();
            const QDBusMessage reply = call.reply();
            // Only counted here, so a daemon that hangs leaves one trace line and not one per
            // profile. readProfile then drops the profile, since the reply is an error.
            if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
                ++unanswered;
            if (auto profile = readProfile(paths[i], reply))
                profiles.push_back(std::move(*profile));
        }
    }
    if (unanswered)
        emit trace(
            QStringLiteral("NetworkManager did not answer GetSettings for %1 profiles within "
                           "%2 ms")
                .arg(unanswered)
                .arg(m_timeoutMs));
    storeProfiles(std::move(profiles));
}

// Replaces the profiles and their entry names together. The two lists are paired by index, so a
// reader must never see one without the other.
void Client::storeProfiles(std::vector<Profile> profiles) {
    {
        std::lock_guard lock(m_cache.mutex);
        // The names are made from the whole list, and before the move on the next line empties it.
        m_cache.entryNames = EntryNames(profiles);
        m_cache.profiles = std::move(profiles);
    }
    emit changed();
}

// Serves new and changed profiles alike: it reads the settings without the lock, takes the old
// copy out by path and appends the new one.
void Client::onNewConnection(const QDBusMessage& message) {
    if (message.arguments().isEmpty())
        return;
    const QString path = PathValue(message.arguments().constFirst());
    const QDBusMessage reply =
        m_bus.call(QDBusMessage::createMethodCall(kService, path, kConnectionInterface,
                                                  QStringLiteral("GetSettings")),
                   QDBus::Block, m_timeoutMs);
    std::vector<Profile> profiles;
    {
        std::lock_guard lock(m_cache.mutex);
        profiles = m_cache.profiles;
    }
    // Removing by path first keeps a repeated signal from listing the profile twice. It also drops
    // a changed profile that can no longer be read or is no longer listed.
    std::erase_if(profiles, [&](const Profile& profile) { return profile.path == path; });
    if (auto profile = readProfile(path, reply))
        profiles.push_back(std::move(*profile));
    storeProfiles(std::move(profiles));
}

// Updated carries no arguments; the profile is the object that sent it. Its path is wrapped in a
// NewConnection message so that both signals take the same route.
void Client::onConnectionUpdated(const QDBusMessage& message) {
    QDBusMessage asNew = QDBusMessage::createSignal(message.path(), kSettingsInterface,
                                                    QStringLiteral("NewConnection"));
    asNew.setArguments({ObjectPath(message.path())});
    onNewConnection(asNew);
}

void Client::onConnectionRemoved(const QDBusMessage& message) {
    if (message.arguments().isEmpty())
        return;
    const QString path = PathValue(message.arguments().constFirst());
    std::vector<Profile> profiles;
    {
        std::lock_guard lock(m_cache.mutex);
        profiles = m_cache.profiles;
    }
    std::erase_if(profiles, [&](const Profile& profile) { return profile.path == path; });
    storeProfiles(std::move(profiles));
}

// Matches the lines to the daemon's full list of active connections. Lines whose path is missing
// from it are ended or removed first; paths without a line are collected under the lock and read
// after it is released.
void Client::reconcileActives(const QStringList& paths) {
    std::vector<QString> fresh;
    {
        std::lock_guard lock(m_cache.mutex);
        for (auto it = m_cache.lines.begin(); it != m_cache.lines.end();) {
            Line& line = it->second;
            // A dial whose activation has not answered yet has no path to compare.
            if (line.activePath.isEmpty() || paths.contains(line.activePath)) {
                ++it;
                continue;
            }
            // A line hung up by this process has reached its goal and disappears. One that ended
            // by itself stays as disconnected, so its error can still be read by handle.
            if (line.hungUp) {
                it = m_cache.lines.erase(it);
                continue;
            }
            if (line.state != RASCS_Disconnected) {
                // The same device reason can map to another error for a line that was up than for
                // a dial that never got through, so this is taken before endLine changes the
                // state.
                const bool wasUp = line.state == RASCS_Connected;
                endLine(line, ErrorForDeviceReason(line.deviceReason, wasUp),
                        DeviceReasonText(line.deviceReason));
            }
            ++it;
        }
        for (const QString& path : paths) {
            if (!m_cache.lineForActive(path))
                fresh.push_back(path);
        }
    }
    notify();
    for (const QString& path : fresh) {
        // Made elsewhere, or up before the program started: adopted when it is of ours.
        const QVariantMap active = GetAll(m_bus, path, kActiveInterface, m_timeoutMs);
        const QString profilePath = PathValue(active.value(QStringLiteral("Connection")));
        const auto state = UIntValue(active.value(QStringLiteral("State")));
        // A failed read gives an empty map and so no state; such a path is skipped, as is one
        // already on its way down.
        if (!state || *state >= kActiveDeactivating)
            continue;
        // Handles start at 1, so 0 can mean that nothing was adopted.
        HRASCONN handle = 0;
        {
            std::lock_guard lock(m_cache.mutex);
            for (size_t i = 0; i < m_cache.profiles.size(); ++i) {
                // The path is checked again because the lock was released for the read and a line
                // may have received it since.
                if (m_cache.profiles[i].path != profilePath || m_cache.lineForActive(path))
                    continue;
                // dialing stays false in an adopted line, so setState changes its state without
                // queuing notices.
                Line line;
                line.handle = handle = m_cache.nextHandle++;
                line.activePath = path;
                line.profile = m_cache.profiles[i];
                line.entryName = m_cache.entryNames[qsizetype(i)];
                m_cache.lines.emplace(handle, std::move(line));
                break;
            }
        }
        if (handle)
            refreshActive(handle);
    }
    emit changed();
}

// Reads an activation and its first device from the bus and brings the line up to date. It is used
// after a dial is accepted, on adoption and when the active connection reports that it is up.
void Client::refreshActive(HRASCONN handle) {
    QString path;
    QString type;
    {
        std::lock_guard lock(m_cache.mutex);
        const auto found = m_cache.lines.find(handle);
        if (found == m_cache.lines.end())
            return;
        path = found->second.activePath;
        type = found->second.profile.type;
    }
    CallResult result;
    const QVariantMap active = GetAll(m_bus, path, kActiveInterface, m_timeoutMs, &result);
    const auto state = UIntValue(active.value(QStringLiteral("State")));
    const QStringList devices = PathListValue(active.value(QStringLiteral("Devices")));
    QString deviceName;
    std::optional<uint32_t> deviceState;
    if (!devices.isEmpty()) {
        const QVariantMap device =
            GetAll(m_bus, devices.constFirst(), kDeviceInterface, m_timeoutMs);
        deviceName = TextValue(device.value(QStringLiteral("Interface")));
        if (deviceName.isEmpty())
            deviceName = TextValue(device.value(QStringLiteral("IpInterface")));
        deviceState = UIntValue(device.value(QStringLiteral("State")));
    }
    {
        std::lock_guard lock(m_cache.mutex);
        // Looked up again, as the line may have been erased during the bus calls and an earlier
        // reference would dangle.
        const auto found = m_cache.lines.find(handle);
        if (found == m_cache.lines.end())
            return;
        Line& line = found->second;
        line.deviceType = DeviceTypeText(type);
        if (!result.ok() || (state && *state >= kActiveDeactivated)) {
            // Gone before it could be read: it ended, and why is in the signals still queued.
            QMetaObject::invokeMethod(
                this, [this, handle] { finishEnded(handle); }, Qt::QueuedConnection);
        } else {
            // An empty list does not overwrite a device that claimDevice has already given the
            // line.
            if (!devices.isEmpty())
                line.devices = devices;
            line.deviceName = deviceName;
            // The active connection's state decides on connected. Until then the device's state
            // supplies the steps of the dial, except for a vpn, whose line skips them here as in
            // onDeviceStateChanged.
            RASCONNSTATE dialState;
            if (state == kActiveActivated)
                setState(line, RASCS_Connected, RAS_SUCCESS);
            else if (type != QLatin1String("vpn") && deviceState &&
                     *deviceState != kDeviceActivated && DialStateFor(*deviceState, &dialState))
                setState(line, dialState, RAS_SUCCESS);
        }
    }
    notify();
    // readIp takes the lock itself and calls the bus, so it has to wait until the block above has
    // released it.
    if (state == kActiveActivated)
        readIp(handle, PathValue(active.value(QStringLiteral("Ip4Config"))));
    emit changed();
}

// Runs from the event loop after the signals that were queued before it. If one of those has
// already ended the line, its state is disconnected and the better reason it brought is kept.
void Client::finishEnded(HRASCONN handle) {
    {
        std::lock_guard lock(m_cache.mutex);
        const auto found = m_cache.lines.find(handle);
        if (found == m_cache.lines.end())
            return;
        Line& line = found->second;
        // connectTime tells whether the line was ever up, as it is set on the first connect and
        // not cleared when the line ends.
        if (line.hungUp)
            m_cache.lines.erase(found);
        else if (line.state != RASCS_Disconnected)
            endLine(line, ErrorForDeviceReason(line.deviceReason, line.connectTime != 0),
                    DeviceReasonText(line.deviceReason));
    }
    notify();
    emit changed();
}

// Writes all three fields even when there is no configuration or the read fails: the texts are
// then empty and ipConfigured goes back to false, so no old address lingers.
void Client::readIp(HRASCONN handle, const QString& ip4Path) {
    QString ip;
    QString server;
    if (!ip4Path.isEmpty()) {
        const QVariantMap config = GetAll(m_bus, ip4Path, kIp4Interface, m_timeoutMs);
        const QList<QVariantMap> addresses =
            MapListValue(config.value(QStringLiteral("AddressData")));
        if (!addresses.isEmpty())
            ip = TextValue(addresses.constFirst().value(QStringLiteral("address")));
        server = TextValue(config.value(QStringLiteral("Gateway")));
    }
    std::lock_guard lock(m_cache.mutex);
    const auto found = m_cache.lines.find(handle);
    if (found == m_cache.lines.end())
        return;
    found->second.ip = ip;
    found->second.serverIp = server;
    found->second.ipConfigured = !ip.isEmpty();
}

// The one place where a line's state changes after it is made. The caller holds the lock, and
// calls notify once it has released it.
void Client::setState(Line& line, RASCONNSTATE state, DWORD error) {
    // The device and the active connection can both report the same step; a repeat queues no
    // second notice.
    if (line.state == state && line.error == error)
        return;
    // A connected line can only go down: a late device state, such as one for authentication, is
    // ignored and does not turn it back into a dial in progress.
    if (line.state == RASCS_Connected && state != RASCS_Disconnected)
        return;
    line.state = state;
    line.error = error;
    // Set on the first connect only, so a later pass does not restart the connection's clock.
    if (state == RASCS_Connected && !line.connectTime)
        line.connectTime = WallClockNow();
    if (!line.dialing)
        return;
    // Queued before dialing is cleared, so the final state is announced too. For a dial that
    // connects and drops an hour later, the connect is the last notice: dialing is false by then
    // and the drop changes only the line.
    m_notices.push_back({line.notifier, line.handle, state, error});
    if (state == RASCS_Connected || state == RASCS_Disconnected) {
        line.dialing = false;
        // The dial is over, so the agent has no more use for the password.
        m_cache.dialSecrets.erase(line.profile.uuid);
    }
}

// Needs the lock, like setState. The words are kept by error code, the newest replacing the last,
// and are in place before the notice goes out. An empty reason leaves earlier words for that code
// alone.
void Client::endLine(Line& line, DWORD error, const QString& reason) {
    if (!reason.isEmpty())
        m_cache.reasons[error] = reason;
    setState(line, RASCS_Disconnected, error);
}

// Must be called without the lock. A notifier may call back into operations that take the same
// mutex, which is not recursive, so calling it with the lock held would deadlock.
void Client::notify() {
    std::vector<Notice> notices;
    {
        std::lock_guard lock(m_cache.mutex);
        // The swap takes the whole queue at once; notices added while these are delivered wait for
        // the next call.
        notices.swap(m_notices);
    }
    for (const Notice& notice : notices) {
        // A dial may have no notifier; the signal is sent either way.
        if (notice.notifier)
            notice.notifier(WM_RASDIALEVENT, notice.state, notice.error);
        emit dialProgress(notice.handle, notice.state, notice.error);
    }
}

// Acts on two states: deactivated ends or removes the line, and activated makes refreshActive read
// the device and address. A path that belongs to no line is ignored.
void Client::onActiveStateChanged(const QDBusMessage& message) {
    const auto state = UIntArgument(message, 0);
    const auto reason = UIntArgument(message, 1);
    if (!state)
        return;
    HRASCONN handle = 0;
    {
        std::lock_guard lock(m_cache.mutex);
        Line* line = m_cache.lineForActive(message.path());
        if (!line)
            return;
        handle = line->handle;
        if (*state == kActiveDeactivated) {
            // A hang-up of this process completes here: removing the line is what makes its handle
            // go.
            if (line->hungUp) {
                m_cache.lines.erase(handle);
                handle = 0;
            } else if (line->state != RASCS_Disconnected) {
                const bool wasUp = line->state == RASCS_Connected;
                // The device's reason says more than the connection's, when there is one.
                if (line->deviceReason)
                    endLine(*line, ErrorForDeviceReason(line->deviceReason, wasUp),
                            DeviceReasonText(line->deviceReason));
                else
                    endLine(*line, ErrorForActiveReason(reason.value_or(0), wasUp),
                            ActiveReasonText(reason.value_or(0)));
            }
        }
    }
    notify();
    // After the lock is released, because refreshActive takes it again.
    if (handle && *state == kActiveActivated)
        refreshActive(handle);
    emit changed();
}

void Client::onDeviceStateChanged(const QDBusMessage& message) {
    const auto state = UIntArgument(message, 0);
    // The signal's arguments are the new state, the old state and the reason, hence index 2.
    const auto reason = UIntArgument(message, 2);
    if (!state)
        return;
    {
        std::lock_guard lock(m_cache.mutex);
        // Claimed before the loop, so the very signal that ties the device to a dial also moves
        // that dial forward.
        if (*state >= kDevicePrepare && *state <= kDeviceFailed)
            claimDevice(message.path());
        for (auto& [handle, line] : m_cache.lines) {
            if (!line.devices.contains(message.path()) || line.profile.type == QLatin1String("vpn"))
                continue;
            // Deactivating only notes the reason, and the line ends when the active connection
            // reports it is down, where onActiveStateChanged prefers this reason. Failed ends the
            // line at once.
            if (*state == kDeviceFailed || *state == kDeviceDeactivating) {
                line.deviceReason = reason.value_or(0);
                if (*state == kDeviceFailed && line.state != RASCS_Disconnected)
                    endLine(line, ErrorForDeviceReason(line.deviceReason, line.connectTime != 0),
                            DeviceReasonText(line.deviceReason));
                continue;
            }
            RASCONNSTATE dialState;
            // Connected comes with the active connection, which has its addresses by then.
            if (*state != kDeviceActivated && DialStateFor(*state, &dialState))
                setState(line, dialState, RAS_SUCCESS);
        }
    }
    notify();
    emit changed();
}

// Gives a device to the one dial that could own it, and needs the lock held. With a single
// deviceless dial the device goes to that line; with two, the loop meets the second and returns,
// and both wait for refreshActive to read their devices. VPN dials do not count.
void Client::claimDevice(const QString& devicePath) {
    Line* waiting = nullptr;
    for (auto& [handle, line] : m_cache.lines) {
        if (line.devices.contains(devicePath))
            return;
        if (line.dialing && line.devices.isEmpty() && line.profile.type != QLatin1String("vpn")) {
            // A device's states reach the dial before its answer names the device; with two
            // such dials there is no telling whose it is.
            if (waiting)
                return;
            waiting = &line;
        }
    }
    if (waiting)
        waiting->devices << devicePath;
}

void Client::onPropertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The interface name and the changed values are both needed; the list of invalidated names
    // that follows is not used.
    if (arguments.size() < 2)
        return;
    const QString interface = TextValue(arguments[0]);
    const QVariantMap changes = MapValue(arguments[1]);
    if (interface == kManagerInterface && message.path() == kManagerPath &&
        changes.contains(QStringLiteral("ActiveConnections"))) {
        reconcileActives(PathListValue(changes.value(QStringLiteral("ActiveConnections"))));
    } else if (interface == kActiveInterface && changes.contains(QStringLiteral("Ip4Config"))) {
        HRASCONN handle = 0;
        {
            std::lock_guard lock(m_cache.mutex);
            // Before the line is connected the address is left alone, because refreshActive reads
            // it on activation.
            if (const Line* line = m_cache.lineForActive(message.path());
                line && line->state == RASCS_Connected)
                handle = line->handle;
        }
        if (handle)
            readIp(handle, PathValue(changes.value(QStringLiteral("Ip4Config"))));
    }
}

// Carries out a dial whose line is already in the cache under this handle. It announces the open
// port, finds the profile, asks for the activation and stores the active path, by which later
// signals find the line.
void Client::activate(HRASCONN handle) {
    QString uuid;
    {
        std::lock_guard lock(m_cache.mutex);
        const auto found = m_cache.lines.find(handle);
        if (found == m_cache.lines.end())
            return;
        const Line& line = found->second;
        uuid = line.profile.uuid;
        // The device may be past preparing by the time its first state is seen.
        if (line.dialing)
            m_notices.push_back({line.notifier, handle, RASCS_OpenPort, RAS_SUCCESS});
    }
    // Delivered before the calls below, which may each take up to the time limit, so the caller
    // hears of the dial at once.
    notify();
    QString path;
    // The path is looked up by uuid for each dial, because object paths do not outlast the daemon
    // while the uuid does.
    CallResult result = profilePath(uuid, &path);
    if (result.ok()) {
        // A path of "/" stands for none: the daemon picks the device and the specific object
        // itself.
        result = Call(
            m_bus, kManagerPath, kManagerInterface, QStringLiteral("ActivateConnection"),
            {ObjectPath(path), ObjectPath(QStringLiteral("/")), ObjectPath(QStringLiteral("/"))},
            m_timeoutMs);
        if (!result.ok())
            traceFailure(QStringLiteral("ActivateConnection"), result);
    }
    const QString activePath = result.ok() && !result.reply.arguments().isEmpty()
                                   ? PathValue(result.reply.arguments().constFirst())
                                   : QString();
    bool hangUpNow = false;
    {
        std::lock_guard lock(m_cache.mutex);
        const auto found = m_cache.lines.find(handle);
        if (found == m_cache.lines.end())
            return;
        Line& line = found->second;
        // Covers a failed lookup, a refused activation and a reply without a path. A line hung up
        // meanwhile just goes; otherwise the dial ends with an error, which also clears its
        // password.
        if (activePath.isEmpty()) {
            if (line.hungUp)
                m_cache.lines.erase(found);
            else
                endLine(line, ERROR_HARDWARE_FAILURE,
                        result.ok() ? QStringLiteral("no active connection was given")
                                    : ErrorWords(result));
        } else {
            line.activePath = activePath;
            // Hung up while the answer was awaited: there was no path to deactivate then, so it is
            // done below, once the lock is free.
            hangUpNow = line.hungUp;
        }
    }
    notify();
    if (hangUpNow)
        deactivate(handle);
    else if (!activePath.isEmpty())
        refreshActive(handle);
    emit changed();
}

// Takes a line down and makes sure its handle goes: at once when the activation is already gone or
// the call failed, otherwise with the state signal or, at the latest, after the time limit.
void Client::deactivate(HRASCONN handle) {
    QString activePath;
    {
        std::lock_guard lock(m_cache.mutex);
        const auto found = m_cache.lines.find(handle);
        if (found == m_cache.lines.end())
            return;
        activePath = found->second.activePath;
    }
    // Still waiting for ActivateConnection: the answer hangs it up.
    if (activePath.isEmpty())
        return;
    const CallResult result =
        Call(m_bus, kManagerPath, kManagerInterface, QStringLiteral("DeactivateConnection"),
             {ObjectPath(activePath)}, m_timeoutMs);
    CallResult read;
    // Read back because the activation may already be down, or its object gone, by the time the
    // call returns, and the handle then need not wait for a signal.
    const auto state =
        UIntValue(GetAll(m_bus, activePath, kActiveInterface, m_timeoutMs, &read).value("State"));
    if (!result.ok() || !read.ok() || state == kActiveDeactivated) {
        // Only a timeout is traced; a refusal is usual for an activation that has already ended.
        if (!result.ok() && result.timedOut())
            traceFailure(QStringLiteral("DeactivateConnection"), result);
        std::lock_guard lock(m_cache.mutex);
        m_cache.lines.erase(handle);
    } else {
        // The program waits for the handle to go; it must not wait for ever.
        QTimer::singleShot(m_timeoutMs, this, [this, handle] {
            // Erasing by key does nothing when a signal has removed the line first.
            std::lock_guard lock(m_cache.mutex);
            m_cache.lines.erase(handle);
        });
    }
    emit changed();
}

// Traces its own failure, so callers only pass the words on. path is always written, and is empty
// when there is no answer to take it from.
CallResult Client::profilePath(const QString& uuid, QString* path) {
    CallResult result = Call(m_bus, kSettingsPath, kSettingsInterface,
                             QStringLiteral("GetConnectionByUuid"), {uuid}, m_timeoutMs);
    if (!result.ok())
        traceFailure(QStringLiteral("Settings.GetConnectionByUuid"), result);
    *path = result.ok() && !result.reply.arguments().isEmpty()
                ? PathValue(result.reply.arguments().constFirst())
                : QString();
    return result;
}

// Returns an empty string on success and the daemon's words on failure, as setUserName does.
QString Client::deleteProfile(const QString& uuid) {
    QString path;
    if (const CallResult found = profilePath(uuid, &path); !found.ok())
        return ErrorWords(found);
    const CallResult result =
        Call(m_bus, path, kConnectionInterface, QStringLiteral("Delete"), {}, m_timeoutMs);
    if (!result.ok()) {
        traceFailure(QStringLiteral("Delete"), result);
        return ErrorWords(result);
    }
    // Takes the profile out of the cache before returning, without waiting for the daemon's
    // signal. When that signal comes, it finds nothing left to remove.
    onConnectionRemoved([&] {
        QDBusMessage removed = QDBusMessage::createSignal(kSettingsPath, kSettingsInterface,
                                                          QStringLiteral("ConnectionRemoved"));
        removed.setArguments({ObjectPath(path)});
        return removed;
    }());
    return QString();
}

// Reads the whole profile, changes one key and writes everything back, since the daemon offers no
// call for a single key.
QString Client::setUserName(const QString& uuid, const QString& setting, const QString& key,
                            const QString& userName) {
    QString path;
    if (const CallResult found = profilePath(uuid, &path); !found.ok())
        return ErrorWords(found);
    const CallResult current =
        Call(m_bus, path, kConnectionInterface, QStringLiteral("GetSettings"), {}, m_timeoutMs);
    // An answer that cannot be decoded ends the edit before anything is written, because Update
    // would otherwise store incomplete settings.
    auto settings = current.ok() && !current.reply.arguments().isEmpty()
                        ? SettingsValue(current.reply.arguments().constFirst())
                        : std::nullopt;
    if (!settings)
        return current.ok() ? QStringLiteral("the profile could not be read") : ErrorWords(current);
    // Update replaces everything, secrets included: those the profile keeps go back in.
    const CallResult secrets = Call(m_bus, path, kConnectionInterface, QStringLiteral("GetSecrets"),
                                    {setting}, m_timeoutMs);
    if (secrets.ok() && !secrets.reply.arguments().isEmpty()) {
        // Merged key by key: a password returned under ppp joins the ppp keys already read and
        // does not replace the section.
        if (const auto kept = SettingsValue(secrets.reply.arguments().constFirst())) {
            for (auto it = kept->begin(); it != kept->end(); ++it)
                for (auto value = it->begin(); value != it->end(); ++value)
                    (*settings)[it.key()][value.key()] = value.value();
        }
    }
    (*settings)[setting][key] = userName;
    // The cache is not touched here; the daemon's Updated signal brings the new user name in
    // through onConnectionUpdated.
    const CallResult update = Call(m_bus, path, kConnectionInterface, QStringLiteral("Update"),
                                   {QVariant::fromValue(*settings)}, m_timeoutMs);
    if (!update.ok()) {
        traceFailure(QStringLiteral("Update"), update);
        return ErrorWords(update);
    }
    return QString();
}

// Ends every line that is still up or dialling, so running dials hear of it and lose their stored
// passwords. Lines being hung up are removed, as no signal will come to finish them. The profiles
// stay in the cache.
void Client::onServiceUnregistered() {
    {
        std::lock_guard lock(m_cache.mutex);
        m_cache.serviceUp = false;
        for (auto it = m_cache.lines.begin(); it != m_cache.lines.end();) {
            if (it->second.hungUp) {
                it = m_cache.lines.erase(it);
                continue;
            }
            // Every line is down with it, and a restarted daemon gives new objects.
            if (it->second.state != RASCS_Disconnected)
                endLine(it->second, ERROR_REMOTE_DISCONNECTION, kLeftTheBus);
            // A path that matches no object, and not an empty one: deactivate returns early on an
            // empty path, and the handle would then stay. With this one its calls fail and the
            // line is erased.
            it->second.activePath = QStringLiteral("/gone");
            ++it;
        }
    }
    notify();
    emit trace(kLeftTheBus);
    emit changed();
}

// A new daemon knows neither the agent nor the old object paths, so everything is loaded again as
// at the start.
void Client::onServiceRegistered() {
    emit trace(QStringLiteral("NetworkManager is on the system bus again"));
    load();
}

} // namespace platform::nm
