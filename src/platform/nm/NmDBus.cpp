/*
 * Sends blocking method calls over D-Bus and turns the loosely typed values that come back into
 * plain Qt types. Call does the sending, and GetAll builds on it and on MapValue. The readers test
 * the exact type before converting, so a mismatch gives an empty value or nullopt, not a converted
 * guess. RegisterTypes has to run before a settings dictionary is sent, because Qt can only
 * marshal types it knows.
 */
#include "platform/nm/NmDBus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace platform::nm {

namespace {

// A complex value inside a variant arrives as a D-Bus argument still to be read.
std::optional<QDBusArgument> Argument(const QVariant& value, const char* signature) {
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    auto argument = qvariant_cast<QDBusArgument>(value);
    // Streaming out of an argument of another shape would not give usable data, so the signature
    // has to match exactly. An empty array still carries its full signature and passes.
    if (argument.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    return argument;
}

// Removes one variant layer if there is one, so the readers take a wrapped value and a bare one
// alike.
QVariant Unwrapped(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

void RegisterTypes() {
    qDBusRegisterMetaType<ConnectionSettings>();
    // The secret agent's slots name the type as written; D-Bus looks it up by that name.
    qRegisterMetaType<ConnectionSettings>("QMap<QString,QVariantMap>");
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

// A successful result has an empty error name and so gives false.
bool CallResult::timedOut() const {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}

QString TextValue(const QVariant& value) {
    const QVariant plain = Unwrapped(value);
    // toString() would also convert numbers: without the type test a uint 7 would read as "7", not
    // as empty.
    return plain.metaType() == QMetaType::fromType<QString>() ? plain.toString() : QString();
}

// Only a 32-bit unsigned value counts. The optional keeps a real 0 apart from an absent value.
std::optional<uint32_t> UIntValue(const QVariant& value) {
    const QVariant plain = Unwrapped(value);
    if (plain.metaType() != QMetaType::fromType<uint>())
        return std::nullopt;
    return plain.toUInt();
}

QString PathValue(const QVariant& value) {
    const QVariant plain = Unwrapped(value);
    if (plain.metaType() != QMetaType::fromType<QDBusObjectPath>())
        return QString();
    const QString path = qvariant_cast<QDBusObjectPath>(plain).path();
    return path == QLatin1String("/") ? QString() : path;
}

QStringList PathListValue(const QVariant& value) {
    const QVariant plain = Unwrapped(value);
    QStringList paths;
    // The list may come already converted by Qt or as a raw argument, so both forms are read.
    if (plain.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>()) {
        for (const QDBusObjectPath& path : qvariant_cast<QList<QDBusObjectPath>>(plain))
            paths << path.path();
    } else if (auto argument = Argument(plain, "ao")) {
        QList<QDBusObjectPath> list;
        *argument >> list;
        for (const QDBusObjectPath& path : list)
            paths << path.path();
    }
    // "/" stands for no object, so "/a", "/", "/b" comes out as "/a", "/b".
    paths.removeAll(QStringLiteral("/"));
    return paths;
}

QList<QVariantMap> MapListValue(const QVariant& value) {
    QList<QVariantMap> maps;
    if (auto argument = Argument(Unwrapped(value), "aa{sv}"))
        *argument >> maps;
    return maps;
}

QVariantMap MapValue(const QVariant& value) {
    const QVariant plain = Unwrapped(value);
    if (plain.metaType() == QMetaType::fromType<QVariantMap>())
        return plain.toMap();
    QVariantMap map;
    if (auto argument = Argument(plain, "a{sv}"))
        *argument >> map;
    return map;
}

std::optional<ConnectionSettings> SettingsValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<ConnectionSettings>())
        return qvariant_cast<ConnectionSettings>(value);
    // No variant layer is removed here. Returning nullopt keeps a mistyped value apart from an
    // empty dictionary.
    auto argument = Argument(value, "a{sa{sv}}");
    if (!argument)
        return std::nullopt;
    ConnectionSettings settings;
    *argument >> settings;
    return settings;
}

CallResult Call(QDBusConnection& bus, const QString& path, const QString& interface,
                const QString& method, const QVariantList& arguments, int timeoutMs) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    CallResult result;
    // Blocks the calling thread for up to timeoutMs without running its event loop, so no other
    // slot of that thread runs meanwhile.
    result.reply = bus.call(message, QDBus::Block, timeoutMs);
    if (result.reply.type() != QDBusMessage::ReplyMessage) {
        result.errorName = result.reply.errorName();
        // ok() looks only at the error name, so a failure without one would pass for success.
        if (result.errorName.isEmpty())
            result.errorName = QStringLiteral("org.freedesktop.DBus.Error.Failed");
        result.errorText = result.reply.errorMessage();
    }
    return result;
}

QVariantMap GetAll(QDBusConnection& bus, const QString& path, const QString& interface,
                   int timeoutMs, CallResult* result) {
    CallResult call =
        Call(bus, path, kPropertiesInterface, QStringLiteral("GetAll"), {interface}, timeoutMs);
    QVariantMap properties;
    if (call.ok() && !call.reply.arguments().isEmpty())
        properties = MapValue(call.reply.arguments().constFirst());
    // Moved out last, since the reply is read above. A reply of the wrong type leaves the map
    // empty while the result is still ok.
    if (result)
        *result = std::move(call);
    return properties;
}

} // namespace platform::nm
