#pragma once

#include "platform/shell/IShell.h"

#include <QObject>
#include <functional>

namespace platform {

class IWindowSystem;

// Lets a part of this process stand in for a folder the desktop cannot open, such as the
// Dial-Up Networking folder. The handler answers whether it opened something.
void RegisterFolderHandler(const QString& folder, std::function<bool()> open);
void UnregisterFolderHandler(const QString& folder);

// Programs are started detached; documents and folders go to the desktop's opener.
class LinuxShell : public IShell {
public:
    // A program slow to start (a large one, a busy machine) still gets its show mode.
    static constexpr int kShowModeWatchMs = 60000;

    // Without a window system the installed one is used when a show mode is applied.
    explicit LinuxShell(IWindowSystem* windows = nullptr,
                        const QString& opener = QStringLiteral("xdg-open"));

    int shellExecute(const QString& verb, const QString& file, const QString& parameters,
                     const QString& directory, int showMode) override;
    int64_t lastProcessGroup() override { return m_lastGroup; }
    bool processGroupAlive(int64_t group) override;
    void endProcessGroup(int64_t group, int waitMs) override;

private:
    int startProgram(const QString& program, const QString& parameters, const QString& directory,
                     int showMode);
    int openDocument(const QString& path);
    IWindowSystem* windowSystem() const;
    void applyShowModeLater(qint64 pid, int64_t group, const QString& programName, int showMode);

    IWindowSystem* m_windows;
    QString m_opener;
    int64_t m_lastGroup = 0;
    // Parent of the show-mode watches still waiting for a window.
    QObject m_watches;
};

} // namespace platform
