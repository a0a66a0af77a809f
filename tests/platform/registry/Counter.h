#pragma once

#include "platform/registry/SqliteRegistry.h"

// One read-modify-write of a shared counter. Each writer also notes the count it saw under
// its own key, so lost or doubled updates show as repeated or missing counts.
inline bool AddToSharedCounter(platform::SqliteRegistry& registry, const QString& writer,
                               int round) {
    return registry.runInTransaction([&] {
        const auto stored = registry.readValue(QStringLiteral("Counter"), QStringLiteral("Count"));
        const uint32_t seen = stored ? stored->toDword().value_or(0) : 0;
        return registry.writeValue(QStringLiteral("Counter"), QStringLiteral("Count"),
                                   platform::RegValue::fromDword(seen + 1)) &&
               registry.writeValue(QStringLiteral("Counter\\") + writer, QString::number(round),
                                   platform::RegValue::fromDword(seen));
    });
}
