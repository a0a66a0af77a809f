/*
 * Builds the main window with its five panes, tool bar, menus and shortcuts, and joins them to the
 * dial, supervision, launch and chat code. A command runs from its shared QAction through
 * RouteCommand, which offers it to the active pane, the document, the frame and the application
 * target in turn; UpdateCommands asks the same route what to enable and check. Timers and posted
 * dial events enter through timerEvent and event, which hold some of them back during an exclusive
 * wait. StartUp loads the providers and starts the timers once the constructor has run, and
 * ShutDown saves and releases everything once.
 */
#include "frame/CMainFrame.h"

#include "billing/CUsageDlg.h"
#include "billing/ProviderFile.h"
#include "billing/ProviderStore.h"
#include "chat/CChatRoomView.h"
#include "chat/CP_Chat.h"
#include "chat/CRasChatEntryView.h"
#include "chat/CRasChatListView.h"
#include "common/Commands.h"
#include "common/ConnectObj.h"
#include "common/PumpDelay.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "common/TreeObj.h"
#include "dial/CActiveConnView.h"
#include "dial/CRASTreeView.h"
#include "dial/Supervision.h"
#include "doc/CDialvaneDoc.h"
#include "frame/CMainProp.h"
#include "frame/CP_gen.h"
#include "frame/ChatProperties.h"
#include "frame/FrameTexts.h"
#include "frame/ToolBarImages.h"
#include "launch/CP_Launch.h"
#include "platform/ras/Ras.h"
#include "platform/registry/IRegistry.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"
#include "platform/system/TimeScale.h"
#include "platform/windows/IWindowSystem.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QWhatsThis>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr QSize kDefaultWindowSize(800, 600);

constexpr int kSelectorControlId = 202;
constexpr int kConnectPaneHeight = 150;
constexpr int kTreePaneLetters = 25;
constexpr int kChatInputWidth = 150;
// Four minutes between chat ticks, each of which makes the document announce itself.
constexpr int kChatIntervalMs = 240000;
// The value before TimeScale is applied, so the real delay can differ from two seconds.
constexpr int kDeferredDelayMs = 2000;
constexpr int kIdleUpdateMs = 250;
constexpr QSize kButtonSize(32, 30);
constexpr QSize kImageSize(26, 24);
constexpr std::size_t kErrorTextSize = 512;
// How soon a close that came during a blocking wait is tried again.
constexpr int kCloseRetryMs = 100;

// The first cell takes the size; the second takes what is left.
void SetFirstCell(QSplitter* splitter, int size) {
    // value() gives 0 for a missing cell. With cells of 150 and 450 and a size of 200 the result
    // is 200 and 400; a size of 700 would leave 0 for the second cell, not a negative number.
    const QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    splitter->setSizes({size, std::max(0, total - size)});
}

int FirstCell(const QSplitter* splitter) {
    return splitter->sizes().value(0);
}

// A static splitter: two fixed cells, draggable border, window growth goes to the second.
QSplitter* MakeSplitter(Qt::Orientation orientation, QWidget* parent) {
    auto* splitter = new QSplitter(orientation, parent);
    splitter->setChildrenCollapsible(false);
    return splitter;
}

// A first size of 0 means that no starting size is asked for and the splitter keeps its own
// division, as the one above the trace pane does until the sizes are restored.
void FinishSplitter(QSplitter* splitter, int firstSize) {
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    if (firstSize > 0)
        splitter->setSizes({firstSize, 1});
}

// Gives -1 for a size that was never stored, which ApplyPaneSizes reads as "no size given".
int StoredPaneSize(int valueId) {
    return GetSettingInt(IDS_SECTION_SETTINGS, valueId, -1);
}

} // namespace

// The start directory is taken here because the current directory can change later, for instance
// when the document plays a sound. The build order matters: the engines take pointers to the
// panes, and UpdateCommands reaches the launch engine, so it may not run before BuildEngine is
// done.
CMainFrame::CMainFrame(CDialvaneDoc* doc, const QString& commandLineTail, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_commandLineTail(commandLineTail),
      m_startDirectory(QDir::currentPath()), m_intervals(IntervalTable()) {
    setWindowTitle(LoadStr(IDS_APP_TITLE));
    // The window manager answers while the panes are built; placing the window waits for it.
    platform::services().windows->askFrameMargins(this);

    auto* selector = new QComboBox(this);
    selector->setEditable(false);
    selector->setObjectName(QStringLiteral("providerSelector"));
    selector->setProperty(platform::kControlIdProperty, kSelectorControlId);
    m_providerSelector = selector;

    BuildToolBar();
    BuildStatusBar();
    BuildPanes();
    BuildEngine();
    BuildMenus();
    BuildAccelerators();
    // Where no placement was stored yet, a window large enough for all five panes.
    resize(kDefaultWindowSize);

    // Connected only after the panes exist, since the handler walks the pane ring and then updates
    // the commands.
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    // A quit that bypasses the close box must still save everything.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CMainFrame::ShutDown);
    // Commands change state only in answer to an event (input, a timer, a socket, a line's
    // news from another thread): the update runs a while after one, not on a clock of its
    // own that would wake an idle program four times a second.
    m_idleUpdate.setInterval(kIdleUpdateMs);
    // Single shot, so once it has fired it stays quiet until eventFilter sees another event.
    m_idleUpdate.setSingleShot(true);
    connect(&m_idleUpdate, &QTimer::timeout, this, &CMainFrame::UpdateCommands);
    qApp->installEventFilter(this);
    UpdateCommands();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // A timer that is already running is not restarted. A steady stream of events therefore cannot
    // put the update off: it comes about 250 ms after the first of them. Once shut down, the timer
    // that ShutDown stopped must stay stopped.
    if (!m_shutDown && !m_idleUpdate.isActive())
        m_idleUpdate.start();
    return QMainWindow::eventFilter(watched, event);
}

CMainFrame::~CMainFrame() {
    // Covers a window that is deleted without having been closed; after a normal close this
    // returns at once.
    ShutDown();
    // The panes go after this body, and focus moves while they do.
    disconnect(m_focusConnection);
}

// --- window creation -----------------------------------------------------------------------

void CMainFrame::BuildToolBar() {
    m_toolBar = new QToolBar(QStringLiteral("Main toolbar"), this);
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setIconSize(kImageSize);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->setFloatable(true);
    m_toolBar->setMovable(true);
    // An id of 0 in the table marks a separator.
    for (const int id : ToolBarCommands()) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = MakeCommand(id, ToolTipText(id));
        action->setIcon(QIcon(ToolBarImage(id)));
        m_toolBar->addAction(action);
        // The tool bar makes the button when the action is added, so its size can be set only
        // after addAction.
        m_toolBar->widgetForAction(action)->setFixedSize(kButtonSize);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::BuildStatusBar() {
    // Prompts are temporary messages; they cover this pane while they show.
    statusBar()->addWidget(new QLabel(LoadStr(IDS_IDLE_MESSAGE)), 1);
}

// The splitters nest: s1 has the connection pane above s2, s2 has the tree pane to the left of s3,
// s3 has s4 above the trace pane, and s4 has the chat entry pane to the left of the chat list.
void CMainFrame::BuildPanes() {
    QSplitter* s1 = MakeSplitter(Qt::Vertical, this);
    m_connectionPane = new CActiveConnView(this, m_doc, s1);
    s1->addWidget(m_connectionPane);
    QSplitter* s2 = MakeSplitter(Qt::Horizontal, s1);
    s1->addWidget(s2);
    m_treePane = new CRASTreeView(this, m_doc, s2);
    s2->addWidget(m_treePane);
    QSplitter* s3 = MakeSplitter(Qt::Vertical, s2);
    s2->addWidget(s3);
    QSplitter* s4 = MakeSplitter(Qt::Horizontal, s3);
    s3->addWidget(s4);
    m_tracePane = new CChatRoomView(m_doc, s3);
    s3->addWidget(m_tracePane);
    m_chatEntryPane = new CRasChatEntryView(m_doc, s4);
    s4->addWidget(m_chatEntryPane);
    m_chatListPane = new CRasChatListView(m_doc, s4);
    s4->addWidget(m_chatListPane);

    FinishSplitter(s1, kConnectPaneHeight);
    FinishSplitter(s2, TreePaneWidth());
    FinishSplitter(s3, 0);
    FinishSplitter(s4, kChatInputWidth);
    // The order counts: Splitter(1) to Splitter(4) in the pane size code stand for s1 to s4, and
    // the stored sizes are matched to them by that number.
    m_splitters = {s1, s2, s3, s4};
    setCentralWidget(s1);

    // Also the order in which the next and previous pane commands move. Each entry pairs the
    // widget that is compared with the focus and the command target that belongs to it, so a pane
    // left out would get neither commands nor keyboard cycling.
    m_paneRing = {{m_connectionPane, m_connectionPane},
                  {m_treePane, m_treePane},
                  {m_chatEntryPane, m_chatEntryPane},
                  {m_chatListPane, m_chatListPane},
                  {m_tracePane, m_tracePane}};
}

void CMainFrame::BuildEngine() {
    // The supervisor and both panes refer to this engine, so it is made before they are given it.
    // The connections below turn the frame's own signals into calls, which lets timer code and the
    // launch requests emit without knowing the receiver.
    m_engine = std::make_unique<CDialEngine>(*this, m_doc, m_treePane, m_connectionPane);
    m_supervisor = std::make_unique<CSupervisor>(*m_engine);
    m_launchEngine = std::make_unique<CLaunchEngine>(this);
    connect(this, &CMainFrame::launchRequested, this,
            [this] { m_launchEngine->LaunchApplications(); });
    connect(this, &CMainFrame::closeLaunchedAppsRequested, this,
            [this] { m_launchEngine->CloseLaunchedApps(); });
    m_treePane->SetEngine(m_engine.get());
    m_connectionPane->SetEngine(m_engine.get());
    connect(this, &CMainFrame::refreshTick, m_connectionPane, &CActiveConnView::RefreshConnections);
    m_doc->SetMainFrame(this);
    connect(m_chatListPane, &CRasChatListView::propertiesRequested, this,
            [this] { OpenChatProperties(m_doc, this); });
    connect(this, &CMainFrame::chatTick, m_doc, &CDialvaneDoc::Announce);
    connect(this, &CMainFrame::deferredAction, m_supervisor.get(), &CSupervisor::RunDeferredAction);
    connect(this, &CMainFrame::forcedDisconnect, m_supervisor.get(),
            &CSupervisor::OnForcedDisconnect);
}

void CMainFrame::BuildMenus() {
    for (const CMenuDefinition& definition : MenuBarDefinition()) {
        // The variable target is where the next line of the definition goes. SubmenuBegin points
        // it at a new submenu and SubmenuEnd back at the top menu. Submenus are always added to
        // the top menu, so the definition can nest one level deep.
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(definition.title));
        QMenu* target = menu;
        for (const CMenuLine& line : definition.lines) {
            switch (line.kind) {
            case CMenuLine::Command:
                target->addAction(MakeCommand(line.id, QString::fromUtf8(line.text)));
                break;
            case CMenuLine::Separator:
                target->addSeparator();
                break;
            case CMenuLine::SubmenuBegin:
                target = menu->addMenu(QString::fromUtf8(line.text));
                connect(target, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
                break;
            case CMenuLine::SubmenuEnd:
                target = menu;
                break;
            }
        }
        // The states are refreshed just before the menu shows, as the delayed update may not have
        // run since the last change.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
    }
}

void CMainFrame::BuildAccelerators() {
    for (const CAccelerator& accelerator : AcceleratorTable()) {
        QAction* action = MakeCommand(
            accelerator.id, accelerator.text ? QString::fromUtf8(accelerator.text) : QString());
        // The action may have no menu item or button, so it is also added to the window itself; a
        // QAction's shortcut works only when the action belongs to a widget. A null text in the
        // table keeps whatever text the action has.
        action->setShortcuts(accelerator.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

// One action per command, shared by its menu item, button and accelerator.
QAction* CMainFrame::MakeCommand(int id, const QString& text) {
    // The reference is to the map's own slot, which starts as null, so assigning the new action
    // below also registers it.
    QAction*& action = m_commands[id];
    if (action == nullptr) {
        action = new QAction(this);
        action->setData(id);
        action->setStatusTip(StatusPrompt(id));
        action->setWhatsThis(StatusPrompt(id));
        // Set explicitly because a QAction without a tool tip derives one from its text, and the
        // text is replaced when the menus are built after the tool bar.
        const QString tip = ToolTipText(id);
        if (!tip.isEmpty())
            action->setToolTip(tip);
        // The update follows at once, so a command that changes a state, such as hiding the tool
        // bar, shows its new check mark without waiting for the timer.
        connect(action, &QAction::triggered, this, [this, id] {
            RouteCommand(id);
            UpdateCommands();
        });
    }
    // The last caller with a text wins; an empty one changes nothing.
    if (!text.isEmpty())
        action->setText(text);
    return action;
}

QAction* CMainFrame::CommandAction(int id) const {
    // Uses find and not the index operator, which would add a null action for an unknown id, and
    // UpdateCommands would then dereference it.
    const auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

// --- command routing -----------------------------------------------------------------------

void CMainFrame::SetAppTarget(CCmdTarget* target) {
    m_appTarget = target;
    UpdateCommands();
}

CCmdTarget* CMainFrame::ActiveTarget() const {
    // Before a pane has become active no widget matches, so the result is null and CommandRoute
    // leaves that place out.
    for (const CPane& pane : m_paneRing) {
        if (pane.widget == m_activeView)
            return pane.target;
    }
    return nullptr;
}

std::vector<CCmdTarget*> CMainFrame::CommandRoute() {
    std::vector<CCmdTarget*> route;
    // The order is the priority: a pane can answer a command before the document, and the document
    // before the frame. Null targets are dropped here so that the callers need no test.
    for (CCmdTarget* target : {ActiveTarget(), static_cast<CCmdTarget*>(m_doc.data()),
                               static_cast<CCmdTarget*>(this), m_appTarget}) {
        if (target != nullptr)
            route.push_back(target);
    }
    return route;
}

bool CMainFrame::RouteCommand(int id) {
    for (CCmdTarget* target : CommandRoute()) {
        // A target that knows the command but returns false from OnCommand does not end the
        // search; the next one is asked.
        if (target->HandlesCommand(id) && target->OnCommand(id))
            return true;
    }
    return false;
}

CCmdUI CMainFrame::RouteUpdate(int id) {
    for (CCmdTarget* target : CommandRoute()) {
        // Each target gets a fresh state, enabled and unchecked, so changes made by one that then
        // declines are thrown away. If nobody answers, the command comes out disabled.
        CCmdUI ui{id, true, false};
        if (target->HandlesCommand(id) && target->OnUpdateCommand(ui))
            return ui;
    }
    return CCmdUI{id, false, false};
}

void CMainFrame::UpdateCommands() {
    for (const auto& [id, action] : m_commands) {
        const CCmdUI ui = RouteUpdate(id);
        action->setEnabled(ui.enabled);
        // Only commands that ever show a check mark get the check box.
        if (ui.checked && !action->isCheckable())
            action->setCheckable(true);
        // A checkable QAction flips its own mark when it is clicked; this puts back the state that
        // the target reports. setChecked does not emit triggered, so no command runs from here.
        if (action->isCheckable())
            action->setChecked(ui.checked);
    }
}

bool CMainFrame::OnUpdateCommand(CCmdUI& ui) {
    // The launch engine is asked before the frame's own commands, here and in OnCommand, so that
    // both agree on who owns an id.
    if (m_launchEngine->OnUpdateCommand(ui))
        return true;
    switch (ui.id) {
    case ID_VIEW_TOOLBAR:
        // isHidden tells whether the bar itself was hidden, while isVisible would also be false
        // whenever the main window is not showing.
        ui.checked = !m_toolBar->isHidden();
        return true;
    case ID_VIEW_STATUS_BAR:
        ui.checked = !statusBar()->isHidden();
        return true;
    case ID_PROVIDER_DIAL:
        // A dial can start only when no connection is complete and none is under way. Disconnect
        // is the wider case below: it is open during a dial and for any connection record, even
        // one that is not complete.
        ui.enabled = !m_doc->IsConnected() && !m_doc->IsDialing();
        return true;
    case ID_DISCONNECT:
        ui.enabled = m_doc->IsDialing() || m_doc->ConnectionRecord() != nullptr;
        return true;
    case ID_APP_EXIT:
    case ID_PROPERTIES:
    case ID_USAGE_AND_BUDGET:
    case ID_CREATE_ENTRY:
    case ID_WINDOW_SPLIT:
    case ID_HELP_INDEX:
    case ID_HELP:
    case ID_CONTEXT_HELP:
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        // These are always available: the state arrives enabled, so claiming the command is
        // enough.
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnCommand(int id) {
    if (m_launchEngine->OnCommand(id))
        return true;
    switch (id) {
    case ID_APP_EXIT:
        close();
        return true;
    case ID_PROVIDER_DIAL:
        m_treePane->ProviderDial(nullptr);
        return true;
    case ID_PROPERTIES:
        OnProperties();
        return true;
    case ID_USAGE_AND_BUDGET:
        OnUsageAndBudget();
        return true;
    case ID_DISCONNECT:
        m_engine->Disconnect();
        return true;
    case ID_CREATE_ENTRY:
        m_treePane->EntryCommands().CreateEntry();
        return true;
    case ID_VIEW_TOOLBAR:
        m_toolBar->setVisible(m_toolBar->isHidden());
        return true;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(statusBar()->isHidden());
        return true;
    case ID_WINDOW_SPLIT:
        ResetPaneSizes();
        return true;
    case ID_HELP_INDEX:
    case ID_HELP:
        ShowHelpUnavailable();
        return true;
    case ID_CONTEXT_HELP:
        QWhatsThis::enterWhatsThisMode();
        return true;
    case ID_NEXT_PANE:
        CyclePane(1);
        return true;
    case ID_PREV_PANE:
        CyclePane(-1);
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnProperties() {
    CMainProp sheet(QStringLiteral("Dialvane 95 Properties"), this);
    sheet.AddPage(new CP_gen(this));
    sheet.AddPage(new CP_Launch(m_providerSelector));
    sheet.AddPage(new CP_Chat(m_doc, &sheet));
    sheet.exec();
}

// Built at its first use only: start-up does not pay for the chart.
void CMainFrame::OnUsageAndBudget() {
    if (m_usageWindow == nullptr) {
        m_usageWindow = new CUsageDlg(m_providerSelector, m_startDirectory, this);
    } else {
        // A window kept from an earlier use is reloaded before it is shown again; a new one goes
        // straight to being shown.
        m_usageWindow->Reload();
    }
    m_usageWindow->show();
    m_usageWindow->raise();
    m_usageWindow->activateWindow();
}

void CMainFrame::ShowHelpUnavailable() {
    platform::services().dialogs->messageBox(
        this, QStringLiteral("Help is not available in this version of Dialvane 95."),
        LoadStr(IDS_APP_TITLE), platform::MB_OK);
}

// --- active view -----------------------------------------------------------------------------

void CMainFrame::SetActiveView(QWidget* pane) {
    // Set before the focus moves, so OnFocusChanged finds the pane already active and does not
    // update the commands a second time. It also holds when the window cannot take the focus right
    // now.
    m_activeView = pane;
    // The tree pane's list, not its provider selector, takes the keys.
    QWidget* focus = pane;
    if (pane == m_treePane && pane->focusProxy() == nullptr)
        focus = m_treePane->Tree();
    focus->setFocus(Qt::OtherFocusReason);
    UpdateCommands();
}

void CMainFrame::OnFocusChanged(QWidget* now) {
    // Null means that no widget of the program has the focus. The active pane is kept then, and
    // also when the focus goes to a widget outside the panes, so commands still have their target.
    if (now == nullptr)
        return;
    for (const CPane& pane : m_paneRing) {
        // The focus usually lands on a child, such as the tree inside its pane, so ancestors count
        // as well.
        if (pane.widget == now || pane.widget->isAncestorOf(now)) {
            if (m_activeView != pane.widget) {
                m_activeView = pane.widget;
                UpdateCommands();
            }
            return;
        }
    }
}

void CMainFrame::CyclePane(int step) {
    const int count = static_cast<int>(m_paneRing.size());
    int index = 0;
    for (int i = 0; i < count; ++i) {
        if (m_paneRing[i].widget == m_activeView)
            index = i;
    }
    // Adding count keeps the dividend from going negative, as the remainder takes its sign in C++.
    // With five panes, a step of -1 from index 0 gives (0 - 1 + 5) % 5 = 4, the trace pane. If no
    // pane is active, the step counts from index 0.
    SetActiveView(m_paneRing[(index + step + count) % count].widget);
}

// --- pane sizes ----------------------------------------------------------------------------

int CMainFrame::TreePaneWidth() const {
    // Follows the font: with a letter T 8 pixels wide the pane gets 25 * 8 = 200 pixels.
    return kTreePaneLetters * fontMetrics().horizontalAdvance(QLatin1Char('T'));
}

// A size of 0 or less means none is given. The connection and tree panes then stay as they are,
// while the two inner splitters are divided in half: a height of 400 gives 200 to the first cell.
void CMainFrame::ApplyPaneSizes(int connect, int tree, int edit, int chat) {
    // Outer splitters first, so each inner one has its final size when it is halved.
    if (connect > 0)
        SetFirstCell(Splitter(1), connect);
    if (tree > 0)
        SetFirstCell(Splitter(2), tree);
    SetFirstCell(Splitter(3), edit > 0 ? edit : Splitter(3)->height() / 2);
    SetFirstCell(Splitter(4), chat > 0 ? chat : Splitter(4)->width() / 2);
}

void CMainFrame::RestorePaneSizes() {
    ApplyPaneSizes(StoredPaneSize(IDS_CONNECT_PANE), StoredPaneSize(IDS_TREE_PANE),
                   StoredPaneSize(IDS_EDIT_PANE), StoredPaneSize(IDS_CHAT_PANE));
}

// "Split": the dividers go back to where a first start puts them.
void CMainFrame::ResetPaneSizes() {
    ApplyPaneSizes(kConnectPaneHeight, TreePaneWidth(), -1, -1);
}

bool CMainFrame::SavePaneSizes() {
    // The chain stops at the first write that fails, so a false result can leave the later sizes
    // unwritten.
    return WriteSettingInt(IDS_SECTION_SETTINGS, IDS_CONNECT_PANE, FirstCell(Splitter(1))) &&
           WriteSettingInt(IDS_SECTION_SETTINGS, IDS_TREE_PANE, FirstCell(Splitter(2))) &&
           WriteSettingInt(IDS_SECTION_SETTINGS, IDS_EDIT_PANE, FirstCell(Splitter(3))) &&
           WriteSettingInt(IDS_SECTION_SETTINGS, IDS_CHAT_PANE, FirstCell(Splitter(4)));
}

// --- start-up and shutdown -----------------------------------------------------------------

bool CMainFrame::StartUp() {
    // The context carries pointers to the local disconnectMinutes and to m_closingOnError, through
    // which loading hands back results. The minutes stay 0 if loading does not set them, and the
    // error flag is passed on to SaveProviders at shutdown.
    CProviderLoadContext context;
    context.selector = m_providerSelector;
    context.startDirectory = m_startDirectory;
    context.commandLineTail = m_commandLineTail;
    context.frame = this;
    float disconnectMinutes = 0;
    context.launchDisconnectMinutes = &disconnectMinutes;
    context.closingOnError = &m_closingOnError;
    RemoveStaleSaveFiles(m_startDirectory);
    const bool loaded = LoadProviders(context);
    m_launchEngine->SetDisconnectMinutes(disconnectMinutes);
    if (!loaded)
        return false;
    // Comes after loading, so a start that fails there returns without touching panes, connections
    // or timers.
    RestorePaneSizes();
    SetActiveView(m_treePane);
    // A connection that is already up is adopted here.
    m_connectionPane->RefreshConnections();
    StartUpDial();
    return StartTimers();
}

// Counts on RefreshConnections having run: a line that is already up then has a connection object,
// and no second dial is started over it.
void CMainFrame::StartUpDial() {
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_STARTUP_DIAL, 0) == 0 ||
        m_connectionPane->m_pConnection != nullptr)
        return;
    LogTrace(QStringLiteral("Beginning provider dial..."));
    m_treePane->ProviderDial(nullptr);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A disabled window is inside a blocking wait; shutting down now would pull the dial or
    // the hang-up out from under it. A modal dialog may hold the provider records that the
    // shutdown deletes.
    if (!isEnabled() || QApplication::activeModalWidget() != nullptr) {
        // The retry calls close() and so comes back through this test, about every 100 ms, until
        // the window is enabled and no modal dialog is open.
        event->ignore();
        QTimer::singleShot(kCloseRetryMs, this, &QWidget::close);
        return;
    }
    ShutDown();
    event->accept();
}

// Runs once, whichever way the window goes: close box, Exit, a posted close, or a quit.
void CMainFrame::ShutDown() {
    if (m_shutDown)
        return;
    // Set before any work, because the quit at the end emits aboutToQuit, which calls this method
    // again, and the destructor calls it as well.
    m_shutDown = true;
    m_idleUpdate.stop();

    // Chat goes first, while the line is still up, since the goodbyes to its members have to
    // travel over it.
    if (m_doc)
        m_doc->StopChat();
    // An unfinished dial is ended whatever the settings say; an established connection is dropped
    // only if the user chose that for the exit.
    if (m_doc && m_doc->IsDialing())
        m_engine->HangUp(false, 0, 0);
    if (const CConnectObj* record = m_connectionPane->m_pConnection.get();
        record != nullptr && GetSettingInt(IDS_SECTION_GENERAL, IDS_DROP_ON_EXIT, 0) != 0)
        m_engine->HangUp(false, record->m_hRasConn, 0);
    // Tested again after the possible hang-up: what is recorded is a connection object that still
    // exists at this point.
    if (m_connectionPane->m_pConnection)
        m_connectionPane->RecordExitWhileConnected();
    // No dial of ours is left to call back.
    SetNotifyWindow(nullptr);
    QStringList failures;
    // Read before the providers are released below, while the selector still holds its entries.
    const QString activeProvider =
        m_providerSelector ? m_providerSelector->currentText() : QString();
    // With no provider selected there is nothing to write, and that counts as success.
    bool registrySaved =
        activeProvider.isEmpty() ||
        WriteSettingString(IDS_SECTION_GENERAL, IDS_ACTIVE_PROVIDER, activeProvider);
    // Saving must come before ReleaseProviders, which gives up the records that are being saved.
    SaveProviders(m_providerSelector, m_startDirectory, m_closingOnError, this, &failures);
    ReleaseProviders(m_providerSelector);
    m_treePane->RefreshEntries(false);
    // The call stands to the left of && so that it runs even after an earlier write has failed; in
    // the other order the statistics would be skipped. The settings below are saved in the same
    // way.
    registrySaved = m_treePane->SaveStatistics() && registrySaved;
    // 0 means no timer, so each id is cleared after its timer is killed and cannot match in
    // timerEvent.
    for (int* timer : {&m_refreshTimer, &m_chatTimer, &m_forcedDisconnectTimer, &m_deferredTimer}) {
        if (*timer != 0)
            killTimer(*timer);
        *timer = 0;
    }
    registrySaved = SaveSettingsAtShutdown() && registrySaved;
    if (!registrySaved) {
        const platform::IRegistry* registry = platform::services().registry;
        failures.append(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(registry->location()),
                                                     registry->lastWriteError()));
    }
    ReportSaveFailures(failures);
    QCoreApplication::quit();
}

bool CMainFrame::SaveSettingsAtShutdown() {
    // Only the window placement and pane sizes depend on this setting, which is on by default.
    // Choosing not to save them is not a failure, so the answer is true.
    if (GetSettingInt(IDS_SECTION_GENERAL, IDS_SAVE_ON_EXIT, 1) == 0)
        return true;
    return WriteSettingsTogether([this] {
        // The result is kept in a variable so that the pane sizes are written even if the
        // placement could not be.
        const bool placed = SaveWindowPlacement();
        return SavePaneSizes() && placed;
    });
}

// Nothing is lost silently: the user hears of it before the window goes, and the exit
// status tells a script.
void CMainFrame::ReportSaveFailures(const QStringList& failures) {
    m_saveFailed = !failures.isEmpty();
    if (!m_saveFailed)
        return;
    const QString text =
        QStringLiteral(
            "Dialvane 95 could not save everything before closing:\n\n%1\n\nThe old contents "
            "were kept.")
            .arg(failures.join(QLatin1Char('\n')));
    // Written to the error stream in every failing case, so the message exists even when the box
    // below is left out.
    std::fprintf(stderr, "%s\n", qPrintable(text));
    const QString platformName = QGuiApplication::platformName();
    const bool hasDisplay =
        platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal");
    // A close caused by a signal on a platform without a display has nobody to answer a message
    // box, and waiting for one would hold up the exit. A close that did not come from a signal
    // still shows it.
    if (m_closingFromSignal && !hasDisplay)
        return;
    platform::services().dialogs->messageBox(this, text, LoadStr(IDS_APP_TITLE), platform::MB_OK);
}

// --- trace ---------------------------------------------------------------------------------

void CMainFrame::LogTrace(const QString& text) {
    m_tracePane->ShowTrace();
    m_tracePane->AppendTrace(text);
}

void CMainFrame::ReportRasError(uint32_t code) {
    // 0 is success in RAS, so callers can pass on any result without testing it.
    if (code == 0)
        return;
    char buffer[kErrorTextSize] = {};
    platform::IRas* ras = platform::services().ras;
    QString text;
    if (ras != nullptr && ras->RasGetErrorStringA(code, buffer, sizeof buffer) == 0) {
        // Never trust the service to terminate the text.
        text =
            QString::fromLocal8Bit(buffer, static_cast<qsizetype>(strnlen(buffer, sizeof buffer)));
    } else {
        // Used when there is no RAS service or it has no text for the code. Code 999 is then
        // traced as "*** Undefined RAS error? (999)."
        text = QString::asprintf("Undefined RAS error? (%ld).", static_cast<long>(code));
    }
    LogTrace(QStringLiteral("*** ") + text);
}

void CMainFrame::ShowDialingTrace() {
    m_tracePane->ShowTrace();
}

void CMainFrame::LaunchApplications() {
    emit launchRequested();
}

void CMainFrame::CloseLaunchedApps() {
    emit closeLaunchedAppsRequested();
}

bool CMainFrame::IsConnected() {
    return m_doc && m_doc->IsConnected();
}

CProviderObj* CMainFrame::ConnectionProvider() {
    return m_connectionPane->ConnectionProvider();
}

int CMainFrame::StartForcedDisconnectTimer(int milliseconds) {
    // A second call replaces the running countdown, so at most one forced disconnect is pending.
    // The caller gets 0 if no timer could be started.
    if (m_forcedDisconnectTimer != 0)
        killTimer(m_forcedDisconnectTimer);
    m_forcedDisconnectTimer = startTimer(milliseconds);
    return m_forcedDisconnectTimer;
}

QComboBox* CMainFrame::ProviderSelector() {
    return m_providerSelector;
}

QString CMainFrame::StartDirectory() const {
    return m_startDirectory;
}

QWidget* CMainFrame::Window() {
    return this;
}

// --- timers --------------------------------------------------------------------------------

bool CMainFrame::ShowTimerFailure() {
    platform::services().dialogs->messageBox(this, QStringLiteral("No system timers available?"),
                                             LoadStr(IDS_APP_TITLE), platform::MB_OK);
    return false;
}

bool CMainFrame::StartTimers() {
    // Each timer is started only if it is not running, so calling this again does no harm.
    if (m_refreshTimer == 0) {
        const int position =
            ClampIntervalPosition(GetSettingInt(IDS_SECTION_GENERAL, IDS_REFRESH_SCREEN, 1));
        // Positions count from 1 and the table from 0: the default position 1 takes entry 0. The
        // stored value is clamped first because at() would fail on one outside the table.
        if (!StartRefreshTimer(m_intervals.at(position - 1).seconds))
            return false;
    }
    if (m_chatTimer == 0) {
        m_chatTimer = startTimer(kChatIntervalMs);
        if (m_chatTimer == 0)
            return ShowTimerFailure();
    }
    return true;
}

bool CMainFrame::StartRefreshTimer(int seconds) {
    // The old timer goes first, so a changed interval replaces it and the panes are not refreshed
    // at two rates.
    if (m_refreshTimer != 0)
        killTimer(m_refreshTimer);
    m_refreshTimer = startTimer(seconds * 1000);
    if (m_refreshTimer == 0)
        return ShowTimerFailure();
    return true;
}

bool CMainFrame::SetDeferredAction(int code) {
    // Asking again for the action that is already pending neither restarts its delay nor counts as
    // accepted. A different code replaces the pending one, since there is only one slot, and the
    // delay starts anew.
    if (code == m_pendingAction)
        return false;
    m_pendingAction = code;
    if (m_deferredTimer != 0)
        killTimer(m_deferredTimer);
    m_deferredTimer = startTimer(platform::TimeScale::scaled(kDeferredDelayMs));
    if (m_deferredTimer == 0)
        return ShowTimerFailure();
    return true;
}

void CMainFrame::RunDeferredAction() {
    // Qt timers repeat, so this one is killed to make the action happen once. Clearing the id
    // before the signal lets the action's handler arm a timer of its own without it being taken
    // for the old one.
    if (m_deferredTimer != 0)
        killTimer(m_deferredTimer);
    m_deferredTimer = 0;
    // If the code were cleared after the signal, an action that arms the next one would have it
    // wiped out, and one that arms itself again would be refused as already pending.
    const int code = m_pendingAction;
    // Cleared first: an action may arm the next one.
    m_pendingAction = 0;
    emit deferredAction(code);
}

void CMainFrame::OnForcedDisconnect() {
    LogTrace(QStringLiteral("Launch forced disconnect and exit.."));
    // Stops the repeating timer, so the disconnect is requested once for each countdown.
    killTimer(m_forcedDisconnectTimer);
    m_forcedDisconnectTimer = 0;
    emit forcedDisconnect();
}

bool CMainFrame::event(QEvent* event) {
    if ((event->type() == WM_DIAL_EVENT || event->type() == WM_DIAL_NEXT) &&
        CExclusiveWait::Active()) {
        // Handed in again, in the order they came, once the other program has answered.
        const bool next = event->type() == WM_DIAL_NEXT;
        platform::DWORD state = 0;
        platform::DWORD error = 0;
        // The values are copied because Qt deletes a posted event after delivery, long before the
        // delayed call runs. A WM_DIAL_NEXT event carries neither, so it must not be cast to
        // CDialEvent.
        if (!next) {
            state = static_cast<const CDialEvent*>(event)->m_state;
            error = static_cast<const CDialEvent*>(event)->m_error;
        }
        // If the wait is still on when the new event arrives, it lands in this branch again and is
        // put off for another 100 ms.
        QTimer::singleShot(kCloseRetryMs, this, [this, next, state, error] {
            QCoreApplication::postEvent(this, next ? new QEvent(WM_DIAL_NEXT)
                                                   : new CDialEvent(state, error));
        });
        return true;
    }
    if (event->type() == WM_DIAL_EVENT) {
        const auto* dial = static_cast<const CDialEvent*>(event);
        m_engine->OnDialEvent(dial->m_state, dial->m_error);
        return true;
    }
    if (event->type() == WM_DIAL_NEXT) {
        m_engine->OnDialNext();
        return true;
    }
    // The frame margins asked for in the constructor may arrive late, so moves, resizes and state
    // changes are used to apply them. The event is not consumed here and still reaches
    // QMainWindow.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::WindowStateChange)
        ApplyLateFrameMargins();
    return QMainWindow::event(event);
}

void CMainFrame::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    // Only the deferred action and the forced disconnect are held back; refresh and chat ticks
    // carry on during the wait.
    if (CExclusiveWait::Active() && id != 0 &&
        (id == m_deferredTimer || id == m_forcedDisconnectTimer)) {
        // Nothing may start while another program is being closed; try again soon.
        ++m_heldBackTicks;
        // Only the id is captured, as the original event is gone by the time of the retry. The new
        // event passes the same test, so the tick keeps waiting for as long as the exclusive wait
        // lasts.
        QTimer::singleShot(kCloseRetryMs, this, [this, id] {
            QTimerEvent again(id);
            timerEvent(&again);
        });
        return;
    }
    // Timers that are not running have the id 0, which Qt does not give to a real timer, so they
    // cannot match here.
    if (id == m_refreshTimer)
        emit refreshTick();
    else if (id == m_chatTimer)
        emit chatTick();
    else if (id == m_deferredTimer)
        RunDeferredAction();
    else if (id == m_forcedDisconnectTimer)
        OnForcedDisconnect();
    QMainWindow::timerEvent(event);
}
