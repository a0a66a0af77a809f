/*
 * Sends one Notify call over the session bus for each message and returns at once; without a bus
 * connection the message is dropped.
 */
#include "platform/notify/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
constexpr int kServerDecidesTimeout = -1;
} // namespace

DBusNotifier::DBusNotifier(QString applicationName)
    : m_applicationName(std::move(applicationName)) {}

void DBusNotifier::notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                       kService, QStringLiteral("Notify"));
    // The arguments go by position and type, susssasa{sv}i, hence 0u and not 0: the second is
    // unsigned, and zero replaces no earlier notification.
    call << m_applicationName << 0u << QString() << summary << body << QStringList()
         << QVariantMap() << kServerDecidesTimeout;
    // Nobody to start it for us: a desktop without the service just shows nothing.
    call.setAutoStartService(false);
    // The pending reply is discarded, so an error answer goes unnoticed.
    bus.asyncCall(call);
}

} // namespace platform
