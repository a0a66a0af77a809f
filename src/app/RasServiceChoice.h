#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class IRas;
class IRegistry;
class IKeyring;
class IDialogs;
class SimulatedRas;
class NetworkManagerRas;
} // namespace platform

// Which remote access service the program runs on: the stored setting "Remote access
// service" ("Settings"), overridden for one run by --service=.
enum class CRasServiceRule { Simulated, NetworkManager, Auto };

// "simulated", "networkmanager" or "auto", in any letter case.
std::optional<CRasServiceRule> ParseRasServiceRule(const QString& text);
// The stored setting ("auto" when missing or not one of the three; needs the registry
// installed).
CRasServiceRule StoredRasServiceRule();
// The --service= value among the arguments: nothing when absent, the text when it is there.
std::optional<QString> RasServiceSwitch(const QStringList& arguments);
// The arguments without the --service= switch, for the rest of the command line.
QStringList WithoutRasServiceSwitch(QStringList arguments);

// auto: NetworkManager when it is on the system bus and the simulated phonebook is empty.
bool UseNetworkManager(CRasServiceRule rule, const std::function<bool()>& networkManagerOnBus,
                       const std::function<bool()>& simulatedPhonebookEmpty);

// The service in use for this run, with its Dial-Up Networking folder registered.
class CRasService {
public:
    CRasService(CRasServiceRule rule, platform::IRegistry& registry, platform::IKeyring& keyring,
                platform::IDialogs& dialogs);
    ~CRasService();

    platform::IRas* service() const;
    // The line the trace shows at start.
    QString startTrace() const;
    // Lines the service has to say on the way (an unanswered call, a service that left).
    void onTrace(const std::function<void(const QString&)>& trace);

private:
    std::unique_ptr<platform::SimulatedRas> m_simulated;
    std::unique_ptr<platform::NetworkManagerRas> m_networkManager;
};
