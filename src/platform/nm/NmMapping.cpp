/*
 * Translates NetworkManager's connection types, device states and reason numbers into remote
 * access dial states, error codes and short texts, and works out the entry names of profiles.
 * Device reasons and active connection reasons are numbered separately, so each has its own table,
 * and the same three templates search both. Results depend on the arguments alone, and no state is
 * kept between calls that could change them.
 */
#include "platform/nm/NmMapping.h"

#include <QHash>
#include <algorithm>
#include <map>

namespace platform::nm {

namespace {

// A row with error 0 is still worth having: it supplies the text while the code comes from the
// fallback in ErrorFor.
struct ReasonRow {
    uint32_t reason;
    DWORD error; // 0: 629 or 630 by whether the line was up
    const char* text;
};

// NMDeviceStateReason values that matter to a dial-up line.
constexpr ReasonRow kDeviceReasons[] = {
    {4, 0, "the configuration failed"},
    {5, 0, "no IP configuration could be got"},
    {6, 0, "the IP configuration expired"},
    {7, ERROR_AUTHENTICATION_FAILURE, "the secrets were required but not given"},
    {12, ERROR_HARDWARE_FAILURE, "the PPP service failed to start"},
    {13, ERROR_HARDWARE_FAILURE, "the PPP service disconnected"},
    {14, ERROR_HARDWARE_FAILURE, "the PPP service failed"},
    {23, ERROR_LINE_BUSY, "the modem is busy"},
    {24, ERROR_NO_DIALTONE, "the modem has no dial tone"},
    {25, ERROR_NO_CARRIER, "the modem found no carrier"},
    {26, ERROR_NO_ANSWER, "the modem dial timed out"},
    {27, ERROR_HARDWARE_FAILURE, "the modem dial failed"},
    {28, ERROR_HARDWARE_FAILURE, "the modem could not be initialised"},
    {29, ERROR_AUTHENTICATION_FAILURE, "the access point name was refused"},
    {31, ERROR_AUTHENTICATION_FAILURE, "the network refused the registration"},
    {34, ERROR_AUTHENTICATION_FAILURE, "the PIN check failed"},
    {36, 0, "the device was removed"},
    {38, 0, "the profile was removed"},
    {39, ERROR_USER_DISCONNECTION, "it was disconnected by request"},
    {40, 0, "the carrier was lost"},
    {43, ERROR_HARDWARE_FAILURE, "the modem was not found"},
    {44, ERROR_HARDWARE_FAILURE, "the Bluetooth connection failed"},
    {45, ERROR_HARDWARE_FAILURE, "no SIM card is inserted"},
    {46, ERROR_AUTHENTICATION_FAILURE, "the SIM card needs its PIN"},
    {47, ERROR_AUTHENTICATION_FAILURE, "the SIM card needs its PUK"},
    {48, ERROR_HARDWARE_FAILURE, "the SIM card is wrong"},
    {52, ERROR_HARDWARE_FAILURE, "ModemManager is not running"},
    {57, ERROR_HARDWARE_FAILURE, "the modem failed"},
    {59, ERROR_AUTHENTICATION_FAILURE, "the SIM PIN is incorrect"},
};

// NMActiveConnectionStateReason values.
constexpr ReasonRow kActiveReasons[] = {
    {2, ERROR_USER_DISCONNECTION, "it was disconnected by request"},
    {3, 0, "its device disconnected"},
    {4, 0, "the VPN service stopped"},
    {5, 0, "the IP configuration was not valid"},
    {6, ERROR_NO_ANSWER, "the connection attempt timed out"},
    {7, ERROR_HARDWARE_FAILURE, "the VPN service did not start in time"},
    {8, ERROR_HARDWARE_FAILURE, "the VPN service failed to start"},
    {9, ERROR_AUTHENTICATION_FAILURE, "no valid secrets were given"},
    {10, ERROR_AUTHENTICATION_FAILURE, "the login was refused"},
    {11, 0, "the profile was removed"},
    {13, ERROR_HARDWARE_FAILURE, "the device could not be made ready"},
    {14, 0, "the device was removed"},
};

// Taking the array by reference keeps its length in the type, so one template serves tables of
// different sizes. The pointer leads into a constant table and stays valid; it is null for a
// reason without a row.
template <size_t N> const ReasonRow* Find(const ReasonRow (&rows)[N], uint32_t reason) {
    const auto found =
        std::find_if(std::begin(rows), std::end(rows),
                     [reason](const ReasonRow& row) { return row.reason == reason; });
    return found == std::end(rows) ? nullptr : found;
}

// Device reason 25 gives ERROR_NO_CARRIER whether or not the line was up. Reason 40 has a row with
// error 0, so it gives 629 after a connection and 630 before one, and a reason without a row does
// the same. The result is therefore never 0, which would read as success.
template <size_t N> DWORD ErrorFor(const ReasonRow (&rows)[N], uint32_t reason, bool wasConnected) {
    const ReasonRow* row = Find(rows, reason);
    if (row && row->error)
        return row->error;
    return wasConnected ? ERROR_REMOTE_DISCONNECTION : ERROR_HARDWARE_FAILURE;
}

template <size_t N> QString TextFor(const ReasonRow (&rows)[N], uint32_t reason) {
    const ReasonRow* row = Find(rows, reason);
    return row ? QString::fromLatin1(row->text) : QString();
}

} // namespace

// The match is exact and case-sensitive, and an empty type is not in the list.
bool IsDialUpType(const QString& connectionType) {
    static const QStringList types{QStringLiteral("gsm"),   QStringLiteral("cdma"),
                                   QStringLiteral("pppoe"), QStringLiteral("bluetooth"),
                                   QStringLiteral("vpn"),   QStringLiteral("wireguard")};
    return types.contains(connectionType);
}

// Even with showAll, a profile whose type is empty is left out. "802-11-wireless" is listed only
// with showAll, "gsm" either way.
bool IsListed(const QString& connectionType, bool showAll) {
    return showAll ? !connectionType.isEmpty() : IsDialUpType(connectionType);
}

QString DeviceTypeText(const QString& connectionType) {
    if (connectionType == QLatin1String("gsm") || connectionType == QLatin1String("cdma") ||
        connectionType == QLatin1String("bluetooth"))
        return QStringLiteral("modem");
    if (connectionType == QLatin1String("pppoe"))
        return QStringLiteral("PPPoE");
    if (connectionType == QLatin1String("vpn") || connectionType == QLatin1String("wireguard"))
        return QStringLiteral("vpn");
    // Reached by the types outside the dial-up list, which can be listed when all are shown.
    return connectionType;
}

std::pair<QString, QString> UserNameKey(const QString& connectionType) {
    // For these types the setting that holds the user name is called the same as the connection
    // type, so the type doubles as the setting name.
    if (connectionType == QLatin1String("gsm") || connectionType == QLatin1String("cdma") ||
        connectionType == QLatin1String("pppoe"))
        return {connectionType, QStringLiteral("username")};
    if (connectionType == QLatin1String("vpn"))
        return {QStringLiteral("vpn"), QStringLiteral("user-name")};
    // Bluetooth and WireGuard profiles end here too, so a caller has to check for an empty pair
    // before using it as a place to write.
    return {};
}

// Groups the profiles by id, numbers each group in uuid order and writes each name back at the
// profile's own index. With "Office" (uuid b), "Home" and "Office" (uuid a) the result is "Office
// (2)", "Home", "Office".
QStringList EntryNames(const std::vector<Profile>& profiles) {
    std::map<QString, std::vector<size_t>> byId;
    for (size_t i = 0; i < profiles.size(); ++i)
        byId[profiles[i].id].push_back(i);
    // Sized up front because the names are filled in group by group, not from first to last.
    QStringList names(qsizetype(profiles.size()));
    for (auto& [id, indexes] : byId) {
        std::sort(indexes.begin(), indexes.end(), [&](size_t a, size_t b) {
            // The path settles equal uuids, so the numbering does not hang on the order in which
            // the profiles were passed.
            return profiles[a].uuid != profiles[b].uuid ? profiles[a].uuid < profiles[b].uuid
                                                        : profiles[a].path < profiles[b].path;
        });
        for (size_t n = 0; n < indexes.size(); ++n)
            names[qsizetype(indexes[n])] =
                n == 0 ? id : QStringLiteral("%1 (%2)").arg(id).arg(n + 1);
    }
    return names;
}

// Writes *state only when it returns true; after false the caller's value is unchanged and must
// not be taken as news.
bool DialStateFor(uint32_t deviceState, RASCONNSTATE* state) {
    switch (deviceState) {
    case kDevicePrepare:
        *state = RASCS_OpenPort;
        return true;
    case kDeviceConfig:
        *state = RASCS_ConnectDevice;
        return true;
    case kDeviceNeedAuth:
        *state = RASCS_Authenticate;
        return true;
    // Three device states share one dial state, so a dial going through 70, 80 and 90 yields
    // RASCS_AuthProject three times in a row.
    case kDeviceIpConfig:
    case kDeviceIpCheck:
    case kDeviceSecondaries:
        *state = RASCS_AuthProject;
        return true;
    case kDeviceActivated:
        *state = RASCS_Connected;
        return true;
    // Deactivating (110), failed (120) and numbers outside the enum land here. The end of a line
    // is not a step of the dial; its error comes from the reason functions below.
    default:
        return false;
    }
}

// Takes device reasons only. Both kinds are plain uint32_t, so the compiler will not catch a
// mix-up: 7 means missing secrets here, but a VPN service that was slow to start in
// ErrorForActiveReason.
DWORD ErrorForDeviceReason(uint32_t reason, bool wasConnected) {
    return ErrorFor(kDeviceReasons, reason, wasConnected);
}

DWORD ErrorForActiveReason(uint32_t reason, bool wasConnected) {
    return ErrorFor(kActiveReasons, reason, wasConnected);
}

// Can return a text even where the error code is only the general 629 or 630, as for reason 36, so
// the text may tell more than the code.
QString DeviceReasonText(uint32_t reason) {
    return TextFor(kDeviceReasons, reason);
}

// Reason 11 reads "the profile was removed" here, while the device table has no row for 11 and
// would give an empty text.
QString ActiveReasonText(uint32_t reason) {
    return TextFor(kActiveReasons, reason);
}

} // namespace platform::nm
