#pragma once

#include <QPointer>
#include <QWidget>

// Processes the queued events once. False when a quit request was among them; it is posted
// again, so the application's own loop still ends once the caller returns to it.
bool PumpMessages();

// Waits the given milliseconds of the platform clock with the main window disabled and the
// wait cursor shown, while timers, posted events and painting keep working. Any handler may
// run during the wait.
void PumpDelay(QWidget* mainWindow, int milliseconds);

// A wait on another program (a close request it must answer first) during which nothing of
// this program may run: the main window is disabled, and supervision passes, deferred
// actions and dial messages hold back until the last such wait ends.
class CExclusiveWait {
public:
    explicit CExclusiveWait(QWidget* mainWindow);
    ~CExclusiveWait();
    CExclusiveWait(const CExclusiveWait&) = delete;
    CExclusiveWait& operator=(const CExclusiveWait&) = delete;

    static bool Active();

private:
    QPointer<QWidget> m_window;
    bool m_wasEnabled;
};
