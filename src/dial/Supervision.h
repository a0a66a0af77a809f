#pragma once

#include "platform/windows/IWindowSystem.h"

#include <QObject>
#include <QString>
#include <memory>

class CConnectedToInfo;
class CConnectObj;
class CDialEngine;

// The service's own windows, found by their titles in stacking order.
platform::WindowId FindWindowByTitle(const QString& title);
std::unique_ptr<CConnectedToInfo> FindConnectedToWindow(const QString& entryName);
// Null unless the speed, elapsed-time and detail controls all have text.
std::unique_ptr<CConnectedToInfo> ReadConnectedToWindow(platform::WindowId window);

// What follows a connect or a drop, two seconds later, and the forced disconnect.
class CSupervisor : public QObject {
    Q_OBJECT
public:
    explicit CSupervisor(CDialEngine& engine);

    // The deferred timer's tick, with the code that was pending.
    void RunDeferredAction(int code);
    void Reestablish();
    // Timer 4, after its trace line and with the timer already gone.
    void OnForcedDisconnect();

private:
    void FinishConnect(int code);
    CConnectObj* Record() const;
    void ShowMessage(int stringId);

    CDialEngine& m_engine;
};
