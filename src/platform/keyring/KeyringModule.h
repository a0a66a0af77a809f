#pragma once

#include "platform/keyring/IKeyring.h"

#include <memory>

namespace platform {

// The desktop keyring lives in a module of its own, loaded the first time a password is
// needed: the keyring library and its bus connection need not load before the window shows,
// nor at all in a session that never uses a saved password.
class IDesktopKeyring : public IKeyring {
public:
    // Whether passwords are kept in memory because the keyring could not be used, and why.
    virtual bool fellBack() const = 0;
    virtual QString fallbackReason() const = 0;
};

// Told once each time the keyring is lost, so the program can say so.
using KeyringFellBack = std::function<void(const QString& reason)>;
using CreateDesktopKeyring = void (*)(std::unique_ptr<IDesktopKeyring>* keyring, int timeoutMs,
                                      KeyringFellBack fellBack);

// The module's one exported function, of type CreateDesktopKeyring.
inline constexpr char kCreateDesktopKeyring[] = "dvCreateDesktopKeyring";

} // namespace platform
