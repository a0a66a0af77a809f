#pragma once

#include <QString>
#include <optional>

namespace platform {

// Saved dial-up passwords. Never written to the registry or any other file.
class IKeyring {
public:
    virtual ~IKeyring() = default;
    virtual std::optional<QString> readPassword(const QString& entry) = 0;
    virtual bool writePassword(const QString& entry, const QString& password) = 0;
    virtual bool deletePassword(const QString& entry) = 0;
};

} // namespace platform
