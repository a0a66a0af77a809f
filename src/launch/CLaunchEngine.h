#pragma once

#include "common/CommandTarget.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class IMainFrame;

// Opens the connected provider's launch items, remembers which windows to close when the
// connection ends, closes them, and arms the forced disconnect. The main window owns the
// close list and the forced-disconnect minutes; the engine works on them in place.
class CLaunchEngine : public CCmdTarget {
public:
    CLaunchEngine(IMainFrame* frame, QStringList& closeTitles, const float& disconnectMinutes);

    void LaunchApplications();
    void CloseLaunchedApps();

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

    void LaunchItem(const CLaunchStep& step);
    void StartForcedDisconnect();
    void ShowMessage(const QString& text);

    IMainFrame* m_frame;
    QStringList& m_closeTitles;
    const float& m_launchDisconnectMinutes;
};

// The forced-disconnect period in milliseconds: the minutes times 60000 in 32-bit float,
// the fraction dropped, held to what a timer takes.
int ForcedDisconnectPeriod(float minutes);
