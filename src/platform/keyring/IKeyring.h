#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform {

// Saved dial-up passwords. Never written to the registry or any other file.
class IKeyring {
public:
    virtual ~IKeyring() = default;
    virtual std::optional<QString> readPassword(const QString& entry) = 0;
    virtual bool writePassword(const QString& entry, const QString& password) = 0;
    virtual bool deletePassword(const QString& entry) = 0;
    // The entry's password, if any, is saved under the new name from now on.
    virtual void renamePassword(const QString& from, const QString& to) {
        if (from == to)
            return;
        if (const std::optional<QString> password = readPassword(from))
            writePassword(to, *password);
        else
            deletePassword(to);
        deletePassword(from);
    }
    // Starts reading the entry's password without holding the caller; ready runs once the
    // next readPassword(entry) can answer at once.
    virtual void prepareRead(const QString& /*entry*/, std::function<void()> ready) { ready(); }
};

} // namespace platform
