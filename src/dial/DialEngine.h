#pragma once

#include "common/IMainFrame.h"
#include "platform/ras/Ras.h"

#include <QEvent>
#include <QObject>
#include <QString>

class CActiveConnView;
class CDataObj;
class CDialvaneDoc;
class CRASTreeView;
class QTreeWidgetItem;

// Codes of the action that runs two seconds after it was set.
enum DeferredAction : int {
    ACTION_POST_CONNECT = 268,
    ACTION_REESTABLISH = 269,
    ACTION_LAUNCH = 274,
    ACTION_ADOPT = 277,
};

// The main window's private messages, posted as events.
inline constexpr QEvent::Type WM_DIAL_EVENT = static_cast<QEvent::Type>(QEvent::User + 100);
inline constexpr QEvent::Type WM_DIAL_NEXT = static_cast<QEvent::Type>(QEvent::User + 101);

// WM_DIAL_EVENT: wParam is the connection state, lParam the error (0 = none).
class CDialEvent : public QEvent {
public:
    CDialEvent(platform::DWORD state, platform::DWORD error)
        : QEvent(WM_DIAL_EVENT), m_state(state), m_error(error) {}
    platform::DWORD m_state;
    platform::DWORD m_error;
};

// What the engine and supervision need of the main window beyond what every pane needs.
class IDialHost : public IMainFrame {
public:
    virtual bool SetDeferredAction(int code) = 0;
    virtual void ShowDialingTrace() = 0;
    // The launch engine's two entry points.
    virtual void LaunchApplications() = 0;
    virtual void CloseLaunchedApps() = 0;
};

// The notifier handed to the service: posts WM_DIAL_EVENT to the window in m_hNotifyWnd.
// Runs on the service's thread and touches nothing else.
void DialCallback(unsigned message, platform::RASCONNSTATE state, platform::DWORD error);
// m_hNotifyWnd; null stops the notifier from posting.
void SetNotifyWindow(QObject* window);

// The dial engine: one attempt at a time, redials after the errors that allow it, and the
// one way an attempt or a connection is ended.
class CDialEngine : public QObject {
    Q_OBJECT
public:
    CDialEngine(IDialHost& host, CDialvaneDoc* doc, CRASTreeView* tree,
                CActiveConnView* connection);
    ~CDialEngine() override;

    // Steps of an attempt that talk to the service: parameters, notifier, the dial itself.
    // The dial itself follows once the saved password is to hand.
    void PlaceDial(const QString& entryName);
    void OnDialEvent(platform::DWORD state, platform::DWORD error);
    int OnDialNext();
    void RecycleDevice();
    // connection 0 means the dial handle; reason 0 is a normal end, 1 a dropped line.
    void HangUp(bool keepDialing, platform::HRASCONN connection, int reason);
    // Command 32775.
    void Disconnect();
    // The service stopped listing the connection's line: the call ended as a hang-up does,
    // priced up to when the line was first missed; reason as for HangUp.
    void EndCallClosedOutside(int32_t missedAt, int reason);
    static int StateText(platform::DWORD state);
    static bool IsRedialError(platform::DWORD error);

    IDialHost& Host() const { return m_host; }
    CDialvaneDoc* Document() const { return m_doc; }
    CRASTreeView* Tree() const { return m_tree; }
    CActiveConnView* ConnectionPane() const { return m_connection; }

    platform::HRASCONN m_hDialConn = 0;
    // Written once per dial command, so redials do not repeat it.
    QString m_deviceLine;
    // The entry of a single-entry dial; none in a provider dial.
    QTreeWidgetItem* m_singleEntry = nullptr;

private:
    void DialWithSavedParams(const QString& entryName);
    void OnConnected();
    // The closing billing record and the entry's last-call statistics.
    void BillFinishedCall(int reason);
    void PlayConnectSignals();
    void WaitForRelease(platform::HRASCONN handle, int reason);
    QString DeviceLine(platform::HRASCONN handle) const;

    IDialHost& m_host;
    CDialvaneDoc* m_doc;
    CRASTreeView* m_tree;
    CActiveConnView* m_connection;
    bool m_inDialEvent = false;
    // Counts dials placed and hang-ups, so a dial that waited for its password knows whether
    // it is still wanted.
    unsigned m_dialAttempt = 0;
    // Once the closing record is written, nothing may end the call a second time.
    bool m_inHangUp = false;
};
