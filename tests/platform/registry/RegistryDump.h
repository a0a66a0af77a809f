#pragma once

#include "platform/registry/IRegistry.h"

#include <QStringList>

// Every key and value below path, one line each, in enumeration order: two hives with the
// same dump hold the same keys and values with the same names.
inline QStringList DumpRegistry(platform::IRegistry& registry, const QString& path = {}) {
    QStringList lines{QStringLiteral("[%1]").arg(path)};
    for (const QString& name : registry.valueNames(path)) {
        const auto value = registry.readValue(path, name);
        lines.append(QStringLiteral("\"%1\" %2 %3")
                         .arg(name)
                         .arg(value ? value->type : 0)
                         .arg(value ? QString::fromLatin1(value->data.toHex(',')) : "missing"));
    }
    const QString prefix = path.isEmpty() ? QString() : path + u'\\';
    for (int i = 0; const auto child = registry.subkey(path, i); ++i)
        lines += DumpRegistry(registry, prefix + *child);
    return lines;
}
