#pragma once

#include "platform/registry/IRegistry.h"

#include <QList>
#include <optional>

namespace platform {

class SqliteRegistry;

// One change that a line of REGEDIT4 text asks for. Key paths are below HKEY_CURRENT_USER.
struct Regedit4Change {
    enum Kind { CreateKey, DeleteKey, WriteValue, DeleteValue };
    Kind kind = CreateKey;
    QString key;
    QString name; // empty: the key's default value
    RegValue value;

    bool operator==(const Regedit4Change&) const = default;
};

// "HKEY_CURRENT_USER\\A\\B" gives "A\\B"; another hive gives nothing.
std::optional<QString> HiveRelativePath(const QString& fullName);

// Reads the whole text; on bad text gives nothing and error names the line.
std::optional<QList<Regedit4Change>> ParseRegedit4(const QByteArray& text, QString* error);

// Applies parsed changes in one transaction: all of them or none.
bool ApplyRegedit4(SqliteRegistry& registry, const QList<Regedit4Change>& changes, QString* error);

// Parses the whole text, then applies it in one transaction: all of it or nothing.
bool ImportRegedit4(SqliteRegistry& registry, const QByteArray& text, QString* error);

// REGEDIT4 text of key ("" is the whole hive) and everything below it, which imports back to
// the same keys and values; nothing when the key does not exist. One consistent picture of
// a shared hive, read in one transaction.
std::optional<QByteArray> ExportRegedit4(SqliteRegistry& registry, const QString& key = {});

} // namespace platform
