// The desktop keyring, through QtKeychain: built as the module the program's keyring loads
// the first time a password is needed.

#include "platform/keyring/QtKeychainKeyring.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT void
dvCreateDesktopKeyring(std::unique_ptr<platform::IDesktopKeyring>* keyring, int timeoutMs,
                       platform::KeyringFellBack fellBack) {
    auto created = std::make_unique<platform::QtKeychainKeyring>(timeoutMs);
    QObject::connect(created.get(), &platform::QtKeychainKeyring::fellBackToMemory,
                     std::move(fellBack));
    *keyring = std::move(created);
}

static_assert(std::is_same_v<decltype(&dvCreateDesktopKeyring), platform::CreateDesktopKeyring>);
