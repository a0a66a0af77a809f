#pragma once

#include "platform/registry/IRegistry.h"

#include <functional>
#include <memory>

namespace platform {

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

    // Runs work as one transaction: everything it wrote stays when it returns true and
    // nothing when it returns false (or a write inside failed to commit).
    bool runInTransaction(const std::function<bool()>& work);

private:
    struct Impl;
    explicit SqliteRegistry(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
