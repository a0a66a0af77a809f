#pragma once

#include "platform/keyring/IKeyring.h"
#include "platform/keyring/MemoryKeyring.h"

#include <QObject>
#include <QSet>
#include <memory>

namespace QKeychain {
class Job;
}

namespace platform {

// Saved passwords in the desktop keyring (Secret Service or KWallet), service "Dialvane 95",
// one item per entry name. While the keyring cannot be reached, passwords are kept in
// memory, and a password kept so wins over the keyring's until the keyring takes it; the
// keyring is asked again at each need. fellBackToMemory is emitted when the keyring is lost,
// so the program can tell the user. A keyring that let a call go unanswered is not asked
// again until it answers that call. Without a session bus there is no keyring for the run:
// one would be started just for us and outlive the program. Use from the GUI thread: each
// call waits for the keyring, within the bound, in a local event loop.
class QtKeychainKeyring final : public QObject, public IKeyring {
    Q_OBJECT
public:
    // Long enough for a keyring on a busy desktop, short enough that a keyring that does not
    // answer holds the window only briefly before the passwords move to memory.
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit QtKeychainKeyring(QObject* parent = nullptr, int timeoutMs = kDefaultTimeoutMs);

    std::optional<QString> readPassword(const QString& entry) override;
    bool writePassword(const QString& entry, const QString& password) override;
    bool deletePassword(const QString& entry) override;

    bool fellBack() const { return m_fellBack; }
    // Why the keyring could not be used, empty while it is in use.
    QString fallbackReason() const { return m_fallbackReason; }

signals:
    void fellBackToMemory(const QString& reason);

private:
    struct Outcome;
    Outcome run(std::unique_ptr<QKeychain::Job> job);
    void fallBack(const QString& reason);
    // False when there is no session bus: the keyring is not to be asked at all.
    bool mayAsk();
    void answered() { m_fellBack = false; }

    int m_timeoutMs;
    bool m_fellBack = false;
    bool m_busChecked = false;
    bool m_noBus = false;
    int m_stalledJobs = 0;
    QString m_fallbackReason;
    MemoryKeyring m_memory;
    // Deleted while the keyring could not be reached: its copy is stale.
    QSet<QString> m_forgotten;
};

} // namespace platform
