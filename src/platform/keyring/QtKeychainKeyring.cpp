#include "platform/keyring/QtKeychainKeyring.h"
#include "platform/system/SessionBus.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <qt6keychain/keychain.h>
#include <utility>

namespace platform {

namespace {

const QString kServiceName = QStringLiteral("Dialvane 95");

template <class JobT> JobT* MakeJob(const QString& entry, QObject* owner) {
    auto* job = new JobT(kServiceName, owner);
    job->setAutoDelete(true);
    // Never let the library keep passwords in a plain file instead.
    job->setInsecureFallback(false);
    job->setKey(entry);
    return job;
}

} // namespace

// A caller of prepareRead, let go once at the answer or at the bound, whichever comes first.
struct QtKeychainKeyring::Waiter {
    std::function<void()> ready;
    QTimer* bound;
};

QtKeychainKeyring::QtKeychainKeyring(int timeoutMs, QObject* parent)
    : QObject(parent), m_timeoutMs(timeoutMs), m_bound(new QTimer(this)) {
    m_bound->setSingleShot(true);
    connect(m_bound, &QTimer::timeout, this, &QtKeychainKeyring::stalled);
}

QtKeychainKeyring::~QtKeychainKeyring() {
    // Nobody is left to tell.
    disconnect(this, &QtKeychainKeyring::fellBackToMemory, nullptr, nullptr);
    m_bound->disconnect(this);
    // Changes still on their way would go with the program: they get the bound to land,
    // unless the keyring has stopped answering. No window is left to hold.
    if (!m_pending.isEmpty() && !m_stalled) {
        QEventLoop draining;
        m_draining = &draining;
        QTimer::singleShot(m_timeoutMs, &draining, &QEventLoop::quit);
        draining.exec(QEventLoop::ExcludeUserInputEvents);
        m_draining = nullptr;
    }
    // The keyring library answers into the job even after it is gone: an unanswered job
    // stays until its answer, and then deletes itself, or until the application goes.
    if (m_job)
        m_job->setParent(QCoreApplication::instance());
}

QtKeychainKeyring::Outcome QtKeychainKeyring::outcomeOf(QKeychain::Job* done) {
    Outcome outcome{true, done->error(), done->errorString(), QString()};
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
        outcome.password = read->textData();
    return outcome;
}

QString QtKeychainKeyring::stallText() const {
    return tr("the keyring did not answer within %1 ms").arg(m_timeoutMs);
}

void QtKeychainKeyring::fallBack(const QString& reason) {
    m_fallbackReason = reason;
    if (m_fellBack)
        return;
    m_fellBack = true;
    // The session's log hears of it too, as of a missing sound module.
    std::fprintf(stderr, "Dialvane 95 keeps saved passwords in memory: %s\n", qPrintable(reason));
    emit fellBackToMemory(reason);
}

void QtKeychainKeyring::answered() {
    m_fellBack = false;
}

bool QtKeychainKeyring::mayAsk() {
    if (!m_busChecked) {
        m_busChecked = true;
        m_noBus = !platform::SessionBusNamed();
        if (m_noBus)
            fallBack(tr("no session bus: DBUS_SESSION_BUS_ADDRESS is not set"));
    }
    return !m_noBus;
}

void QtKeychainKeyring::enqueue(Call call) {
    m_calls.push_back(std::move(call));
    if (m_calls.size() == 1)
        startNext();
}

void QtKeychainKeyring::startNext() {
    // Reads whose callers went on without them need not be asked.
    while (!m_calls.empty() && m_calls.front().kind == Kind::Read && !m_calls.front().waiter->ready)
        m_calls.pop_front();
    if (m_calls.empty()) {
        if (m_draining)
            m_draining->quit();
        return;
    }
    const Call& call = m_calls.front();
    startJob(call.kind == Kind::Rename ? Kind::Read : call.kind, call.entry, call.password);
}

void QtKeychainKeyring::startJob(Kind kind, const QString& entry, const QString& password) {
    QKeychain::Job* job = nullptr;
    if (kind == Kind::Write) {
        auto* write = MakeJob<QKeychain::WritePasswordJob>(entry, this);
        write->setTextData(password);
        job = write;
    } else if (kind == Kind::Delete) {
        job = MakeJob<QKeychain::DeletePasswordJob>(entry, this);
    } else {
        job = MakeJob<QKeychain::ReadPasswordJob>(entry, this);
    }
    connect(job, &QKeychain::Job::finished, this, &QtKeychainKeyring::jobFinished);
    m_job = job;
    m_bound->start(m_timeoutMs);
    job->start();
}

void QtKeychainKeyring::jobFinished(QKeychain::Job* done) {
    if (done != m_job)
        return;
    m_job = nullptr;
    m_bound->stop();
    m_stalled = false;
    const Outcome outcome = outcomeOf(done);
    Call& call = m_calls.front();
    // A locked keyring finds nothing too: only a password read or stored shows it is back.
    const bool found = outcome.error == QKeychain::NoError;
    const bool ok =
        found || (call.kind != Kind::Write && outcome.error == QKeychain::EntryNotFound);
    if (found)
        answered();
    else if (!ok)
        fallBack(outcome.errorText);

    if (call.kind == Kind::Rename) {
        renameStepDone(call, outcome);
    } else {
        if (call.kind == Kind::Read && call.waiter->ready) {
            m_prepared.insert(call.entry, outcome);
            release(call.waiter);
        } else if (call.kind != Kind::Read) {
            callDone(call, ok);
        }
        m_calls.pop_front();
    }
    startNext();
}

// The password read under the old name goes to the new one, then the old item goes.
void QtKeychainKeyring::renameStepDone(Call& call, const Outcome& outcome) {
    const QString from = call.entry;
    const QString to = call.newName;
    if (outcome.error == QKeychain::NoError) {
        // Unless a later change of the new name decides what it holds.
        if (m_pending.value(to) == 1)
            m_memory.writePassword(to, outcome.password);
        call = Call{Kind::Write, to, outcome.password, QString(), nullptr};
    } else if (outcome.error == QKeychain::EntryNotFound) {
        call = Call{Kind::Delete, to, QString(), QString(), nullptr};
    } else {
        // The old item stays forgotten; a copy under the new name is not to be trusted.
        callDone(Call{Kind::Rename, from, QString(), to, nullptr}, false);
        if (!m_pending.contains(to))
            m_forgotten.insert(to);
        m_calls.pop_front();
        return;
    }
    m_calls.insert(m_calls.begin() + 1, Call{Kind::Delete, from, QString(), QString(), nullptr});
}

void QtKeychainKeyring::callDone(const Call& call, bool succeeded) {
    QStringList entries{call.entry};
    if (call.kind == Kind::Rename)
        entries.append(call.newName);
    for (const QString& entry : entries) {
        if (--m_pending[entry] > 0)
            continue;
        m_pending.remove(entry);
        if (succeeded)
            settle(entry);
    }
}

// The keyring now holds what the program knows of the entry.
void QtKeychainKeyring::settle(const QString& entry) {
    m_memory.deletePassword(entry);
    m_forgotten.remove(entry);
}

void QtKeychainKeyring::stalled() {
    m_stalled = true;
    fallBack(stallText());
    for (const Call& call : m_calls) {
        if (call.kind == Kind::Read)
            release(call.waiter);
    }
}

void QtKeychainKeyring::release(const std::shared_ptr<Waiter>& waiter) {
    if (!waiter->ready)
        return;
    waiter->bound->deleteLater();
    // Not from inside the keyring's answer: the caller may open a dialog of its own.
    QMetaObject::invokeMethod(this, std::exchange(waiter->ready, nullptr), Qt::QueuedConnection);
}

void QtKeychainKeyring::prepareRead(const QString& entry, std::function<void()> ready) {
    m_prepared.remove(entry);
    // Memory knows the answer already, or the keyring is not answering.
    if (!mayAsk() || m_stalled || m_memory.readPassword(entry) || m_forgotten.contains(entry)) {
        ready();
        return;
    }
    auto waiter = std::make_shared<Waiter>(Waiter{std::move(ready), new QTimer(this)});
    waiter->bound->setSingleShot(true);
    connect(waiter->bound, &QTimer::timeout, this, &QtKeychainKeyring::stalled);
    waiter->bound->start(m_timeoutMs);
    enqueue(Call{Kind::Read, entry, QString(), QString(), waiter});
}

std::optional<QString> QtKeychainKeyring::readPassword(const QString& entry) {
    if (const auto prepared = m_prepared.find(entry); prepared != m_prepared.end()) {
        const Outcome outcome = *prepared;
        m_prepared.erase(prepared);
        return answerRead(entry, outcome);
    }
    return m_memory.readPassword(entry);
}

std::optional<QString> QtKeychainKeyring::answerRead(const QString& entry, const Outcome& outcome) {
    if (const std::optional<QString> kept = m_memory.readPassword(entry))
        return kept;
    if (outcome.error == QKeychain::NoError && !m_forgotten.contains(entry))
        return outcome.password;
    return std::nullopt;
}

bool QtKeychainKeyring::writePassword(const QString& entry, const QString& password) {
    m_prepared.remove(entry);
    m_memory.writePassword(entry, password);
    m_forgotten.remove(entry);
    if (mayAsk()) {
        ++m_pending[entry];
        enqueue(Call{Kind::Write, entry, password, QString(), nullptr});
    }
    return true;
}

bool QtKeychainKeyring::deletePassword(const QString& entry) {
    m_prepared.remove(entry);
    m_memory.deletePassword(entry);
    if (mayAsk()) {
        m_forgotten.insert(entry);
        ++m_pending[entry];
        enqueue(Call{Kind::Delete, entry, QString(), QString(), nullptr});
    }
    return true;
}

void QtKeychainKeyring::renamePassword(const QString& from, const QString& to) {
    if (from == to)
        return;
    m_prepared.remove(from);
    m_prepared.remove(to);
    if (!mayAsk()) {
        m_memory.renamePassword(from, to);
        return;
    }
    // What memory knows moves at once; only a password the keyring alone holds is read.
    if (const std::optional<QString> kept = m_memory.readPassword(from)) {
        writePassword(to, *kept);
        deletePassword(from);
        return;
    }
    if (m_forgotten.contains(from)) {
        deletePassword(to);
        deletePassword(from);
        return;
    }
    m_forgotten.insert(from);
    m_memory.deletePassword(to);
    m_forgotten.remove(to);
    ++m_pending[from];
    ++m_pending[to];
    enqueue(Call{Kind::Rename, from, QString(), to, nullptr});
}

} // namespace platform
