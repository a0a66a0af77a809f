#pragma once

#include "platform/nm/NmCache.h"
#include "platform/nm/NmDBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <memory>
#include <vector>

class QDBusServiceWatcher;

namespace platform::nm {

// Hands NetworkManager the password of a dial of this process, and nothing else: the
// passwords stay in the program's keyring and never go into a profile.
class SecretAgent final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.SecretAgent")
public:
    SecretAgent(Cache& cache, QDBusConnection& bus, int timeoutMs, QObject* parent);

public slots:
    Q_SCRIPTABLE QMap<QString, QVariantMap> GetSecrets(const QMap<QString, QVariantMap>& connection,
                                                       const QDBusObjectPath& path,
                                                       const QString& settingName,
                                                       const QStringList& hints, uint flags);
    Q_SCRIPTABLE void CancelGetSecrets(const QDBusObjectPath& path, const QString& settingName);
    Q_SCRIPTABLE void SaveSecrets(const QMap<QString, QVariantMap>& connection,
                                  const QDBusObjectPath& path);
    Q_SCRIPTABLE void DeleteSecrets(const QMap<QString, QVariantMap>& connection,
                                    const QDBusObjectPath& path);

private:
    bool fromNetworkManager();

    Cache& m_cache;
    QDBusConnection& m_bus;
    int m_timeoutMs;
};

// The service's own thread: talks to NetworkManager, keeps the cache and calls the
// notifiers of dials. Every method runs on that thread.
class Client final : public QObject {
    Q_OBJECT
public:
    Client(Cache& cache, bool showAll, int timeoutMs);
    ~Client() override;

    void start();
    void activate(HRASCONN handle);
    void deactivate(HRASCONN handle);
    // Empty when deleted, else the service's message.
    QString deleteProfile(const QString& uuid);
    // Writes a user name into a profile, keeping the secrets it holds; empty when done.
    QString setUserName(const QString& uuid, const QString& setting, const QString& key,
                        const QString& userName);
    void reloadProfiles();

signals:
    void trace(const QString& line);
    void changed();
    void dialProgress(quint32 handle, quint32 state, quint32 error);

private slots:
    void onActiveStateChanged(const QDBusMessage& message);
    void onDeviceStateChanged(const QDBusMessage& message);
    void onPropertiesChanged(const QDBusMessage& message);
    void onNewConnection(const QDBusMessage& message);
    void onConnectionRemoved(const QDBusMessage& message);
    void onConnectionUpdated(const QDBusMessage& message);
    void onServiceRegistered();
    void onServiceUnregistered();

private:
    struct Notice {
        RasDialFunc notifier;
        HRASCONN handle;
        RASCONNSTATE state;
        DWORD error;
    };

    void subscribe();
    void registerAgent();
    void load();
    std::optional<Profile> readProfile(const QString& path, const QDBusMessage& reply);
    void storeProfiles(std::vector<Profile> profiles);
    void reconcileActives(const QStringList& paths);
    void refreshActive(HRASCONN handle);
    void readIp(HRASCONN handle, const QString& ip4Path);
    // A line whose active connection went before it was read.
    void finishEnded(HRASCONN handle);
    // Under the lock: gives a device not yet known to the one dial still waiting for its own.
    void claimDevice(const QString& devicePath);
    // Both under the cache lock; the notices are sent once it is released.
    void setState(Line& line, RASCONNSTATE state, DWORD error);
    void endLine(Line& line, DWORD error, const QString& reason);
    void notify();
    void traceFailure(const QString& method, const CallResult& result);
    // The daemon numbers its profiles afresh each time it starts, so a path read before may
    // name another profile by now: every call on a profile asks for its path first. Traces a
    // refusal.
    CallResult profilePath(const QString& uuid, QString* path);

    Cache& m_cache;
    bool m_showAll;
    int m_timeoutMs;
    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::unique_ptr<SecretAgent> m_agent;
    std::vector<Notice> m_notices;
};

} // namespace platform::nm
