#pragma once

#include "platform/nm/NmDBus.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

// python3-dbusmock's NetworkManager with a modem (nm_dialup_template.py) on a private system
// bus. The bus address is set for the whole process: the D-Bus library reads it only once.
class NmMock {
public:
    NmMock();
    ~NmMock();
    bool isUp() const { return m_up; }
    QString log() const;
    // Lines the mock logged for calls it was asked (signals left out).
    int callsLogged() const;

    // Stops the mock (its bus stays) and starts a fresh one, as a daemon restart would.
    bool stop();
    bool start();

    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("nm-mock-test")); }
    // A modem profile; script is its "x-test" group.
    QString addModem(const QString& id, const QVariantMap& script = {},
                     const QVariant& idValue = QVariant());
    platform::nm::ConnectionSettings settingsOf(const QString& path);
    // The two profiles trade paths unannounced, as across a daemon restart.
    bool swapProfiles(const QString& first, const QString& second);

private:
    QTemporaryDir m_dir;
    QProcess m_mock;
    bool m_up = false;
};
