#pragma once

#include "common/CPropertyPage.h"

#include <QString>

class CChatEdit;
class CDialvaneDoc;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The controls of the Chat page, in tab order.
struct CChatPageControls {
    QCheckBox* enable = nullptr;
    QCheckBox* chatSpace = nullptr;
    QLineEdit* handle = nullptr;
    QLineEdit* eMail = nullptr;
    QLineEdit* location = nullptr;
    CChatEdit* comment = nullptr;
    QLineEdit* chatFile = nullptr;
    QPushButton* browseChatFile = nullptr;
    QPushButton* editChatFile = nullptr;
    QCheckBox* hailWavEnable = nullptr;
    QLineEdit* hailWav = nullptr;
    QPushButton* browseHailWav = nullptr;
    QCheckBox* hailBeep = nullptr;
    QCheckBox* newUserWavEnable = nullptr;
    QLineEdit* newUserWav = nullptr;
    QPushButton* browseNewUserWav = nullptr;
    QCheckBox* newUserBeep = nullptr;
};

// The Chat page of the properties sheet: the user's chat identity, the peer list file, the
// hail and new-member signals and whether chat runs. Confirming restarts the running chat
// where a change needs it, so the members hear of the change at once.
class CP_Chat : public CPropertyPage {
    Q_OBJECT
public:
    static constexpr int kHandleLimit = 40;
    static constexpr int kEMailLimit = 100;
    static constexpr int kLocationLimit = 100;
    static constexpr int kCommentLimit = 200;

    explicit CP_Chat(CDialvaneDoc* doc, QWidget* parent = nullptr);

    void OnInitDialog() override;
    void OnOK() override;

    // The buttons' commands.
    void OnBrowseChatFile();
    void OnBrowseHailWav();
    void OnBrowseNewUserWav();
    void OnEditChatFile();

    const CChatPageControls& Controls() const { return m_controls; }

private:
    void BuildControls();
    void ConnectControls();
    // A confirmed choice replaces the field's text and marks the page.
    void Browse(QLineEdit* field, const QString& defaultExtension);
    // GOODBYE to every member, then a new announcement.
    void RestartChat();
    void StoreSignals();

    CDialvaneDoc* m_doc;
    CChatPageControls m_controls;
    // As the page was opened; the file and the enable state follow each confirmation.
    QString m_openedHandle;
    QString m_openedChatFile;
    bool m_openedEnable = false;
};
