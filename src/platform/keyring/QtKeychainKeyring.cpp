#include "platform/keyring/QtKeychainKeyring.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>
#include <utility>

namespace platform {

namespace {

const QString kServiceName = QStringLiteral("Dialvane 95");

template <class JobT> std::unique_ptr<JobT> MakeJob(const QString& entry) {
    auto job = std::make_unique<JobT>(kServiceName);
    job->setAutoDelete(false);
    // Never let the library keep passwords in a plain file instead.
    job->setInsecureFallback(false);
    job->setKey(entry);
    return job;
}

// libdbus starts a bus of its own (dbus-launch --autolaunch) when no address is given and
// the user's runtime folder has none; that bus would stay after the program.
bool SessionBusNamed() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat status {};
    return !runtime.isEmpty() &&
           ::stat(QFile::encodeName(runtime + QStringLiteral("/bus")).constData(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

} // namespace

QtKeychainKeyring::QtKeychainKeyring(QObject* parent, int timeoutMs)
    : QObject(parent), m_timeoutMs(timeoutMs) {}

QtKeychainKeyring::Outcome QtKeychainKeyring::run(std::unique_ptr<QKeychain::Job> job) {
    Outcome outcome{false, QKeychain::OtherError, QString(), QString()};
    QEventLoop loop;
    connect(job.get(), &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        outcome = outcomeOf(done);
        loop.quit();
    });
    QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // The keyring answers over D-Bus; clicks and keys wait until it has.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome.finished) {
        // The keyring may still answer: the job then deletes itself, or goes with us.
        job->setParent(this);
        job->setAutoDelete(true);
        // Until it does, it is stalled: asking again would only hold the window once more.
        ++m_stalledJobs;
        connect(job.get(), &QKeychain::Job::finished, this, [this] { --m_stalledJobs; });
        job.release();
        outcome.errorText = stallText();
    }
    return outcome;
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

void QtKeychainKeyring::prepareRead(const QString& entry, std::function<void()> ready) {
    m_prepared.remove(entry);
    if (!mayAsk()) {
        ready();
        return;
    }
    QKeychain::Job* job = MakeJob<QKeychain::ReadPasswordJob>(entry).release();
    job->setParent(this);
    job->setAutoDelete(true);
    // Whichever comes first, the answer or the bound, lets the caller go on; the other finds
    // the call already answered.
    auto* bound = new QTimer(job);
    bound->setSingleShot(true);
    auto waiting = std::make_shared<std::function<void()>>(std::move(ready));
    connect(job, &QKeychain::Job::finished, this,
            [this, entry, bound, waiting](QKeychain::Job* done) {
                if (!*waiting) {
                    --m_stalledJobs;
                    return;
                }
                bound->stop();
                m_prepared.insert(entry, outcomeOf(done));
                std::exchange(*waiting, nullptr)();
            });
    connect(bound, &QTimer::timeout, this, [this, waiting] {
        ++m_stalledJobs;
        fallBack(stallText());
        std::exchange(*waiting, nullptr)();
    });
    bound->start(m_timeoutMs);
    job->start();
}

void QtKeychainKeyring::fallBack(const QString& reason) {
    m_fallbackReason = reason;
    if (m_fellBack)
        return;
    m_fellBack = true;
    emit fellBackToMemory(reason);
}

bool QtKeychainKeyring::mayAsk() {
    if (!m_busChecked) {
        m_busChecked = true;
        m_noBus = !SessionBusNamed();
        if (m_noBus)
            fallBack(tr("no session bus: DBUS_SESSION_BUS_ADDRESS is not set"));
    }
    return !m_noBus && m_stalledJobs == 0;
}

std::optional<QString> QtKeychainKeyring::readPassword(const QString& entry) {
    if (const auto prepared = m_prepared.find(entry); prepared != m_prepared.end()) {
        const Outcome outcome = *prepared;
        m_prepared.erase(prepared);
        return answerRead(entry, outcome);
    }
    if (mayAsk())
        return answerRead(entry, run(MakeJob<QKeychain::ReadPasswordJob>(entry)));
    return m_memory.readPassword(entry);
}

std::optional<QString> QtKeychainKeyring::answerRead(const QString& entry, const Outcome& outcome) {
    const std::optional<QString> kept = m_memory.readPassword(entry);
    if (outcome.finished &&
        (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)) {
        // A locked keyring finds nothing too: only a password read shows it is back.
        if (outcome.error == QKeychain::NoError)
            answered();
        if (kept)
            return kept;
        if (outcome.error == QKeychain::NoError && !m_forgotten.contains(entry))
            return outcome.password;
        return std::nullopt;
    }
    fallBack(outcome.errorText);
    return kept;
}

bool QtKeychainKeyring::writePassword(const QString& entry, const QString& password) {
    m_prepared.remove(entry);
    if (mayAsk()) {
        auto job = MakeJob<QKeychain::WritePasswordJob>(entry);
        job->setTextData(password);
        const Outcome outcome = run(std::move(job));
        if (outcome.finished && outcome.error == QKeychain::NoError) {
            answered();
            m_memory.deletePassword(entry);
            m_forgotten.remove(entry);
            return true;
        }
        fallBack(outcome.errorText);
    }
    return m_memory.writePassword(entry, password);
}

bool QtKeychainKeyring::deletePassword(const QString& entry) {
    m_prepared.remove(entry);
    if (mayAsk()) {
        const Outcome outcome = run(MakeJob<QKeychain::DeletePasswordJob>(entry));
        if (outcome.finished &&
            (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)) {
            if (outcome.error == QKeychain::NoError)
                answered();
            m_forgotten.remove(entry);
            return m_memory.deletePassword(entry);
        }
        fallBack(outcome.errorText);
    }
    m_forgotten.insert(entry);
    return m_memory.deletePassword(entry);
}

} // namespace platform
