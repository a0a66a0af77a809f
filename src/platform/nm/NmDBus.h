#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// Reading what NetworkManager says without trusting it: every value is checked for the
// D-Bus type it should have, and a missing or mistyped one reads as absent.
namespace platform::nm {

using ConnectionSettings = QMap<QString, QVariantMap>; // a{sa{sv}}

inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
inline const QString kManagerInterface = kService;
inline const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
inline const QString kConnectionInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
inline const QString kActiveInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString kIp4Interface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
inline const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Registers the D-Bus types of the settings dictionaries; safe to call more than once.
void RegisterTypes();

QString TextValue(const QVariant& value);
std::optional<uint32_t> UIntValue(const QVariant& value);
// An object path; "/" and anything that is not a path read as empty.
QString PathValue(const QVariant& value);
QStringList PathListValue(const QVariant& value);
QList<QVariantMap> MapListValue(const QVariant& value);
QVariantMap MapValue(const QVariant& value);
std::optional<ConnectionSettings> SettingsValue(const QVariant& value);

// One method call with a time limit. On failure, error gets the D-Bus error name and message.
struct CallResult {
    QDBusMessage reply;
    QString errorName;
    QString errorText;
    bool ok() const { return errorName.isEmpty(); }
    bool timedOut() const;
};
CallResult Call(QDBusConnection& bus, const QString& path, const QString& interface,
                const QString& method, const QVariantList& arguments, int timeoutMs);
// Properties.GetAll; empty on any failure.
QVariantMap GetAll(QDBusConnection& bus, const QString& path, const QString& interface,
                   int timeoutMs, CallResult* result = nullptr);

} // namespace platform::nm

Q_DECLARE_METATYPE(platform::nm::ConnectionSettings)
