#pragma once

#include "platform/keyring/IKeyring.h"
#include "platform/keyring/MemoryKeyring.h"

#include <QObject>
#include <memory>

namespace QKeychain {
class Job;
}

namespace platform {

// Saved passwords in the desktop keyring (Secret Service or KWallet), service "Dialvane 95",
// one item per entry name. The first time the keyring cannot be reached the passwords move
// to memory for the rest of the run; fellBackToMemory is emitted once so the program can
// tell the user. Use from the GUI thread: each call waits for the keyring in a local event
// loop.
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

    int m_timeoutMs;
    bool m_fellBack = false;
    QString m_fallbackReason;
    MemoryKeyring m_memory;
};

} // namespace platform
