/*
 * Reads and writes per-user settings in the registry, turning string-table ids into key and value
 * names on each access. A read falls back to the caller's default when the value is missing or has
 * the wrong type. The interval table turns stored one-based positions into seconds.
 */
#include "common/Settings.h"

#include "common/StringIds.h"
#include "common/Strings.h"
#include "platform/registry/IRegistry.h"
#include "platform/services/PlatformServices.h"

namespace {

// The per-user profile path: "Software", the maker key, the application title, the section.
QString SectionPath(int section) {
    // The title and section texts are part of the key, so changing either makes settings stored
    // under the old text unreachable.
    return QStringLiteral("Software\\Fernhill Software\\") + LoadStr(IDS_APP_TITLE) +
           QLatin1Char('\\') + LoadStr(section);
}

std::optional<platform::RegValue> ReadSetting(int section, int value) {
    return platform::services().registry->readValue(SectionPath(section), LoadStr(value));
}

bool WriteSetting(int section, int value, const platform::RegValue& data) {
    return platform::services().registry->writeValue(SectionPath(section), LoadStr(value), data);
}

} // namespace

int GetSettingInt(int section, int value, int defaultValue) {
    const auto stored = ReadSetting(section, value);
    const auto bytes = stored ? stored->toDword() : std::nullopt;
    // The cast restores the sign: -1 is written as 0xFFFFFFFF and comes back as -1.
    return bytes ? static_cast<int32_t>(*bytes) : defaultValue;
}

QString GetSettingString(int section, int value, const QString& defaultText) {
    const auto stored = ReadSetting(section, value);
    return stored && stored->type == platform::REG_SZ ? stored->toString() : defaultText;
}

bool WriteSettingInt(int section, int value, int data) {
    return WriteSetting(section, value, platform::RegValue::fromDword(static_cast<uint32_t>(data)));
}

bool WriteSettingString(int section, int value, const QString& text) {
    return WriteSetting(section, value, platform::RegValue::fromString(text));
}

bool WriteSettingsTogether(const std::function<bool()>& writes) {
    return platform::services().registry->runInTransaction(writes);
}

const std::vector<CInterval>& IntervalTable() {
    // Settings store positions, not seconds, so reordering or inserting rows changes what existing
    // settings mean.
    static const std::vector<CInterval> table = {
        {QStringLiteral("1 second"), 1},    {QStringLiteral("2 seconds"), 2},
        {QStringLiteral("3 seconds"), 3},   {QStringLiteral("5 seconds"), 5},
        {QStringLiteral("10 seconds"), 10}, {QStringLiteral("20 seconds"), 20},
        {QStringLiteral("40 seconds"), 40}, {QStringLiteral("1 minute"), 60},
        {QStringLiteral("2 minutes"), 120},
    };
    return table;
}

int ClampIntervalPosition(int position) {
    const int last = static_cast<int>(IntervalTable().size());
    // With nine rows, 0 and 10 both become 3, while 9 stays 9.
    return position < 1 || position > last ? 3 : position;
}

int IntervalSeconds(int storedPosition) {
    // Positions start at 1 and indexes at 0: position 8 reads index 7, which is 60 seconds.
    return IntervalTable()[static_cast<size_t>(ClampIntervalPosition(storedPosition) - 1)].seconds;
}
