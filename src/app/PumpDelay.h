#pragma once

class QWidget;

// Processes the queued events once. False when a quit request was among them; it is posted
// again, so the application's own loop still ends once the caller returns to it.
bool PumpMessages();

// Waits the given milliseconds of the platform clock with the main window disabled and the
// wait cursor shown, while timers, posted events and painting keep working. Any handler may
// run during the wait.
void PumpDelay(QWidget* mainWindow, int milliseconds);
