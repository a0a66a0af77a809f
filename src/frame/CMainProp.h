#pragma once

#include <QDialog>
#include <QList>

class CPropertyPage;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;

// The modal properties sheet: one tab per page, with OK, Cancel and Apply. Each page writes
// its own settings, so the result of exec() only tells whether the user confirmed.
class CMainProp : public QDialog {
    Q_OBJECT

public:
    CMainProp(const QString& caption, QWidget* parent);

    // The sheet owns the page from here on; the first page added opens first.
    void AddPage(CPropertyPage* page);
    int exec() override;
    void reject() override;

    CPropertyPage* CurrentPage() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SizePages();
    void FollowWithButtons(CPropertyPage* page);
    static void FocusFirstControl(CPropertyPage* page);
    void OnPageChanged(int index);
    void UpdateApply();
    // OnKillActive of the page on top, then OnOK on every page built so far.
    bool ApplyPages();
    void OnOKButton();
    void OnApplyButton();

    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_apply;
    QList<CPropertyPage*> m_pages;
    int m_current = -1;
    bool m_switchingBack = false;
};
