#pragma once

#include "app/VersionTexts.h"
#include "common/CommandTarget.h"

#include <QObject>
#include <QString>
#include <memory>

class CCloseSignals;
class CDialvaneDoc;
class CMainFrame;

// The application object: start-up up to the running main window, the last target on the
// command route, and the close request that SIGTERM and SIGINT turn into. The
// QApplication must exist before it is built.
class CDialvaneApp : public QObject, public CCmdTarget {
    Q_OBJECT

public:
    explicit CDialvaneApp(const QString& commandLineTail, QObject* parent = nullptr);
    ~CDialvaneApp() override;

    // The start-up sequence; false when the program must end.
    bool InitInstance();
    // InitInstance, then the event loop; the process's exit code.
    int Run();
    // Fills the version members from the texts built into the program.
    void ReadVersionTexts();

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;

    // A later copy of the program asked for the window: shown, raised and activated.
    void BringToFront();

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }
    CDialvaneDoc* Document() const { return m_doc.get(); }
    CVersionTexts VersionTexts() const;

    QString m_companyName;
    QString m_productName;
    QString m_versionText;
    QString m_legalNotice;

private:
    bool IsSupportedPlatform() const;
    void ShowMessage(const QString& text);
    void CreateMainWindow();
    void DestroyMainWindow();
    void OnAppAbout();
    void OnHelpUsing();
    void OnCloseRequest();

    QString m_commandLineTail;
    std::unique_ptr<CDialvaneDoc> m_doc;
    std::unique_ptr<CMainFrame> m_mainFrame;
    CCloseSignals* m_closeSignals;
    bool m_startedUp = false;
    bool m_closePending = false;
};
