/*
 * Settles which remote access service a run uses and builds it. A rule is parsed from the switch
 * or the stored setting, UseNetworkManager turns it into a yes or no, and CRasService then creates
 * one of its two service objects. The Dial-Up Networking folder handler is registered for that
 * same object and removed in the destructor.
 */
#include "app/RasServiceChoice.h"

#include "common/Settings.h"
#include "common/StringIds.h"
#include "platform/nm/NetworkManagerRas.h"
#include "platform/ras/SimulatedRas.h"
#include "platform/raswindows/RasWindows.h"
#include "platform/shell/LinuxShell.h"

namespace {

const QString kSwitch = QStringLiteral("--service=");
// How long the start-up may wait for the system bus to say whether NetworkManager is there.
constexpr int kProbeTimeoutMs = 2000;

bool IsSwitch(const QString& argument) {
    return argument.startsWith(kSwitch, Qt::CaseInsensitive);
}

} // namespace

std::optional<CRasServiceRule> ParseRasServiceRule(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("simulated"))
        return CRasServiceRule::Simulated;
    if (name == QLatin1String("networkmanager"))
        return CRasServiceRule::NetworkManager;
    if (name == QLatin1String("auto"))
        return CRasServiceRule::Auto;
    return std::nullopt;
}

CRasServiceRule StoredRasServiceRule() {
    return ParseRasServiceRule(
               GetSettingString(IDS_SECTION_SETTINGS, IDS_RAS_SERVICE, QStringLiteral("auto")))
        .value_or(CRasServiceRule::Auto);
}

// The last switch wins: "--service=auto --service=simulated" gives "simulated". A bare
// "--service=" gives an empty text, which still counts as present and which ParseRasServiceRule
// rejects.
std::optional<QString> RasServiceSwitch(const QStringList& arguments) {
    std::optional<QString> value;
    for (const QString& argument : arguments) {
        if (IsSwitch(argument))
            value = argument.mid(kSwitch.size());
    }
    return value;
}

QStringList WithoutRasServiceSwitch(QStringList arguments) {
    arguments.removeIf(IsSwitch);
    return arguments;
}

// The checks come in as callbacks, so a fixed rule runs neither of them. Under Auto the phonebook
// is asked first: one entry in it already decides for the simulated service, and the bus probe
// with its wait of up to 2000 ms is skipped.
bool UseNetworkManager(CRasServiceRule rule, const std::function<bool()>& networkManagerOnBus,
                       const std::function<bool()>& simulatedPhonebookEmpty) {
    switch (rule) {
    case CRasServiceRule::Simulated:
        return false;
    case CRasServiceRule::NetworkManager:
        return true;
    case CRasServiceRule::Auto:
        // A phonebook the user made on the simulated service is not hidden by a daemon.
        return simulatedPhonebookEmpty() && networkManagerOnBus();
    }
    return false;
}

CRasService::CRasService(CRasServiceRule rule, platform::IRegistry& registry,
                         platform::IKeyring& keyring, platform::IDialogs& dialogs) {
    const bool real = UseNetworkManager(
        rule, [] { return platform::NetworkManagerRas::IsOnSystemBus(kProbeTimeoutMs); },
        [&registry] { return platform::RasPhonebook(registry).entryNames().isEmpty(); });
    const QString folder = QString::fromLatin1(platform::kDialUpNetworkingFolder);
    if (real) {
        platform::NetworkManagerRas::Options options;
        options.showAllConnections =
            GetSettingInt(IDS_SECTION_SETTINGS, IDS_SHOW_ALL_CONNECTIONS, 0) != 0;
        m_networkManager = std::make_unique<platform::NetworkManagerRas>(keyring, dialogs, options);
        platform::RegisterFolderHandler(
            folder, [service = m_networkManager.get()] { return service->ShowConnectionEditor(); });
    } else {
        m_simulated = std::make_unique<platform::SimulatedRas>(registry, keyring);
        m_simulated->ShowWindows(std::make_unique<platform::RasServiceWindows>(*m_simulated));
        platform::RegisterFolderHandler(
            folder, [service = m_simulated.get()] { return service->ShowPhonebookWindow(); });
    }
}

// The folder handler holds a bare pointer to the service. This body runs before the members are
// destroyed, so the handler is gone while the service still exists.
CRasService::~CRasService() {
    platform::UnregisterFolderHandler(QString::fromLatin1(platform::kDialUpNetworkingFolder));
}

platform::IRas* CRasService::service() const {
    if (m_networkManager)
        return m_networkManager.get();
    return m_simulated.get();
}

QString CRasService::startTrace() const {
    return m_networkManager ? QStringLiteral("Remote access service: NetworkManager")
                            : QStringLiteral("Remote access service: simulated");
}

// The service is both sender and context, so the connection ends with it. With the simulated
// service the callback is dropped.
void CRasService::onTrace(const std::function<void(const QString&)>& trace) {
    if (m_networkManager)
        QObject::connect(m_networkManager.get(), &platform::NetworkManagerRas::trace,
                         m_networkManager.get(), trace);
}
