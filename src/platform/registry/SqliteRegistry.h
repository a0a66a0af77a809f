#pragma once

#include "platform/registry/IRegistry.h"

#include <QList>

#include <functional>
#include <memory>
#include <utility>

namespace platform {

using RegNamedValue = std::pair<QString, RegValue>;
// A key met by a walk: its path below the hive with its names as first created, and its
// values in order of creation.
using KeyVisitor = std::function<void(const QString& path, const QList<RegNamedValue>& values)>;

// The per-user hive in an SQLite file. Several processes may share the file: every
// operation is its own transaction, so a crash never leaves half a write. Safe to use from
// several threads of one process.
class SqliteRegistry final : public IRegistry {
public:
    // Creates the folders and the file when missing. A file that is damaged or not a
    // registry gives null and a message in error; such a file is never written to.
    static std::unique_ptr<SqliteRegistry> open(const QString& file, QString* error);
    static std::unique_ptr<SqliteRegistry> openInMemory();
    // $XDG_CONFIG_HOME/dialvane95/registry.db, XDG_CONFIG_HOME defaulting to ~/.config.
    static QString defaultPath();

    ~SqliteRegistry() override;

    bool keyExists(const QString& path) override;
    bool createKey(const QString& path) override;
    bool deleteKey(const QString& path) override;
    std::optional<QString> subkey(const QString& path, int index) override;
    QStringList valueNames(const QString& path) override;
    std::optional<RegValue> readValue(const QString& path, const QString& name) override;
    bool writeValue(const QString& path, const QString& name, const RegValue& value) override;
    bool deleteValue(const QString& path, const QString& name) override;
    QString location() const override;
    QString lastWriteError() const override;
    bool runInTransaction(const std::function<bool()>& work) override;
    std::optional<uint64_t> changeStamp() override;

    // Visits the key and every key below it, parents before children and siblings in order
    // of creation, in one transaction and in time that grows with the number of keys alone;
    // false when the key does not exist.
    bool walkTree(const QString& key, const KeyVisitor& visit);

private:
    struct Impl;
    explicit SqliteRegistry(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
