#pragma once

#include "common/CommandTarget.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class CProviderObj;
class QWidget;

// What the launch engine needs of the main window.
class ILaunchHost {
public:
    virtual ~ILaunchHost() = default;
    virtual void LogTrace(const QString& text) = 0;
    virtual QWidget* Window() = 0;
    // True while the connection record is complete.
    virtual bool IsConnected() = 0;
    // The provider of the connection record's entry; null when there is none.
    virtual CProviderObj* ConnectionProvider() = 0;
    // Replaces the running forced-disconnect timer by one with this period; the new timer's
    // id, 0 when the system gave none.
    virtual int StartForcedDisconnectTimer(int milliseconds) = 0;
};

// Opens the connected provider's launch items, remembers which windows to close when the
// connection ends, closes them, and arms the forced disconnect.
class CLaunchEngine : public CCmdTarget {
public:
    explicit CLaunchEngine(ILaunchHost* frame);

    void LaunchApplications();
    void CloseLaunchedApps();
    // The window with this title is closed when the connection ends.
    void RememberToClose(const QString& windowTitle);
    // The titles still to close, first first.
    QStringList CloseTitles() const;
    // "/DISCONNECT:": the forced disconnect this many minutes after a launch; none for 0.
    void SetDisconnectMinutes(float minutes) { m_launchDisconnectMinutes = minutes; }

    // "Force application launch" and "Shutdown launched apps", always available.
    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;

private:
    // A launch item as it stood when the run began: a delay lets anything run meanwhile,
    // even a shutdown that deletes the provider's records.
    struct CLaunchStep {
        QString application;
        QString parameters;
        QString directory;
        QString windowTitle;
        uint16_t showMode = 0;
        uint16_t delay = 0;
        bool multiple = false;
        bool closeOnEnd = false;
    };

    // A program this engine started: its process group, 0 once nothing is left to end.
    struct CStartedProgram {
        QString application;
        int64_t group = 0;
    };
    using StartedProgram = std::shared_ptr<CStartedProgram>;
    struct CCloseItem {
        QString title;
        StartedProgram program; // null for a program found already running by its title
    };

    void LaunchItem(const CLaunchStep& step);
    StartedProgram RunningCopy(const CLaunchStep& step) const;
    void RememberToClose(const QString& windowTitle, StartedProgram program);
    void WatchForHandOver(const StartedProgram& program);
    void SayWhenWindowsOutOfReach(const CLaunchStep& step);
    bool EndProgram(const CCloseItem& item);
    void StartForcedDisconnect();
    void ShowMessage(const QString& text);

    ILaunchHost* m_frame;
    std::vector<CCloseItem> m_closeTitles;
    // By application and parameters: where no window shows a program, its process says
    // whether it still runs.
    QHash<QString, StartedProgram> m_started;
    bool m_saidWindowsOutOfReach = false;
    float m_launchDisconnectMinutes = 0;
};

// The forced-disconnect period in milliseconds: the minutes times 60000 in 32-bit float,
// the fraction dropped, held to what a timer takes.
int ForcedDisconnectPeriod(float minutes);
