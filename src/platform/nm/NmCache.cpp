/*
 * Linear searches over the cache that hand back a pointer into it, or null, so a caller holds the
 * mutex for as long as it uses the result.
 */
#include "platform/nm/NmCache.h"

namespace platform::nm {

const Profile* Cache::profileNamed(const QString& entryName) const {
    // Exact spelling first; the phonebook otherwise matches names ignoring case.
    for (Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (qsizetype i = 0; i < entryNames.size(); ++i) {
            if (entryNames[i].compare(entryName, sensitivity) == 0)
                return &profiles[size_t(i)];
        }
    }
    return nullptr;
}

Line* Cache::lineForActive(const QString& activePath) {
    for (auto& [handle, line] : lines) {
        // An empty path matches nothing, though lines still waiting for activation have one.
        if (!activePath.isEmpty() && line.activePath == activePath)
            return &line;
    }
    return nullptr;
}

} // namespace platform::nm
