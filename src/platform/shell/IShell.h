#pragma once

#include <QString>

namespace platform {

class IShell {
public:
    virtual ~IShell() = default;
    // ShellExecute's contract: a result above 32 is success.
    virtual int shellExecute(const QString& verb, const QString& file, const QString& parameters,
                             const QString& directory, int showMode) = 0;
};

} // namespace platform
