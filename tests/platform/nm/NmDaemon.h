#pragma once

#include "platform/nm/NmDBus.h"

#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// Runs tests/support/nm-private.sh; its standard output through output.
bool RunNmScript(const QStringList& arguments, QString* output = nullptr);

// A real NetworkManager on a private system bus, in a network namespace of the test's own.
// The bus address is set for the whole process: the D-Bus library reads it only once.
class NmDaemon {
public:
    NmDaemon();
    ~NmDaemon();
    bool isUp() const { return m_up; }
    QString log() const;

    // Stops the daemon with the signal; the bus stays.
    void kill(const QString& signal = QStringLiteral("KILL"));
    bool restart();

    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("nm-test")); }
    // Adds a profile through Settings.AddConnection; its object path.
    QString addConnection(const platform::nm::ConnectionSettings& settings);
    QString addEthernet(const QString& id, const QString& address = QStringLiteral("10.99.0.1"));
    QString addPppoe(const QString& id);
    QStringList profilePaths();
    // The daemon's own files (profiles, state) that hold the text.
    QStringList filesHolding(const QString& text) const;
    QStringList activeConnections();
    void deactivate(const QString& activePath);

private:
    QTemporaryDir m_dir;
    bool m_up = false;
};
