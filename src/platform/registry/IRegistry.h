#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// Value types of the per-user hive.
enum RegType : uint32_t { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

struct RegValue {
    uint32_t type = REG_SZ;
    QByteArray data; // REG_SZ data holds the text's UTF-8 bytes and its terminating zero

    static RegValue fromString(const QString& text);
    static RegValue fromDword(uint32_t value);
    static RegValue fromBinary(const QByteArray& bytes);
    // The text of a REG_SZ value without its terminating zero.
    QString toString() const;
    // The four stored bytes of a REG_DWORD or REG_BINARY value of length >= 4.
    std::optional<uint32_t> toDword() const;

    bool operator==(const RegValue&) const = default;
};

// The current user's hive. Key paths are relative to HKEY_CURRENT_USER and written with
// "\\"; key and value names match ignoring letter case and keep the case of their first
// creation. Every write is one transaction.
class IRegistry {
public:
    virtual ~IRegistry() = default;

    virtual bool keyExists(const QString& path) = 0;
    // Creates the key and every missing parent.
    virtual bool createKey(const QString& path) = 0;
    // Deletes the key with all its subkeys and values.
    virtual bool deleteKey(const QString& path) = 0;
    // The name of the subkey at index (in order of creation), or nothing past the last.
    virtual std::optional<QString> subkey(const QString& path, int index) = 0;
    virtual QStringList valueNames(const QString& path) = 0;
    virtual std::optional<RegValue> readValue(const QString& path, const QString& name) = 0;
    // Creates the key when it does not exist. An empty name is the key's default value.
    virtual bool writeValue(const QString& path, const QString& name, const RegValue& value) = 0;
    virtual bool deleteValue(const QString& path, const QString& name) = 0;

    // Where the hive is kept, for messages; empty when it is not kept in a file.
    virtual QString location() const { return {}; }
    // Why the last write that failed did so; empty when none failed.
    virtual QString lastWriteError() const { return {}; }
    // Runs work as one transaction: everything it wrote stays when it returns true, and
    // nothing when it returns false, throws, or its writes cannot be committed; a kill leaves
    // all of it or none. A nested call is all-or-nothing inside the one around it.
    virtual bool runInTransaction(const std::function<bool()>& work) = 0;
    // A number that is different whenever anything in the hive may have changed since it was
    // last asked, by this program or another; nothing where that cannot be told, and then
    // what was read before must be read again.
    virtual std::optional<uint64_t> changeStamp() { return std::nullopt; }
};

} // namespace platform
