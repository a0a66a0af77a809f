#pragma once

#include "platform/keyring/KeyringModule.h"
#include "platform/keyring/MemoryKeyring.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <deque>
#include <memory>

class QEventLoop;
class QTimer;

namespace QKeychain {
class Job;
}

namespace platform {

// Saved passwords in the desktop keyring (Secret Service or KWallet), service "Dialvane 95",
// one item per entry name. Nothing here waits for the keyring but the destructor, which gives
// the changes still on their way the bound to land: a write, delete or rename is
// kept in memory at once and reaches the keyring in the background, one call after another
// in the order asked, and a read asked for with prepareRead comes after the changes asked
// before it. What is kept in memory wins over the keyring's copy until the keyring has taken
// it, and stays for the run when the keyring cannot be reached. fellBackToMemory is emitted
// when the keyring is lost: a call failed, or it went unanswered for the bound. Once a call is
// unanswered, reads are answered from memory until the keyring answers again; the changes
// wait for it. Without a session bus there is no keyring for the run: one would be started
// just for us and outlive the program. Use from the GUI thread.
class QtKeychainKeyring final : public QObject, public IDesktopKeyring {
    Q_OBJECT
public:
    // timeoutMs: how long a call may go unanswered before the keyring counts as stalled.
    explicit QtKeychainKeyring(int timeoutMs, QObject* parent = nullptr);
    // Waits up to the bound for the changes still on their way.
    ~QtKeychainKeyring() override;

    // Answers at once: the answer prepareRead fetched, or else what memory holds.
    std::optional<QString> readPassword(const QString& entry) override;
    bool writePassword(const QString& entry, const QString& password) override;
    bool deletePassword(const QString& entry) override;
    void renamePassword(const QString& from, const QString& to) override;
    void prepareRead(const QString& entry, std::function<void()> ready) override;

    bool fellBack() const override { return m_fellBack; }
    // Why the keyring could not be used, empty while it is in use.
    QString fallbackReason() const override { return m_fallbackReason; }

signals:
    void fellBackToMemory(const QString& reason);

private:
    struct Outcome {
        bool finished = false;
        int error = 0;
        QString errorText;
        QString password;
    };
    struct Waiter;
    enum class Kind { Read, Write, Delete, Rename };
    // One call to the keyring; a rename is a read, then a write or a delete of the new
    // name, then a delete of the old one.
    struct Call {
        Kind kind;
        QString entry;
        QString password;
        QString newName;
        std::shared_ptr<Waiter> waiter;
    };

    void enqueue(Call call);
    void startNext();
    void startJob(Kind kind, const QString& entry, const QString& password = QString());
    void jobFinished(QKeychain::Job* done);
    void renameStepDone(Call& call, const Outcome& outcome);
    void callDone(const Call& call, bool succeeded);
    void settle(const QString& entry);
    void stalled();
    void release(const std::shared_ptr<Waiter>& waiter);
    static Outcome outcomeOf(QKeychain::Job* done);
    std::optional<QString> answerRead(const QString& entry, const Outcome& outcome);
    QString stallText() const;
    void fallBack(const QString& reason);
    // False when there is no session bus: the keyring is not to be asked at all.
    bool mayAsk();
    void answered();

    int m_timeoutMs;
    bool m_fellBack = false;
    bool m_busChecked = false;
    bool m_noBus = false;
    // The call with the keyring went unanswered for the bound.
    bool m_stalled = false;
    QString m_fallbackReason;
    // Passwords the keyring may not hold yet, or could not take.
    MemoryKeyring m_memory;
    // Deleted or renamed, and the keyring may still hold a copy.
    QSet<QString> m_forgotten;
    // Changes of each entry still on their way to the keyring.
    QHash<QString, int> m_pending;
    // The head is with the keyring.
    std::deque<Call> m_calls;
    QKeychain::Job* m_job = nullptr;
    QTimer* m_bound;
    // Set while the last changes are waited for.
    QEventLoop* m_draining = nullptr;
    // Answers fetched ahead by prepareRead, each for the next read of its entry.
    QHash<QString, Outcome> m_prepared;
};

} // namespace platform
