/*
 * Passes password requests on to a keyring that a separately loaded module creates. The first
 * request goes through Keyring(), which resolves the module's factory function and keeps the
 * object it makes for later calls. If that yields nothing, a keyring held in memory takes its
 * place and fellBackToMemory carries the reason. The two fallback queries only look at what
 * already exists.
 */
#include "platform/keyring/DesktopKeyring.h"

#include "platform/keyring/MemoryKeyring.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

namespace {

// Where the module is missing or broken, the passwords stay in memory for the run.
class NoKeyringModule final : public IDesktopKeyring {
public:
    // The reason is kept because fallbackReason may be asked long after the signal went out.
    explicit NoKeyringModule(QString reason) : m_reason(std::move(reason)) {}

    std::optional<QString> readPassword(const QString& entry) override {
        return m_memory.readPassword(entry);
    }
    bool writePassword(const QString& entry, const QString& password) override {
        return m_memory.writePassword(entry, password);
    }
    bool deletePassword(const QString& entry) override { return m_memory.deletePassword(entry); }
    bool fellBack() const override { return true; }
    QString fallbackReason() const override { return m_reason; }

private:
    QString m_reason;
    MemoryKeyring m_memory;
};

} // namespace

DesktopKeyring::DesktopKeyring(const QString& module, int timeoutMs, QObject* parent)
    : QObject(parent), m_module(module), m_timeoutMs(timeoutMs) {}

DesktopKeyring::~DesktopKeyring() = default;

QString DesktopKeyring::InstalledKeyringModule() {
    // The module's place is given relative to the program's directory, so it is found wherever the
    // program is installed; cleanPath folds any ".." in it.
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(DV_KEYRING_MODULE_FROM_BINDIR)));
}

IDesktopKeyring& DesktopKeyring::Keyring() {
    // The choice is made once: after a fallback the module is not tried again, and passwords
    // already in memory stay reachable.
    if (m_keyring)
        return *m_keyring;
    const auto create =
        reinterpret_cast<CreateDesktopKeyring>(m_module.resolve(kCreateDesktopKeyring));
    if (create != nullptr) {
        // The factory fills m_keyring through the pointer. Its callback holds this object's bare
        // pointer and passes a fallback inside the module on as the same signal.
        create(&m_keyring, m_timeoutMs,
               [this](const QString& reason) { emit fellBackToMemory(reason); });
    }
    // Catches both a function that could not be resolved and a factory that left the pointer
    // empty.
    if (!m_keyring) {
        m_keyring = std::make_unique<NoKeyringModule>(
            QStringLiteral("no keyring module (%1)").arg(m_module.errorString()));
        // Sent after m_keyring is set, so a slot that calls fellBack or fallbackReason gets the
        // final answer.
        emit fellBackToMemory(m_keyring->fallbackReason());
    }
    return *m_keyring;
}

std::optional<QString> DesktopKeyring::readPassword(const QString& entry) {
    return Keyring().readPassword(entry);
}

bool DesktopKeyring::writePassword(const QString& entry, const QString& password) {
    return Keyring().writePassword(entry, password);
}

bool DesktopKeyring::deletePassword(const QString& entry) {
    return Keyring().deletePassword(entry);
}

void DesktopKeyring::renamePassword(const QString& from, const QString& to) {
    Keyring().renamePassword(from, to);
}

void DesktopKeyring::prepareRead(const QString& entry, std::function<void()> ready) {
    Keyring().prepareRead(entry, std::move(ready));
}

// Asking does not load the module: until it is needed, nothing has failed.
bool DesktopKeyring::fellBack() const {
    return m_keyring && m_keyring->fellBack();
}

// Empty before the first request as well, since this does not load the module either.
QString DesktopKeyring::fallbackReason() const {
    return m_keyring ? m_keyring->fallbackReason() : QString();
}

} // namespace platform
