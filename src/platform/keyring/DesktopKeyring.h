#pragma once

#include "platform/keyring/KeyringModule.h"

#include <QLibrary>
#include <QObject>
#include <memory>

namespace platform {

// The program's keyring: the desktop keyring of the module (see KeyringModule.h), loaded the
// first time a password is needed. Without the module the passwords live in memory for the
// run, and fellBackToMemory says why. Use from the GUI thread.
class DesktopKeyring final : public QObject, public IKeyring {
    Q_OBJECT
public:
    // module: the keyring module's file; by default the one installed beside the program.
    explicit DesktopKeyring(const QString& module = InstalledKeyringModule(),
                            int timeoutMs = kDefaultTimeoutMs, QObject* parent = nullptr);
    ~DesktopKeyring() override;

    // Long enough for a keyring on a busy desktop, short enough that a dial waiting for a
    // keyring that does not answer goes on soon with what memory holds.
    static constexpr int kDefaultTimeoutMs = 5000;

    std::optional<QString> readPassword(const QString& entry) override;
    bool writePassword(const QString& entry, const QString& password) override;
    bool deletePassword(const QString& entry) override;
    void renamePassword(const QString& from, const QString& to) override;
    void prepareRead(const QString& entry, std::function<void()> ready) override;

    bool fellBack() const;
    // Why the keyring could not be used, empty while it is in use.
    QString fallbackReason() const;

    static QString InstalledKeyringModule();

signals:
    void fellBackToMemory(const QString& reason);

private:
    IDesktopKeyring& Keyring();

    QLibrary m_module;
    int m_timeoutMs;
    // Made from the module, so it goes before the module could.
    std::unique_ptr<IDesktopKeyring> m_keyring;
};

} // namespace platform
