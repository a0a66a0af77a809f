#pragma once

#include "billing/Budget.h"
#include "common/CommandTarget.h"
#include "common/HostLookup.h"
#include "dial/ConnectionLines.h"
#include "platform/ras/Ras.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class CConnectObj;
class CDialEngine;
class CDialvaneDoc;
class IMainFrame;
class QMenu;

// The strip across the top of the main window. It owns the one active-connection record,
// which the document reads through it.
class CActiveConnView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    CActiveConnView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent);
    ~CActiveConnView() override;

    // Supervision needs the engine; without one a pass does nothing.
    void SetEngine(CDialEngine* engine) { m_engine = engine; }
    // One supervision pass: adopts a connection that showed up, notices a drop.
    void RefreshConnections();
    // The protocol addresses of the connection that is up.
    void UpdateProjection();
    // Prices the call so far and shows elapsed time and cost in the main window's title.
    void UpdateElapsedAndCost();
    void UpdateConnectionText();
    // False when no line has the id; the caller then appends one.
    bool SetLine(int32_t id, const QString& text);
    void ClearLines();
    const CConnLineList& Lines() const { return m_lines; }

    // What the host-name thread runs; tests hand in their own.
    void SetHostLookup(HostLookupFunction lookup) { m_hostLookup = std::move(lookup); }
    bool HostLookupRunning() const { return m_hHostThread != nullptr; }

    std::unique_ptr<QMenu> CreateContextMenu();
    void ShowContextMenu(const QPoint& globalPos);
    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;

    std::unique_ptr<CConnectObj> m_pConnection;
    // Set by supervision once an unexpected drop of this connection was handled.
    bool m_bDropReported = false;

    // The provider of the connection's entry, or null.
    CProviderObj* ConnectionProvider() const;
    void RecordExitWhileConnected();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const CLineFonts& LineFonts();
    bool ListConnections(std::vector<platform::RASCONNA>& connections);
    void OnDrop(platform::HRASCONN handle);
    // Ends the call once its line has been missing from two passes in a row.
    void WatchForClosedLine(const std::vector<platform::RASCONNA>& connections);
    void StartHostLookup();
    QString ConnectionProviderName() const;
    // Warns as the call's cost nears the provider's budget and hangs up at it when asked to.
    void WatchBudget(const CBillingBefore& before, const CProviderObj& provider);
    // The provider's budget settings, read again only when the hive has changed.
    const CBudget& ConnectionBudget();
    void OnHostLookupDone(const CHostLookupResult& result);

    IMainFrame* m_frame;
    QPointer<CDialvaneDoc> m_doc;
    CDialEngine* m_engine = nullptr;
    bool m_inRefresh = false;
    // Passes in a row that did not list the record's line, and when the first of them ran.
    int m_missedPasses = 0;
    int32_t m_firstMissed = 0;

    CConnLineList m_lines;
    HostLookupFunction m_hostLookup = LookUpThisHost;
    std::unique_ptr<CHostLookup<CHostLookupResult>> m_hHostThread;
    QPixmap m_background;
    // Made when a connection is first drawn: matching the fonts is the slowest part of
    // building the pane, and the window shows none before a line is up.
    std::optional<CLineFonts> m_fonts;
    bool m_projectedOnce = false;
    CBudgetWatch m_budgetWatch;
    bool m_budgetHangUpPending = false;
    CBudget m_budget;
    QString m_budgetProvider;
    std::optional<uint64_t> m_budgetReadAt;
};
