#pragma once

#include "platform/keyring/IKeyring.h"

#include <QHash>
#include <mutex>

namespace platform {

// Passwords kept in this process only; they go when it exits.
class MemoryKeyring final : public IKeyring {
public:
    std::optional<QString> readPassword(const QString& entry) override;
    bool writePassword(const QString& entry, const QString& password) override;
    bool deletePassword(const QString& entry) override;

private:
    std::mutex m_mutex;
    QHash<QString, QString> m_passwords;
};

} // namespace platform
