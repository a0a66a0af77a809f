#pragma once

// Waiting for the program's keyring as its callers do: through prepareRead.

#include "platform/keyring/DesktopKeyring.h"

#include <QTest>

// What the next read gives once prepareRead let the caller go; nothing when it never did.
inline std::optional<QString> PreparedRead(platform::IKeyring& keyring, const QString& entry) {
    bool ready = false;
    keyring.prepareRead(entry, [&ready] { ready = true; });
    if (!QTest::qWaitFor([&ready] { return ready; }, 30000))
        return QStringLiteral("(prepareRead never let go)");
    return keyring.readPassword(entry);
}

// The same from a keyring of its own, as another run of the program would have.
inline std::optional<QString> PreparedRead(platform::IKeyring&& keyring, const QString& entry) {
    return PreparedRead(keyring, entry);
}

// Returns once the changes asked for so far have had the keyring's answer (or the keyring
// stopped answering): a read of a name never saved comes after them.
inline bool Settle(platform::IKeyring& keyring) {
    return !PreparedRead(keyring, QStringLiteral("never saved, read behind the changes"));
}
