#include "frame/CMainProp.h"

#include "common/CPropertyPage.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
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

    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_apply = m_buttons->button(QDialogButtonBox::Apply);
    m_apply->setText(QStringLiteral("&Apply"));
    m_apply->setEnabled(false);
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(m_buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CMainProp::OnOKButton);
    connect(m_buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CMainProp::reject);
    connect(m_apply, &QPushButton::clicked, this, &CMainProp::OnApplyButton);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMainProp::OnPageChanged);
    // As in the platform's sheet, Ctrl+Tab turns the page from any control; some controls
    // (a drop-down list's type-ahead) would keep the key from the tabs.
    const auto turnPage = [this](int step) {
        if (m_tabs->count() > 0)
            m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + m_tabs->count()) %
                                    m_tabs->count());
    };
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this), &QShortcut::activated, this,
            [turnPage] { turnPage(1); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this),
            &QShortcut::activated, this, [turnPage] { turnPage(-1); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);
    // The pages set the size; the sheet follows them.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Every page gets the size of its dialog units, or what the largest page's controls need
// in this font, so nothing is cut.
void CMainProp::SizePages() {
    // Dialog units: a quarter of the average character width, an eighth of its height.
    const QFontMetrics metrics = fontMetrics();
    QSize size(kPageWidthUnits * metrics.averageCharWidth() / 4,
               kPageHeightUnits * metrics.height() / 8);
    for (const CPropertyPage* page : m_pages)
        size = size.expandedTo(page->minimumSizeHint());
    for (CPropertyPage* page : m_pages)
        page->setFixedSize(size);
    // The tabs' own hint would follow the pages' stretched layouts instead.
    m_tabs->setFixedSize(m_tabs->minimumSizeHint());
}

void CMainProp::AddPage(CPropertyPage* page) {
    m_pages.append(page);
    connect(page, &CPropertyPage::modifiedChanged, this, &CMainProp::UpdateApply);
    m_tabs->addTab(page, page->Title());
    SizePages();
    FollowWithButtons(page);
}

// Pages arrive after the buttons; the keyboard's walk goes through the page first.
void CMainProp::FollowWithButtons(CPropertyPage* page) {
    QWidget* last = page;
    for (QWidget* next = page->nextInFocusChain(); page->isAncestorOf(next);
         next = next->nextInFocusChain())
        last = next;
    for (const QDialogButtonBox::StandardButton which :
         {QDialogButtonBox::Ok, QDialogButtonBox::Cancel, QDialogButtonBox::Apply}) {
        QPushButton* button = m_buttons->button(which);
        QWidget::setTabOrder(last, button);
        last = button;
    }
}

// As the platform's sheet does: the page's first control has the keys, not the tabs.
void CMainProp::FocusFirstControl(CPropertyPage* page) {
    for (QWidget* next = page->nextInFocusChain(); page->isAncestorOf(next);
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isEnabled() && !next->isHidden()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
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
    CPropertyPage* page = CurrentPage();
    if (page)
        page->Initialize();
    QDialog::showEvent(event);
    if (page)
        FocusFirstControl(page);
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
