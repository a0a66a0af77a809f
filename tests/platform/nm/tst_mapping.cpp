// How NetworkManager's profiles, states and reasons read as the service's entries, states
// and errors.
#include "platform/nm/NmDBus.h"
#include "platform/nm/NmMapping.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QTest>

using namespace platform;
using namespace platform::nm;

// Calls the mapping functions directly, with no bus or daemon. Qt Test runs a slot once for each
// row that the slot of the same name ending in _data has filled in; the two slots without such a
// partner run once.
class MappingTest : public QObject {
    Q_OBJECT
private slots:
    void listedTypes_data();
    void listedTypes();
    void deviceTypes_data();
    void deviceTypes();
    void repeatedIdsAreNumberedInUuidOrder();
    void dialStates_data();
    void dialStates();
    void deviceReasons_data();
    void deviceReasons();
    void activeReasons_data();
    void activeReasons();
    void mistypedValuesReadAsAbsent();
};

// The type is also the row's name, so a failure names the type at fault.
void MappingTest::listedTypes_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("dialUp");
    for (const char* type : {"gsm", "cdma", "pppoe", "bluetooth", "vpn", "wireguard"})
        QTest::newRow(type) << type << true;
    for (const char* type : {"802-3-ethernet", "802-11-wireless", "bridge", "loopback"})
        QTest::newRow(type) << type << false;
}

// The second argument widens the list: with false just the dial-up types pass, with true the
// others do as well. An empty type is refused even then.
void MappingTest::listedTypes() {
    QFETCH(QString, type);
    QFETCH(bool, dialUp);
    QCOMPARE(IsListed(type, false), dialUp);
    QVERIFY(IsListed(type, true));
    QVERIFY(!IsListed(QString(), true));
}

// userSetting and userKey name the settings group and the key in it that hold the user name. The
// key differs by type: VPN profiles use "user-name" with a hyphen, the modem and PPPoE groups
// "username".
void MappingTest::deviceTypes_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("userSetting");
    QTest::addColumn<QString>("userKey");
    QTest::newRow("gsm") << "gsm"
                         << "modem"
                         << "gsm"
                         << "username";
    QTest::newRow("cdma") << "cdma"
                          << "modem"
                          << "cdma"
                          << "username";
    // Shown as a modem like gsm and cdma, but without a place for a user name, so both parts of
    // the pair are empty.
    QTest::newRow("bluetooth") << "bluetooth"
                               << "modem"
                               << ""
                               << "";
    QTest::newRow("pppoe") << "pppoe"
                           << "PPPoE"
                           << "pppoe"
                           << "username";
    QTest::newRow("vpn") << "vpn"
                         << "vpn"
                         << "vpn"
                         << "user-name";
    QTest::newRow("wireguard") << "wireguard"
                               << "vpn"
                               << ""
                               << "";
    // A type with no device name of its own is passed through unchanged.
    QTest::newRow("ethernet") << "802-3-ethernet"
                              << "802-3-ethernet"
                              << ""
                              << "";
}

void MappingTest::deviceTypes() {
    QFETCH(QString, type);
    QFETCH(QString, device);
    QFETCH(QString, userSetting);
    QFETCH(QString, userKey);
    QCOMPARE(DeviceTypeText(type), device);
    QCOMPARE(UserNameKey(type).first, userSetting);
    QCOMPARE(UserNameKey(type).second, userKey);
}

// Among the three profiles called Work, a-uuid comes first and keeps the plain name, b-uuid gets
// (2) and c-uuid (3). The names come back in the order of the input, so the first profile, c-uuid,
// reads "Work (3)". Home occurs once and gets no number.
void MappingTest::repeatedIdsAreNumberedInUuidOrder() {
    const std::vector<Profile> profiles{
        {"/p/1", "c-uuid", "Work", "vpn", {}},
        {"/p/2", "a-uuid", "Work", "vpn", {}},
        {"/p/3", "x-uuid", "Home", "gsm", {}},
        {"/p/4", "b-uuid", "Work", "vpn", {}},
    };
    QCOMPARE(EntryNames(profiles), (QStringList{"Work (3)", "Work", "Home", "Work (2)"}));
    // The numbers follow the profiles, not the order NetworkManager lists them in.
    const std::vector<Profile> reversed(profiles.rbegin(), profiles.rend());
    // Reversed, the input starts with b-uuid and ends with c-uuid, yet each profile keeps the name
    // it had above. A name the program has stored thus still means the same profile.
    QCOMPARE(EntryNames(reversed), (QStringList{"Work (2)", "Home", "Work", "Work (3)"}));
}

// The numbers are NetworkManager's device states. The three steps from 70 to 90 fall together into
// RASCS_AuthProject, so a dial can report that state more than once.
void MappingTest::dialStates_data() {
    QTest::addColumn<uint>("deviceState");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("rasState");
    QTest::newRow("prepare") << 40u << true << int(RASCS_OpenPort);
    QTest::newRow("config") << 50u << true << int(RASCS_ConnectDevice);
    QTest::newRow("need-auth") << 60u << true << int(RASCS_Authenticate);
    QTest::newRow("ip-config") << 70u << true << int(RASCS_AuthProject);
    QTest::newRow("ip-check") << 80u << true << int(RASCS_AuthProject);
    QTest::newRow("secondaries") << 90u << true << int(RASCS_AuthProject);
    QTest::newRow("activated") << 100u << true << int(RASCS_Connected);
    // A state that is no part of a dial, known or not, has no counterpart; the 0 fills the column
    // and is not compared.
    QTest::newRow("disconnected") << 30u << false << 0;
    QTest::newRow("unknown value") << 7777u << false << 0;
}

void MappingTest::dialStates() {
    QFETCH(uint, deviceState);
    QFETCH(bool, known);
    QFETCH(int, rasState);
    // Starts with a value that no row expects, so a function that returns true without writing the
    // state fails the comparison.
    RASCONNSTATE state = RASCS_Interactive;
    QCOMPARE(DialStateFor(deviceState, &state), known);
    if (known)
        QCOMPARE(int(state), rasState);
}

// wasConnected tells whether the line was up when the reason came. An empty words column sets no
// demand on the text, as any string contains the empty one.
void MappingTest::deviceReasons_data() {
    QTest::addColumn<uint>("reason");
    QTest::addColumn<bool>("wasConnected");
    QTest::addColumn<uint>("error");
    QTest::addColumn<QString>("words");
    QTest::newRow("modem busy") << 23u << false << uint(ERROR_LINE_BUSY) << "busy";
    QTest::newRow("no dial tone") << 24u << false << uint(ERROR_NO_DIALTONE) << "dial tone";
    QTest::newRow("no carrier") << 25u << false << uint(ERROR_NO_CARRIER) << "carrier";
    QTest::newRow("dial timeout") << 26u << false << uint(ERROR_NO_ANSWER) << "timed out";
    QTest::newRow("ppp failed") << 14u << false << uint(ERROR_HARDWARE_FAILURE) << "PPP";
    QTest::newRow("ppp start failed") << 12u << false << uint(ERROR_HARDWARE_FAILURE) << "PPP";
    QTest::newRow("modem failed") << 57u << false << uint(ERROR_HARDWARE_FAILURE) << "modem";
    // A missing secret and a failed PIN check both count as a login failure; their texts keep them
    // apart.
    QTest::newRow("no secrets") << 7u << false << uint(ERROR_AUTHENTICATION_FAILURE) << "secrets";
    QTest::newRow("pin check") << 34u << false << uint(ERROR_AUTHENTICATION_FAILURE) << "PIN";
    // The same reason gives two errors: 40 on a line that was up means the other side
    // disconnected, while during a dial it is a hardware failure. The unknown reason 9999 divides
    // the same way.
    QTest::newRow("carrier lost, up") << 40u << true << uint(ERROR_REMOTE_DISCONNECTION) << "";
    QTest::newRow("carrier lost, dialling") << 40u << false << uint(ERROR_HARDWARE_FAILURE) << "";
    QTest::newRow("unknown, up") << 9999u << true << uint(ERROR_REMOTE_DISCONNECTION) << "";
    QTest::newRow("unknown, dialling") << 9999u << false << uint(ERROR_HARDWARE_FAILURE) << "";
}

void MappingTest::deviceReasons() {
    QFETCH(uint, reason);
    QFETCH(bool, wasConnected);
    QFETCH(uint, error);
    QFETCH(QString, words);
    QCOMPARE(uint(ErrorForDeviceReason(reason, wasConnected)), error);
    QVERIFY2(DeviceReasonText(reason).contains(words), qPrintable(DeviceReasonText(reason)));
    // An error that the mapping can yield must also have a text to show to the user.
    QVERIFY(RasErrorText(error) != nullptr);
}

// These reasons belong to the active connection and are numbered apart from the device's: missing
// secrets are 9 here but 7 in deviceReasons_data, so the two functions cannot stand in for each
// other.
void MappingTest::activeReasons_data() {
    QTest::addColumn<uint>("reason");
    QTest::addColumn<bool>("wasConnected");
    QTest::addColumn<uint>("error");
    QTest::newRow("login refused") << 10u << false << uint(ERROR_AUTHENTICATION_FAILURE);
    QTest::newRow("no secrets") << 9u << false << uint(ERROR_AUTHENTICATION_FAILURE);
    QTest::newRow("timeout") << 6u << false << uint(ERROR_NO_ANSWER);
    QTest::newRow("user") << 2u << true << uint(ERROR_USER_DISCONNECTION);
    // As with devices, reason 4 is a remote disconnection on a line that was up and a hardware
    // failure during a dial.
    QTest::newRow("service stopped, up") << 4u << true << uint(ERROR_REMOTE_DISCONNECTION);
    QTest::newRow("service stopped, dialling") << 4u << false << uint(ERROR_HARDWARE_FAILURE);
}

void MappingTest::activeReasons() {
    QFETCH(uint, reason);
    QFETCH(bool, wasConnected);
    QFETCH(uint, error);
    QCOMPARE(uint(ErrorForActiveReason(reason, wasConnected)), error);
}

// QVariant would gladly convert between types, turning 42 into "42". The readers must look at the
// stored type instead and give an empty or absent value when it is not the expected one.
void MappingTest::mistypedValuesReadAsAbsent() {
    QCOMPARE(TextValue(QVariant(42u)), QString());
    QCOMPARE(TextValue(QVariant(QStringLiteral("ppp0"))), QStringLiteral("ppp0"));
    QCOMPARE(UIntValue(QVariant(QStringLiteral("100"))), std::nullopt);
    // Refused rather than converted, as -1 would wrap to 4294967295 in an unsigned value.
    QCOMPARE(UIntValue(QVariant(int(-1))), std::nullopt);
    QCOMPARE(UIntValue(QVariant(100u)), std::optional<uint32_t>(100));
    QCOMPARE(PathValue(QVariant(QStringLiteral("/org/x"))), QString());
    // NetworkManager writes "/" where there is no object, so it reads as no path, just as a wrong
    // type does.
    QCOMPARE(PathValue(QVariant::fromValue(QDBusObjectPath("/"))), QString());
    QCOMPARE(PathValue(QVariant::fromValue(QDBusObjectPath("/org/x"))), QStringLiteral("/org/x"));
    // A list of strings is not a list of object paths, even if its text looks like one.
    QVERIFY(PathListValue(QVariant(QStringList{"/org/x"})).isEmpty());
    QVERIFY(MapListValue(QVariant(QStringLiteral("10.0.0.1"))).isEmpty());
    // Settings are a map of maps; a flat map is refused for its type, and the missing value
    // differs from valid but empty settings.
    QVERIFY(!SettingsValue(QVariant(QVariantMap())).has_value());
}

// Needs no display; it creates a QCoreApplication and runs the slots.
QTEST_GUILESS_MAIN(MappingTest)
#include "tst_mapping.moc"
