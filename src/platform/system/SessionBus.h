#pragma once

// Whether this run has a session bus, and keeping libdbus from starting one. With no address
// given and none in the user's runtime folder, any session-bus call (the toolkit's
// accessibility bridge makes one at the first widget text) runs "dbus-launch --autolaunch",
// and the bus it starts outlives the program.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

namespace platform {

inline constexpr char kSessionBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// An address libdbus refuses at once, without starting anything.
inline constexpr char kNoSessionBus[] = "disabled:";

inline bool SessionBusNamed() {
    const QByteArray address = qgetenv(kSessionBusVariable);
    if (!address.isEmpty())
        return address != kNoSessionBus;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat status {};
    return !runtime.isEmpty() &&
           ::stat(QFile::encodeName(runtime + QStringLiteral("/bus")).constData(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

// Whether this process told libdbus there is no session bus.
inline bool g_sessionBusRefused = false;

// Before the toolkit starts: where no bus is named, none is started either.
inline void RefuseSessionBusAutolaunch() {
    if (SessionBusNamed())
        return;
    qputenv(kSessionBusVariable, kNoSessionBus);
    g_sessionBusRefused = true;
}

// The environment of a program this one starts, as the user gave it: that program is free to
// find or start a bus of its own.
inline QProcessEnvironment ChildEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (g_sessionBusRefused)
        environment.remove(QString::fromLatin1(kSessionBusVariable));
    return environment;
}

// Starts a program for the user, detached, in that environment.
inline bool StartDetached(const QString& program, const QStringList& arguments,
                          const QString& directory = QString(), qint64* pid = nullptr) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(directory);
    process.setProcessEnvironment(ChildEnvironment());
    return process.startDetached(pid);
}

} // namespace platform
