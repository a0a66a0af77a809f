#pragma once

#include "platform/ras/Ras.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform {

// One phonebook entry of the simulated service: the "Name=value" lines of its registry
// value. Every property has a default, so an entry written by hand may leave any out.
class RasEntry {
public:
    // The known property names in the order they are written.
    static const QStringList& propertyNames();
    static QString defaultValue(const QString& property);
    // The canonical spelling of a property name (matched ignoring case), or nothing.
    static std::optional<QString> canonicalName(const QString& property);
    // Empty when the name is usable as an entry name, else why not.
    static QString checkEntryName(const QString& name);

    static RasEntry fromText(const QString& text);
    QString toText() const;

    QString value(const QString& property) const;
    // Checks and stores one property; gives the message to show when it is refused.
    // A password is stored salted and hashed, never as given.
    std::optional<QString> set(const QString& property, const QString& value);
    // "PROP=VALUE": the same, with a message for text that has no "=".
    std::optional<QString> assign(const QString& assignment);

    bool hasPassword() const { return !value(QStringLiteral("Password")).isEmpty(); }
    bool passwordMatches(const QString& password) const;

    // The error the attempt-th dial (from 0) ends in, 0 for a connect.
    DWORD outcome(int attempt) const;
    int stepMs() const;
    int dropAfterSeconds() const;

private:
    std::vector<std::pair<QString, QString>> m_values; // canonical name, value
};

// The error code an Outcomes word stands for: 0 for "connect", nothing for a bad word.
std::optional<DWORD> OutcomeCode(const QString& word);

} // namespace platform
