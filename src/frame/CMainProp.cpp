#include "frame/CMainProp.h"

#include "common/CPropertyPage.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Every page is drawn for 398 x 212 dialog units.
constexpr int kPageWidthUnits = 398;
constexpr int kPageHeightUnits = 212;

} // namespace

CMainProp::CMainProp(const QString& caption, QWidget* parent)
    : QDialog(parent), m_tabs(new QTabWidget(this)) {
    setWindowTitle(caption);
    setModal(true);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_apply = buttons->button(QDialogButtonBox::Apply);
    m_apply->setText(QStringLiteral("&Apply"));
    m_apply->setEnabled(false);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CMainProp::OnOKButton);
    connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CMainProp::reject);
    connect(m_apply, &QPushButton::clicked, this, &CMainProp::OnApplyButton);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMainProp::OnPageChanged);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);

    // Dialog units: a quarter of the average character width, an eighth of its height.
    const QFontMetrics metrics = fontMetrics();
    m_tabs->setMinimumSize(kPageWidthUnits * metrics.averageCharWidth() / 4,
                           kPageHeightUnits * metrics.height() / 8);
}

void CMainProp::AddPage(CPropertyPage* page) {
    m_pages.append(page);
    connect(page, &CPropertyPage::modifiedChanged, this, &CMainProp::UpdateApply);
    m_tabs->addTab(page, page->Title());
}

int CMainProp::exec() {
    if (CPropertyPage* page = CurrentPage())
        page->Initialize();
    return QDialog::exec();
}

CPropertyPage* CMainProp::CurrentPage() const {
    return qobject_cast<CPropertyPage*>(m_tabs->currentWidget());
}

void CMainProp::showEvent(QShowEvent* event) {
    if (CPropertyPage* page = CurrentPage())
        page->Initialize();
    QDialog::showEvent(event);
}

void CMainProp::OnPageChanged(int index) {
    if (m_switchingBack)
        return;
    // A page that refuses to be left keeps the sheet on it, as its OnKillActive told the user.
    if (m_current >= 0 && m_current < m_pages.size() && m_current != index &&
        m_pages[m_current]->IsInitialized() && !m_pages[m_current]->OnKillActive()) {
        m_switchingBack = true;
        m_tabs->setCurrentIndex(m_current);
        m_switchingBack = false;
        return;
    }
    m_current = index;
    // Adding the first page makes it current too; it is built when the sheet shows it.
    if (CPropertyPage* page = CurrentPage(); page && isVisible())
        page->Initialize();
}

void CMainProp::UpdateApply() {
    const bool anyModified =
        std::any_of(m_pages.cbegin(), m_pages.cend(),
                    [](const CPropertyPage* page) { return page->IsModified(); });
    m_apply->setEnabled(anyModified);
}

bool CMainProp::ApplyPages() {
    CPropertyPage* current = CurrentPage();
    if (current && current->IsInitialized() && !current->OnKillActive())
        return false;
    for (CPropertyPage* page : m_pages)
        if (page->IsInitialized())
            page->OnOK();
    UpdateApply();
    return true;
}

void CMainProp::OnOKButton() {
    if (ApplyPages())
        accept();
}

void CMainProp::OnApplyButton() {
    ApplyPages();
}

// Escape and the window's close box come here as well as the Cancel button.
void CMainProp::reject() {
    for (CPropertyPage* page : m_pages)
        if (page->IsInitialized())
            page->OnCancel();
    QDialog::reject();
}
