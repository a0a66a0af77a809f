#include "app/CDialvaneApp.h"

#include "app/CAboutDlg.h"
#include "app/CloseSignals.h"
#include "common/Commands.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "dial/CEntryCommands.h"
#include "doc/CDialvaneDoc.h"
#include "frame/CFrameStyle.h"
#include "frame/CMainFrame.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace {

constexpr int kLowestMajorVersion = 4;
// How long a close request waits while a blocking wait keeps the main window disabled.
constexpr int kCloseRetryMs = 100;

void CancelDialog(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

} // namespace

CDialvaneApp::CDialvaneApp(const QString& commandLineTail, QObject* parent)
    : QObject(parent), m_commandLineTail(commandLineTail), m_closeSignals(new CCloseSignals(this)) {
    connect(m_closeSignals, &CCloseSignals::closeRequested, this, &CDialvaneApp::OnCloseRequest);
}

CDialvaneApp::~CDialvaneApp() = default;

bool CDialvaneApp::InitInstance() {
    QCoreApplication::setOrganizationName(QStringLiteral("Fernhill Software"));
    QCoreApplication::setApplicationName(LoadStr(IDS_APP_TITLE));

    if (!IsSupportedPlatform()) {
        ShowMessage(LoadStr(IDS_UNTESTED_PLATFORM));
        return false;
    }
    ReadVersionTexts();
    if (!platform::services().facts->startSockets()) {
        ShowMessage(LoadStr(IDS_SOCKETS_FAILED));
        return false;
    }

    // The application takes the style over.
    QApplication::setStyle(new CFrameStyle);
    CreateMainWindow();
    // The placement is put in place hidden; the shell's show state only gave the first
    // brief display.
    const int savedShowState = m_mainFrame->RestoreWindowPlacement(SW_HIDE);
    m_mainFrame->ShowWindow(savedShowState);
    if (!m_mainFrame->StartUp()) {
        DestroyMainWindow();
        return false;
    }
    m_startedUp = true;
    // The close waits for the event loop: a quit before it runs would be lost.
    if (m_closePending) {
        QTimer::singleShot(0, this, &CDialvaneApp::OnCloseRequest);
    }
    return true;
}

int CDialvaneApp::Run() {
    if (!InitInstance()) {
        return 1;
    }
    const int code = QApplication::exec();
    return code != 0 || (m_mainFrame && m_mainFrame->SaveFailed()) ? 1 : 0;
}

void CDialvaneApp::BringToFront() {
    if (!m_mainFrame || !m_startedUp) {
        return;
    }
    if (m_mainFrame->isMinimized()) {
        m_mainFrame->setWindowState(m_mainFrame->windowState() & ~Qt::WindowMinimized);
    }
    m_mainFrame->show();
    m_mainFrame->raise();
    m_mainFrame->activateWindow();
}

void CDialvaneApp::ReadVersionTexts() {
    m_companyName = QStringLiteral("Fernhill Software");
    m_productName = QStringLiteral("Dialvane 95");
    m_versionText = FormatVersionText(QStringLiteral(DV_PRODUCT_VERSION));
    m_legalNotice = QStringLiteral("Copyright (C) 2024");
}

CVersionTexts CDialvaneApp::VersionTexts() const {
    return {m_companyName, m_productName, m_versionText, m_legalNotice};
}

bool CDialvaneApp::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_APP_ABOUT && ui.id != ID_HELP_USING && ui.id != ID_DUN_FOLDER &&
        ui.id != ID_RUN_SCRIPTER) {
        return false;
    }
    ui.enabled = true;
    return true;
}

bool CDialvaneApp::OnCommand(int id) {
    switch (id) {
    case ID_APP_ABOUT:
        OnAppAbout();
        return true;
    case ID_HELP_USING:
        OnHelpUsing();
        return true;
    case ID_DUN_FOLDER:
        CEntryCommands::OpenDunFolder(m_mainFrame.get());
        return true;
    case ID_RUN_SCRIPTER:
        CEntryCommands::RunScriptingUtility(m_mainFrame.get());
        return true;
    default:
        return false;
    }
}

bool CDialvaneApp::IsSupportedPlatform() const {
    platform::ISystemFacts* facts = platform::services().facts;
    return facts->family() == platform::SystemFamily::Windows95 &&
           facts->majorVersion() >= kLowestMajorVersion;
}

void CDialvaneApp::ShowMessage(const QString& text) {
    platform::services().dialogs->messageBox(m_mainFrame.get(), text, LoadStr(IDS_APP_TITLE),
                                             platform::MB_OK);
}

void CDialvaneApp::CreateMainWindow() {
    m_doc = std::make_unique<CDialvaneDoc>();
    m_doc->SetVersionText(m_versionText);
    m_mainFrame = std::make_unique<CMainFrame>(m_doc.get(), m_commandLineTail);
    m_mainFrame->SetAppTarget(this);
    // Shown as far as the framework goes, but kept off the screen until it is placed.
    m_mainFrame->setAttribute(Qt::WA_DontShowOnScreen);
    m_mainFrame->show();
}

// The window's own close handling runs the shutdown sequence.
void CDialvaneApp::DestroyMainWindow() {
    m_mainFrame->close();
    m_mainFrame.reset();
}

void CDialvaneApp::OnAppAbout() {
    CAboutDlg about(VersionTexts(), m_mainFrame.get());
    about.exec();
}

void CDialvaneApp::OnHelpUsing() {
    ShowMessage(QStringLiteral("Help on using help is not available in this version of %1.")
                    .arg(LoadStr(IDS_APP_TITLE)));
}

void CDialvaneApp::OnCloseRequest() {
    // A close from the session must not wait for an answer nobody may give: an open dialog
    // or message is cancelled first, as Escape would, and the close follows once it is gone.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        CancelDialog(modal);
        QTimer::singleShot(kCloseRetryMs, this, &CDialvaneApp::OnCloseRequest);
        return;
    }
    // Start-up runs to its end first, so the shutdown never meets a half-built window.
    if (!m_startedUp) {
        m_closePending = true;
        return;
    }
    if (!m_mainFrame) {
        return;
    }
    // A disabled window is inside a blocking wait; closing now would run the shutdown in the
    // middle of a dial or a hang-up.
    if (!m_mainFrame->isEnabled()) {
        QTimer::singleShot(kCloseRetryMs, this, &CDialvaneApp::OnCloseRequest);
        return;
    }
    m_mainFrame->SetClosingFromSignal();
    m_mainFrame->close();
}
