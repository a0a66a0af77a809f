#include "platform/keyring/QtKeychainKeyring.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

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
        job.release();
        outcome.errorText = tr("the keyring did not answer within %1 ms").arg(m_timeoutMs);
    }
    return outcome;
}

void QtKeychainKeyring::fallBack(const QString& reason) {
    m_fellBack = true;
    m_fallbackReason = reason;
    emit fellBackToMemory(reason);
}

std::optional<QString> QtKeychainKeyring::readPassword(const QString& entry) {
    if (!m_fellBack) {
        const Outcome outcome = run(MakeJob<QKeychain::ReadPasswordJob>(entry));
        if (outcome.finished && outcome.error == QKeychain::NoError)
            return outcome.password;
        if (outcome.finished && outcome.error == QKeychain::EntryNotFound)
            return std::nullopt;
        fallBack(outcome.errorText);
    }
    return m_memory.readPassword(entry);
}

bool QtKeychainKeyring::writePassword(const QString& entry, const QString& password) {
    if (!m_fellBack) {
        auto job = MakeJob<QKeychain::WritePasswordJob>(entry);
        job->setTextData(password);
        const Outcome outcome = run(std::move(job));
        if (outcome.finished && outcome.error == QKeychain::NoError)
            return true;
        fallBack(outcome.errorText);
    }
    return m_memory.writePassword(entry, password);
}

bool QtKeychainKeyring::deletePassword(const QString& entry) {
    if (!m_fellBack) {
        const Outcome outcome = run(MakeJob<QKeychain::DeletePasswordJob>(entry));
        if (outcome.finished &&
            (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
            return true;
        fallBack(outcome.errorText);
    }
    return m_memory.deletePassword(entry);
}

} // namespace platform
