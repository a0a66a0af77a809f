/*
 * Keeps passwords in a hash under one mutex, taken anew by each call. Writing replaces an earlier
 * password, and writing and deleting return true, even when there was nothing to delete.
 */
#include "platform/keyring/MemoryKeyring.h"

namespace platform {

std::optional<QString> MemoryKeyring::readPassword(const QString& entry) {
    std::lock_guard lock(m_mutex);
    const auto found = m_passwords.constFind(entry);
    if (found == m_passwords.constEnd())
        return std::nullopt;
    return *found;
}

bool MemoryKeyring::writePassword(const QString& entry, const QString& password) {
    std::lock_guard lock(m_mutex);
    m_passwords.insert(entry, password);
    return true;
}

bool MemoryKeyring::deletePassword(const QString& entry) {
    std::lock_guard lock(m_mutex);
    m_passwords.remove(entry);
    return true;
}

} // namespace platform
