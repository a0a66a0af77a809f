#pragma once

// What a test on the private keyring session of keyring-session.sh asks of it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <optional>

// "unlocked" or "locked"; empty outside such a session.
inline QString KeyringSession() {
    return qEnvironmentVariable("DV_KEYRING_SESSION");
}

// Why the test function cannot run in this session, empty when it can: functions whose names
// start with "locked" need the locked keyring, the others the unlocked one.
inline QString WrongKeyringSession(const char* testFunction) {
    if (KeyringSession().isEmpty())
        return QStringLiteral("needs the private keyring session of keyring-session.sh");
    const bool locked = QByteArray(testFunction).startsWith("locked");
    if (locked != (KeyringSession() == QLatin1String("locked")))
        return QStringLiteral("runs in the other keyring session");
    return {};
}

// What `secret-tool lookup` prints for the entry's item, or nothing when it finds none.
inline std::optional<QString> KeyringLookup(const QString& entry) {
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", "Dialvane 95", "user", entry});
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Whether a Secret Service owns its name on the session bus.
inline bool KeyringOnBus() {
    QProcess send;
    send.start("dbus-send",
               {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    return send.waitForFinished(30000) && send.readAllStandardOutput().contains("true");
}
