/*
 * Keeps passwords in memory under their entry names, so a test can check through passwords() what
 * the code under test stored.
 */
#pragma once

#include "platform/keyring/IKeyring.h"

#include <QHash>

class FakeKeyring : public platform::IKeyring {
public:
    std::optional<QString> readPassword(const QString& entry) override;
    bool writePassword(const QString& entry, const QString& password) override;
    bool deletePassword(const QString& entry) override;

    const QHash<QString, QString>& passwords() const { return m_passwords; }

private:
    QHash<QString, QString> m_passwords;
};
