#pragma once

#include "common/CommandTarget.h"
#include "common/Settings.h"
#include "dial/DialEngine.h"
#include "frame/WindowPlacement.h"
#include "launch/CLaunchEngine.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CActiveConnView;
class CChatRoomView;
class CDialvaneDoc;
class CSupervisor;
class CUsageDlg;
class CRASTreeView;
class CRasChatEntryView;
class CRasChatListView;
class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;

// The program's only top-level window: menus, toolbar, status bar, the five panes in four
// splitters, the provider selector and the window's timers.
class CMainFrame : public QMainWindow, public IDialHost, public ILaunchHost, public CCmdTarget {
    Q_OBJECT

public:
    CMainFrame(CDialvaneDoc* doc, const QString& commandLineTail, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Applies "WindowPos" and shows the window with showState; returns the stored show
    // state, or SW_SHOW when nothing valid is stored.
    int RestoreWindowPlacement(int showState);
    bool SaveWindowPlacement();
    // Shows the window the way the platform's show state asks.
    void ShowWindow(int showState);
    void RestorePaneSizes();
    bool SavePaneSizes();
    // The one-time start-up after the window is visible; false ends the program.
    bool StartUp();
    // True when the shutdown could not save everything; the process then ends with 1.
    bool SaveFailed() const { return m_saveFailed; }
    // The close comes from a signal: with no display to show a message on, problems of
    // the shutdown go to standard error only.
    void SetClosingFromSignal() { m_closingFromSignal = true; }

    void LogTrace(const QString& text) override;
    void ReportRasError(uint32_t code) override;
    QComboBox* ProviderSelector() override;
    QString StartDirectory() const override;
    QWidget* Window() override;

    void ShowDialingTrace() override;
    void LaunchApplications() override;
    void CloseLaunchedApps() override;
    bool IsConnected() override;
    CProviderObj* ConnectionProvider() override;
    int StartForcedDisconnectTimer(int milliseconds) override;

    bool StartTimers();
    bool StartRefreshTimer(int seconds);
    bool SetDeferredAction(int code) override;
    void RunDeferredAction();
    CDialEngine* DialEngine() const { return m_engine.get(); }
    // The running timers' ids; 0 while a timer is not running.
    int RefreshTimerId() const { return m_refreshTimer; }
    int ChatTimerId() const { return m_chatTimer; }
    int DeferredTimerId() const { return m_deferredTimer; }
    int ForcedDisconnectTimerId() const { return m_forcedDisconnectTimer; }
    // Deferred-action and forced-disconnect ticks put off by an exclusive wait so far.
    int HeldBackTicks() const { return m_heldBackTicks; }
    // The action the deferred timer runs next; 0 when none is due.
    int PendingAction() const { return m_pendingAction; }
    // The refresh and busy-delay choices, slider position 1 first.
    const std::vector<CInterval>& Intervals() const { return m_intervals; }

    // The application object joins the command route last.
    void SetAppTarget(CCmdTarget* target);
    // Runs a command along the route; false when nobody handled it.
    bool RouteCommand(int id);
    // The state a command shows; disabled when nobody on the route handles it.
    CCmdUI RouteUpdate(int id);
    // Refreshes every command's menu item, button and accelerator.
    void UpdateCommands();
    // The action that carries a command id (menu item, button or accelerator).
    QAction* CommandAction(int id) const;

    // The pane that receives commands first.
    QWidget* ActiveView() const { return m_activeView; }
    void SetActiveView(QWidget* pane);

    CActiveConnView* ConnectionPane() const { return m_connectionPane; }
    CRASTreeView* TreePane() const { return m_treePane; }
    CChatRoomView* TracePane() const { return m_tracePane; }
    CRasChatEntryView* ChatEntryPane() const { return m_chatEntryPane; }
    CRasChatListView* ChatListPane() const { return m_chatListPane; }
    QSplitter* Splitter(int number) const { return m_splitters.at(number - 1); }
    QToolBar* MainToolBar() const { return m_toolBar; }

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;

signals:
    // Hooks for what each tick drives: supervision, the chat announcement, the deferred
    // action (its code, already cleared) and the forced disconnect.
    void refreshTick();
    void chatTick();
    void deferredAction(int code);
    void forcedDisconnect();
    // For the launch engine: open the provider's launch items; close what was launched.
    void launchRequested();
    void closeLaunchedAppsRequested();

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPanes();
    void BuildEngine();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildAccelerators();
    QAction* MakeCommand(int id, const QString& text);
    std::vector<CCmdTarget*> CommandRoute();
    CCmdTarget* ActiveTarget() const;
    void OnForcedDisconnect();
    void OnFocusChanged(QWidget* now);
    void CyclePane(int step);
    void ApplyPaneSizes(int connect, int tree, int edit, int chat);
    void ResetPaneSizes();
    int TreePaneWidth() const;
    void ApplyPlacement(const CWindowPlacement& placement, int showState);
    void KeepStoredPosition(CWindowPlacement& placement) const;
    void FrameMarginsArrived(QMargins margins);
    void ApplyLateFrameMargins();
    QMargins FrameMargins() const;
    QMargins NormalFrameMargins() const;
    // The normal rectangle with the frame around it, as "WindowPos" holds it.
    QRect NormalFrameRect() const;
    // Options -> Properties...: the sheet with the General, Launch and Chat pages.
    void OnProperties();
    void OnUsageAndBudget();
    void ShowHelpUnavailable();
    bool ShowTimerFailure();
    void ShutDown();
    bool SaveSettingsAtShutdown();
    void ReportSaveFailures(const QStringList& failures);
    void StartUpDial();

    struct CPane {
        QWidget* widget;
        CCmdTarget* target;
    };

    QPointer<CDialvaneDoc> m_doc;
    QString m_commandLineTail;
    QString m_startDirectory;
    QPointer<QComboBox> m_providerSelector;
    std::vector<CInterval> m_intervals;

    int m_refreshTimer = 0;
    int m_chatTimer = 0;
    int m_deferredTimer = 0;
    int m_forcedDisconnectTimer = 0;
    int m_heldBackTicks = 0;
    int m_pendingAction = 0;
    CCmdTarget* m_appTarget = nullptr;

    std::array<QSplitter*, 4> m_splitters{};
    CActiveConnView* m_connectionPane = nullptr;
    CRASTreeView* m_treePane = nullptr;
    CChatRoomView* m_tracePane = nullptr;
    CRasChatEntryView* m_chatEntryPane = nullptr;
    CRasChatListView* m_chatListPane = nullptr;
    // F6 order: connection, tree, chat input, member list, discussion / trace.
    std::vector<CPane> m_paneRing;
    QPointer<QWidget> m_activeView;
    QPointer<CUsageDlg> m_usageWindow;

    std::unique_ptr<CDialEngine> m_engine;
    std::unique_ptr<CSupervisor> m_supervisor;
    std::unique_ptr<CLaunchEngine> m_launchEngine;

    QToolBar* m_toolBar = nullptr;
    std::map<int, QAction*> m_commands;
    QTimer m_idleUpdate;
    QMetaObject::Connection m_focusConnection;
    bool m_shutDown = false;
    bool m_saveFailed = false;
    bool m_closingFromSignal = false;
    bool m_closingOnError = false;

    // What the placement put in place at start-up: the window's own rectangle and the
    // stored frame rectangle it came from.
    struct CRestoredNormal {
        QRect client;
        QRect frame;
    };
    std::optional<CRestoredNormal> m_restoredNormal;
    std::optional<QMargins> m_normalFrameMargins;
    // Frame margins that came after the window was placed, until the window stands where
    // they can correct it.
    std::optional<QMargins> m_lateFrameMargins;
    // The stored placement's restore-to-maximised flag, until the window is first minimised.
    bool m_restoreToMaximized = false;
    // Inside RestoreWindowPlacement, whose shows stay off the screen.
    bool m_placing = false;
};
