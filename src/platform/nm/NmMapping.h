#pragma once

#include "platform/ras/Ras.h"

#include <QString>
#include <QStringList>
#include <vector>

// How NetworkManager's profiles, states and reasons read as the remote access service's
// entries, states and errors.
//
//   entries        settings connections of the dial-up types (all with "show all"), by
//                  connection.id; repeated ids get " (2)", " (3)" in uuid order
//   dial           ActivateConnection(profile, "/", "/"); device states give the dial states
//   hang up        DeactivateConnection; the handle goes once the state is deactivated
//   projection     the active connection's IP4Config AddressData and Gateway
//   dial params    user name from the profile, password from the program's keyring, handed
//                  over by the program's own secret agent
//   entry dialogs  nm-connection-editor
namespace platform::nm {

// The connection types a dial-up program has any business with.
bool IsDialUpType(const QString& connectionType);
bool IsListed(const QString& connectionType, bool showAll);

// Device type text of a connection type: "modem", "PPPoE", "vpn", else the type itself.
QString DeviceTypeText(const QString& connectionType);
// Setting and key holding the profile's user name, empty when the type has none.
std::pair<QString, QString> UserNameKey(const QString& connectionType);

struct Profile {
    QString path;
    QString uuid;
    QString id;
    QString type;
    QString userName;
};

// The entry name of each profile, in the profiles' order: the id, and for ids that are not
// unique " (2)", " (3)"... in uuid order, so names stay put while the profiles do.
QStringList EntryNames(const std::vector<Profile>& profiles);

// NMDeviceState values the dial walks through.
enum DeviceState : uint32_t {
    kDevicePrepare = 40,
    kDeviceConfig = 50,
    kDeviceNeedAuth = 60,
    kDeviceIpConfig = 70,
    kDeviceIpCheck = 80,
    kDeviceSecondaries = 90,
    kDeviceActivated = 100,
    kDeviceDeactivating = 110,
    kDeviceFailed = 120,
};
enum ActiveState : uint32_t {
    kActiveActivating = 1,
    kActiveActivated = 2,
    kActiveDeactivating = 3,
    kActiveDeactivated = 4,
};

// The dial state a device state stands for; false when it says nothing new.
bool DialStateFor(uint32_t deviceState, RASCONNSTATE* state);

// The error a device state reason stands for; wasConnected picks 629 over 630 for the
// reasons that have no better code.
DWORD ErrorForDeviceReason(uint32_t reason, bool wasConnected);
// The same for an active connection's state reason (VPN connections give only these).
DWORD ErrorForActiveReason(uint32_t reason, bool wasConnected);
// A reason in words, empty for one without meaning to the user.
QString DeviceReasonText(uint32_t reason);
QString ActiveReasonText(uint32_t reason);

// Device state reasons the program tells apart.
enum DeviceReason : uint32_t {
    kReasonNoSecrets = 7,
    kReasonUserRequested = 39,
};
// Active connection reason: the user (anybody) deactivated it.
constexpr uint32_t kActiveReasonUserDisconnected = 2;

} // namespace platform::nm
