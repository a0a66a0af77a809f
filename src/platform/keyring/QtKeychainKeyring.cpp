#include "platform/keyring/QtKeychainKeyring.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>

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

struct QtKeychainKeyring::Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QString password;
};

QtKeychainKeyring::QtKeychainKeyring(QObject* parent, int timeoutMs)
    : QObject(parent), m_timeoutMs(timeoutMs) {}

QtKeychainKeyring::Outcome QtKeychainKeyring::run(std::unique_ptr<QKeychain::Job> job) {
    Outcome outcome;
    QEventLoop loop;
    connect(job.get(), &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        outcome.finished = true;
        outcome.error = done->error();
        outcome.errorText = done->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome.password = read->textData();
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
        outcome.errorText = tr("the keyring did not answer within %1 ms").arg(m_timeoutMs);
    }
    return outcome;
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
    const std::optional<QString> kept = m_memory.readPassword(entry);
    if (mayAsk()) {
        const Outcome outcome = run(MakeJob<QKeychain::ReadPasswordJob>(entry));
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
    }
    return kept;
}

bool QtKeychainKeyring::writePassword(const QString& entry, const QString& password) {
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
