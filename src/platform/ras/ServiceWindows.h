#pragma once

#include "platform/ras/RasEntry.h"
#include "platform/ras/RasStore.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace platform {

// The windows the simulated service shows in a process with a GUI. The service itself needs
// no widgets, so a console tool can dial through it; the program hands these in.
class IServiceWindows {
public:
    virtual ~IServiceWindows() = default;
    // Makes the windows match the connections: a status window for each line that is up,
    // the re-establish dialog once for each line that dropped.
    virtual void Sync(const std::vector<RasConnectionRecord>& connections, qint64 now) = 0;
    // The entry dialog; the name and entry to save, or nothing when cancelled.
    // others: the other entries, which the name must not take.
    virtual std::optional<std::pair<QString, RasEntry>>
    RunEntryDialog(QWidget* owner, const QString& name, const RasEntry& entry,
                   const QStringList& others) = 0;
    virtual void ShowPhonebook() = 0;
    // Shows the phonebook's new state if its window is open.
    virtual void RefreshPhonebook() = 0;
};

} // namespace platform
