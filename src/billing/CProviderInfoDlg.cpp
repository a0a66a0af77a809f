/*
 * Shows and edits the billing settings of the providers in the main window's selector. The
 * dialog's own list copies the selector's names and record pointers, so changes to an existing
 * provider are made in place rather than at OK. Its handlers work on m_current: choosing a
 * provider stores the edit fields in the old record, switches, then shows the new one. A provider
 * created here belongs to m_newProviders until done hands the selected one to the selector and
 * drops the others.
 */
#include "billing/CProviderInfoDlg.h"

#include "billing/CBillHistoryDlg.h"
#include "billing/CDailyRateDlg.h"
#include "billing/DialogKeys.h"
#include "billing/FieldText.h"
#include "billing/ListColumns.h"
#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "billing/Rates.h"
#include "common/CNumberEdit.h"
#include "common/Format.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"
#include "platform/system/ISystem.h"
#include "platform/windows/IWindowSystem.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

constexpr int kProviderDialogId = 102;
// The item data role under which a row of the rate list keeps the pointer to its rate.
constexpr int kRateRole = Qt::UserRole;
constexpr int kHoursLength = 7;
constexpr int kExceedRateLength = 6;

struct CRateColumn {
    const char* widthTemplate;
    Qt::Alignment alignment;
};

// Indexed by the rate list's column number, so the order must match the column enum. The last
// sample names all seven days, the longest list a rate can show.
constexpr std::array<CRateColumn, CProviderInfoDlg::RATE_COLUMN_COUNT> kRateColumns{{
    {"99:99 ", Qt::AlignLeft},
    {"99:99 ", Qt::AlignLeft},
    {"99.999 ", Qt::AlignRight},
    {"M,T,W,TH,F,SA,SU", Qt::AlignLeft},
}};

void SetControlId(QWidget* control, int id) {
    control->setProperty(platform::kControlIdProperty, id);
}

// The label starts without text; Refresh fills it in.
QLabel* NewStatic(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    SetControlId(label, id);
    return label;
}

CNumberEdit* NewNumberEdit(QWidget* parent, int id, int maxLength) {
    auto* edit = new CNumberEdit(parent);
    SetControlId(edit, id);
    edit->setMaxLength(maxLength);
    // One and a half times the sample's width: a sample of 60 pixels allows a field of 90.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("9999.999")) * 3 /
                          2);
    return edit;
}

float ReadField(const QLineEdit* edit) {
    return static_cast<float>(ReadDecimal(edit->text()));
}

// A name that its registry key and its files can hold in the start directory; the history
// archive's name is the longest made from it.
bool CanHoldName(const QString& name) {
    // The limit counts bytes of the encoded file name, not characters: where file names are UTF-8,
    // ten letters "é" count as 20.
    return IsStorableProviderName(name) && QFile::encodeName(name).size() <= kMaxProviderNameBytes;
}

// The pointer is borrowed from the provider's m_rates and is good only while the rate is still in
// there. AddRateRow stores it as void* made from this same type, which the cast back relies on.
CDailyBreakdownObj* RateOfRow(const QTreeWidgetItem* row) {
    return static_cast<CDailyBreakdownObj*>(row->data(0, kRateRole).value<void*>());
}

} // namespace

CProviderInfoDlg::CProviderInfoDlg(const IProviderEntries& entries, QComboBox* selector,
                                   const QString& entryProvider, QWidget* parent)
    : QDialog(parent), m_entries(entries), m_selector(selector) {
    setObjectName(QStringLiteral("dialog%1").arg(kProviderDialogId));
    setWindowTitle(QStringLiteral("Provider info"));
    // The controls come first because the later steps use them. The signal is connected last, so
    // filling the list cannot run ChooseCurrentProvider before the rate columns exist; the first
    // choice is made by the direct call.
    CreateControls();
    FillProviderList(entryProvider);
    CreateRateColumns();
    ChooseCurrentProvider();
    UseDialogMnemonics(this);
    connect(m_providers, &QComboBox::currentIndexChanged, this,
            [this] { ChooseCurrentProvider(); });
}

// Defined here, where CProviderObj is a complete type, as deleting the records in m_newProviders
// requires.
CProviderInfoDlg::~CProviderInfoDlg() = default;

void CProviderInfoDlg::CreateControls() {
    // Created in the order of the keyboard's walk through the dialog.
    QGroupBox* provider = CreateProviderGroup();
    QGroupBox* statistics = CreateStatisticsGroup();
    QGroupBox* summary = CreateSummaryGroup();
    QGroupBox* rates = CreateRateGroup();
    QGroupBox* freeTime = CreateFreeTimeGroup();
    QGroupBox* exceededTime = CreateExceededTimeGroup();
    QHBoxLayout* buttons = CreateButtonRow();
    // The layouts are put together after the groups exist, so a group can be moved on the screen
    // without changing the order of the Tab key.
    auto* middle = new QHBoxLayout;
    middle->addWidget(statistics);
    middle->addWidget(summary, 1);
    auto* lower = new QHBoxLayout;
    lower->addWidget(freeTime);
    lower->addWidget(exceededTime);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(provider);
    layout->addLayout(middle);
    layout->addWidget(rates, 1);
    layout->addLayout(lower);
    layout->addLayout(buttons);
}

// A template because the slots belong to different classes: most buttons call a method of this
// dialog, while OK and Cancel use those of QDialog. The parent owns the button.
template <class Slot>
QPushButton* CProviderInfoDlg::NewButton(QWidget* parent, const QString& text, int id, Slot slot) {
    auto* button = new QPushButton(text, parent);
    SetControlId(button, id);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

QGroupBox* CProviderInfoDlg::CreateProviderGroup() {
    auto* group = new QGroupBox(QStringLiteral("Active provider"), this);
    auto* providerLabel = new QLabel(QStringLiteral("&Provider:"), group);
    m_providers = new QComboBox(group);
    SetControlId(m_providers, IDC_PROVIDERS);
    m_providers->setEditable(false);
    m_providers->setMinimumContentsLength(20);
    providerLabel->setBuddy(m_providers);
    QPushButton* newProvider =
        NewButton(group, QStringLiteral("&New"), IDC_NEW, &CProviderInfoDlg::OnNew);
    m_newName = new QLineEdit(group);
    SetControlId(m_newName, IDC_NEW_NAME);
    m_newName->setEnabled(false);
    // Leaving this field finishes the name; eventFilter watches for it.
    m_newName->installEventFilter(this);
    m_entryCount = NewStatic(group, IDC_ENTRY_COUNT);
    auto* grid = new QGridLayout(group);
    grid->addWidget(providerLabel, 0, 0);
    grid->addWidget(m_providers, 0, 1);
    grid->addWidget(newProvider, 0, 2);
    grid->addWidget(m_newName, 0, 3);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(
        QStringLiteral("Total number of RAS entries assigned to this provider:"), group));
    countRow->addWidget(m_entryCount);
    countRow->addStretch(1);
    grid->addLayout(countRow, 1, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    return group;
}

QGroupBox* CProviderInfoDlg::CreateStatisticsGroup() {
    auto* group = new QGroupBox(QStringLiteral("Call statistics"), this);
    m_drops = NewStatic(group, IDC_DROPS);
    m_attempts = NewStatic(group, IDC_ATTEMPTS);
    m_connects = NewStatic(group, IDC_CONNECTS);
    auto* grid = new QGridLayout(group);
    int row = 0;
    // The label and its value share a row, and the counter moves on only after the value: Drops is
    // in row 0, Attempts in row 1, Connects in row 2.
    for (const auto& [text, value] : {std::pair{QStringLiteral("Drops:"), m_drops},
                                      std::pair{QStringLiteral("Attempts:"), m_attempts},
                                      std::pair{QStringLiteral("Connects:"), m_connects}}) {
        grid->addWidget(new QLabel(text, group), row, 0);
        grid->addWidget(value, row++, 1);
    }
    return group;
}

QGroupBox* CProviderInfoDlg::CreateSummaryGroup() {
    auto* group = new QGroupBox(QStringLiteral("Billing summary total estimates"), this);
    m_totalTime = NewStatic(group, IDC_TOTAL_TIME);
    m_totalBill = NewStatic(group, IDC_TOTAL_BILL);
    QPushButton* history = NewButton(group, QStringLiteral("Billing &History..."), IDC_HISTORY,
                                     &CProviderInfoDlg::OnBillingHistory);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Total time:"), group), 0, 0);
    grid->addWidget(m_totalTime, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Total bill:"), group), 1, 0);
    grid->addWidget(m_totalBill, 1, 1);
    grid->addWidget(history, 2, 0, 1, 2, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    return group;
}

QGroupBox* CProviderInfoDlg::CreateRateGroup() {
    // The group's mnemonic gives the list, its first child, the focus.
    auto* group = new QGroupBox(QStringLiteral("Daily &billing rate:"), this);
    m_rates = new QTreeWidget(group);
    SetControlId(m_rates, IDC_RATES);
    // The signal's item and column are dropped: OnChangeRate works on the selected row, which is
    // the one just clicked.
    connect(m_rates, &QTreeWidget::itemDoubleClicked, this, &CProviderInfoDlg::OnChangeRate);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(
        NewButton(group, QStringLiteral("&Add"), IDC_ADD, &CProviderInfoDlg::OnAddRate));
    buttons->addWidget(
        NewButton(group, QStringLiteral("&Change"), IDC_CHANGE, &CProviderInfoDlg::OnChangeRate));
    buttons->addWidget(
        NewButton(group, QStringLiteral("&Delete"), IDC_DELETE, &CProviderInfoDlg::OnDeleteRate));
    buttons->addStretch(1);
    auto* row = new QHBoxLayout(group);
    row->addWidget(m_rates, 1);
    row->addLayout(buttons);
    return group;
}

QGroupBox* CProviderInfoDlg::CreateFreeTimeGroup() {
    auto* group = new QGroupBox(QStringLiteral("Free time"), this);
    auto* graceLabel = new QLabel(QStringLiteral("Grace period:"), group);
    m_grace = NewNumberEdit(group, IDC_GRACE, kHoursLength);
    graceLabel->setBuddy(m_grace);
    QPushButton* set = NewButton(group, QStringLiteral("&Set"), IDC_SET_FREE_TIME,
                                 &CProviderInfoDlg::OnSetFreeTime);
    m_freeLeft = NewStatic(group, IDC_FREE_LEFT);
    auto* grid = new QGridLayout(group);
    grid->addWidget(graceLabel, 0, 0);
    grid->addWidget(m_grace, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("hour(s)."), group), 0, 2);
    grid->addWidget(set, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Free time remaining:"), group), 1, 0);
    grid->addWidget(m_freeLeft, 1, 1, 1, 3);
    return group;
}

QGroupBox* CProviderInfoDlg::CreateExceededTimeGroup() {
    auto* group = new QGroupBox(QStringLiteral("Exceeded time"), this);
    auto* hoursLabel = new QLabel(QStringLiteral("If time exceeds:"), group);
    m_exceedHours = NewNumberEdit(group, IDC_EXCEED_HOURS, kHoursLength);
    hoursLabel->setBuddy(m_exceedHours);
    auto* rateLabel = new QLabel(QStringLiteral("Set rate to"), group);
    m_exceedRate = NewNumberEdit(group, IDC_EXCEED_RATE, kExceedRateLength);
    rateLabel->setBuddy(m_exceedRate);
    QPushButton* set = NewButton(group, QStringLiteral("S&et"), IDC_SET_EXCEEDED,
                                 &CProviderInfoDlg::OnSetExceededTime);
    auto* grid = new QGridLayout(group);
    grid->addWidget(hoursLabel, 0, 0);
    grid->addWidget(m_exceedHours, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("hour(s)."), group), 0, 2);
    grid->addWidget(rateLabel, 1, 0);
    grid->addWidget(m_exceedRate, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("per minute."), group), 1, 2);
    grid->addWidget(set, 1, 3);
    return group;
}

QHBoxLayout* CProviderInfoDlg::CreateButtonRow() {
    auto* row = new QHBoxLayout;
    row->addWidget(NewButton(this, QStringLiteral("New Billing C&ycle"), IDC_NEW_CYCLE,
                             &CProviderInfoDlg::OnNewBillingCycle));
    row->addStretch(1);
    QPushButton* ok = NewButton(this, QStringLiteral("OK"), IDOK, &QDialog::accept);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(NewButton(this, QStringLiteral("Cancel"), IDCANCEL, &QDialog::reject));
    return row;
}

void CProviderInfoDlg::FillProviderList(const QString& entryProvider) {
    // The item data carries the record pointers, so both lists lead to the same provider objects
    // and neither copy of the list owns a separate record.
    for (int index = 0; index < m_selector->count(); ++index)
        m_providers->addItem(m_selector->itemText(index), m_selector->itemData(index));
    // With no item selected the list shows the placeholder.
    m_providers->setPlaceholderText(LoadStr(IDS_PRIMARY_PROVIDER));
    // MatchFixedString ignores case, so "home" finds "Home". An unknown name gives -1, the same as
    // an empty one.
    const int found =
        entryProvider.isEmpty() ? -1 : m_providers->findText(entryProvider, Qt::MatchFixedString);
    // Needed even for -1, because a combo box can select its first item by itself when items are
    // added to it.
    m_providers->setCurrentIndex(found);
}

void CProviderInfoDlg::CreateRateColumns() {
    m_rates->setRootIsDecorated(false);
    m_rates->setUniformRowHeights(true);
    m_rates->setAllColumnsShowFocus(true);
    m_rates->setSelectionMode(QAbstractItemView::SingleSelection);
    m_rates->setColumnCount(RATE_COLUMN_COUNT);
    QHeaderView* header = m_rates->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    auto* labels = new QTreeWidgetItem;
    int totalWidth = 0;
    for (int column = 0; column < RATE_COLUMN_COUNT; ++column) {
        const CRateColumn& layout = kRateColumns.at(static_cast<std::size_t>(column));
        labels->setTextAlignment(column, layout.alignment | Qt::AlignVCenter);
        const int width = CellWidth(m_rates, QLatin1String(layout.widthTemplate));
        header->resizeSection(column, width);
        totalWidth += width;
    }
    labels->setText(COL_FROM, QStringLiteral("From"));
    labels->setText(COL_TO, QStringLiteral("To"));
    // The symbol comes from the system's locale, for example "$/min".
    labels->setText(COL_RATE, QStringLiteral("%1/min").arg(QLocale::system().currencySymbol()));
    labels->setText(COL_DAYS, QStringLiteral("Days"));
    m_rates->setHeaderItem(labels);
    m_rates->setMinimumWidth(totalWidth + 2 * m_rates->frameWidth() +
                             m_rates->verticalScrollBar()->sizeHint().width());
}

// With nothing selected, the placeholder serves as the provider's name for the statistics, the
// history and the name left behind by done.
QString CProviderInfoDlg::ShownProviderName() const {
    return m_providers->currentIndex() >= 0 ? m_providers->currentText()
                                            : m_providers->placeholderText();
}

// The order matters: the edit fields still show the old provider, so they must be stored before
// m_current changes, or its values would end up in the new record. Where the list has no record at
// the current index, m_current stays as it was.
void CProviderInfoDlg::ChooseCurrentProvider() {
    StoreEditFields();
    if (CProviderObj* selected = ProviderAt(m_providers, m_providers->currentIndex()))
        m_current = selected;
    Refresh();
}

// Stores only the three edit fields. Rates are changed directly by their own handlers, and
// m_freeLeft and m_exceedAfter change only through the Set buttons or a new billing cycle.
void CProviderInfoDlg::StoreEditFields() {
    if (m_current == nullptr)
        return;
    m_current->m_graceHours = ReadField(m_grace);
    m_current->m_exceedHours = ReadField(m_exceedHours);
    m_current->m_exceedRate = ReadField(m_exceedRate);
}

// Fills the controls from two sources: the entry count and call statistics are asked for by name,
// the rest comes from the current record. Text typed in the edit fields is overwritten, so a
// caller that wants to keep it must store it first.
void CProviderInfoDlg::Refresh() {
    if (m_current == nullptr)
        return;
    const QString name = ShownProviderName();
    m_entryCount->setText(QString::number(m_entries.CountProviderEntries(name)));
    QString drops;
    QString attempts;
    QString connects;
    m_entries.SumProviderStatistics(name, drops, attempts, connects);
    m_drops->setText(drops);
    m_attempts->setText(attempts);
    m_connects->setText(connects);
    m_grace->setText(HoursText(m_current->m_graceHours));
    m_exceedHours->setText(HoursText(m_current->m_exceedHours));
    m_exceedRate->setText(RateText(m_current->m_exceedRate));
    RebuildRateList();
    m_freeLeft->setText(FormatSpan(m_current->m_freeLeft));
    m_totalTime->setText(FormatSpan(m_current->m_cycleTime));
    m_totalBill->setText(CurrencyText(m_current->m_cycleCost));
}

// Needs a current provider, which Refresh has checked. Clearing deletes the rows but not the
// rates, since the provider owns those. The first row is then selected, so Change and Delete have
// a row to work on at once.
void CProviderInfoDlg::RebuildRateList() {
    m_rates->clear();
    for (const auto& rate : m_current->m_rates)
        AddRateRow(rate.get());
    if (QTreeWidgetItem* first = m_rates->topLevelItem(0))
        m_rates->setCurrentItem(first);
}

QTreeWidgetItem* CProviderInfoDlg::AddRateRow(CDailyBreakdownObj* rate) {
    auto* row = new QTreeWidgetItem;
    row->setData(0, kRateRole, QVariant::fromValue(static_cast<void*>(rate)));
    // The texts must be set before the search below, which compares them.
    SetRateRowTexts(row, *rate);
    // Sorted by the start text; a row goes after those with the same start.
    int index = 0;
    // With rows starting at "08:00" and "12:00", a new "08:00" passes the first, stops at the
    // second and is inserted at index 1.
    while (index < m_rates->topLevelItemCount() &&
           m_rates->topLevelItem(index)->text(COL_FROM) <= row->text(COL_FROM))
        ++index;
    // From here on the list owns the row.
    m_rates->insertTopLevelItem(index, row);
    return row;
}

// Serves new rows and changed ones alike. It never moves a row, so the caller decides on the
// place.
void CProviderInfoDlg::SetRateRowTexts(QTreeWidgetItem* row, const CDailyBreakdownObj& rate) {
    row->setText(COL_FROM, TimeText(rate.m_fromHour, rate.m_fromMinute));
    row->setText(COL_TO, TimeText(rate.m_toHour, rate.m_toMinute));
    row->setText(COL_RATE, RateText(rate.m_rate));
    row->setText(COL_DAYS, DaysText(rate.m_days));
    for (int column = 0; column < RATE_COLUMN_COUNT; ++column)
        row->setTextAlignment(column, kRateColumns.at(static_cast<std::size_t>(column)).alignment |
                                          Qt::AlignVCenter);
}

// Asks for the selection rather than the current item, since a row can be current without being
// selected. The result is null when no row is selected, and the callers answer that with a beep.
QTreeWidgetItem* CProviderInfoDlg::SelectedRateRow() const {
    for (int index = m_rates->topLevelItemCount() - 1; index >= 0; --index)
        if (m_rates->topLevelItem(index)->isSelected())
            return m_rates->topLevelItem(index);
    return nullptr;
}

// The flag tells FinishNewName that a name is pending; without it, leaving the field does nothing.
// The provider list is disabled meanwhile, so the current provider cannot be switched by hand
// while the name is typed.
void CProviderInfoDlg::OnNew() {
    m_enteringName = true;
    m_newName->setEnabled(true);
    m_newName->setFocus(Qt::OtherFocusReason);
    m_providers->setEnabled(false);
}

bool CProviderInfoDlg::eventFilter(QObject* watched, QEvent* event) {
    // Switching to another window is not leaving the field: the name is not finished.
    if (watched == m_newName && event->type() == QEvent::FocusOut) {
        // A popup, such as the field's own context menu, borrows the focus and gives it back, so
        // it does not finish the name either.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            FinishNewName(RefusalAfterFocusChange);
    }
    return QDialog::eventFilter(watched, event);
}

// Returns false only for a refused name, and done then keeps the dialog open. No pending name, an
// empty one, one already listed and a newly created provider all return true.
bool CProviderInfoDlg::FinishNewName(Refusal refusal) {
    if (!m_enteringName)
        return true;
    const QString name = m_newName->text();
    // A name already in the list skips the check, because it is only selected and nothing new is
    // stored under it.
    if (!name.isEmpty() && m_providers->findText(name, Qt::MatchFixedString) < 0 &&
        !CanHoldName(name)) {
        if (refusal == RefusalNow)
            RefuseNewName();
        else
            // A box opened in the middle of the focus change would swallow the click or key
            // that moved the focus.
            QTimer::singleShot(0, this, [this] {
                // Looked at again when the timer fires: by then the user may be back in the field,
                // or the entry may have ended, and no message is due.
                if (m_enteringName && !m_newName->hasFocus())
                    RefuseNewName();
            });
        return false;
    }
    // Clears the field, so the name had to be copied out before.
    EndNewName();
    if (name.isEmpty())
        return true;
    // Keeps the index changes below from running ChooseCurrentProvider on their own, before the
    // new item has its record. Each path calls it once itself.
    const QSignalBlocker quiet(m_providers);
    const int existing = m_providers->findText(name, Qt::MatchFixedString);
    if (existing >= 0) {
        m_providers->setCurrentIndex(existing);
        ChooseCurrentProvider();
        return true;
    }
    auto record = std::make_unique<CProviderObj>();
    // CommitNewProviders recognises the providers created here by this mark.
    record->m_isNew = 1;
    // Moving the unique_ptr does not move the record, so this pointer stays good after the
    // push_back and when the vector grows.
    CProviderObj* created = record.get();
    m_newProviders.push_back(std::move(record));
    const int index = InsertSortedName(m_providers, name);
    // Must come before ChooseCurrentProvider, which finds the record through the item's data.
    m_providers->setItemData(index, QVariant::fromValue(static_cast<void*>(created)));
    // Current before the fields are stored, so the new provider takes the values shown.
    m_current = created;
    m_providers->setCurrentIndex(index);
    ChooseCurrentProvider();
    return true;
}

// The flag goes first: disabling a field that has the focus sends a focus-out event, and
// FinishNewName must then find nothing pending.
void CProviderInfoDlg::EndNewName() {
    m_enteringName = false;
    m_newName->clear();
    m_providers->setEnabled(true);
    m_newName->setEnabled(false);
}

// The text stays, so the user can mend it rather than type it again.
void CProviderInfoDlg::RefuseNewName() {
    // The message box takes the focus; that is not the user leaving the field again.
    m_enteringName = false;
    platform::services().dialogs->messageBox(this, ProviderNameRefusal(), LoadStr(IDS_APP_TITLE),
                                             platform::MB_OK);
    // Set again before the focus returns, so the next time the user leaves the field the name is
    // checked afresh.
    m_enteringName = true;
    m_newName->setFocus(Qt::OtherFocusReason);
}

void CProviderInfoDlg::OnAddRate() {
    if (m_current == nullptr) {
        platform::services().sound->beep();
        return;
    }
    // Owned here until OK; after Cancel it is deleted on return and the provider never sees it. It
    // is declared before the dialog, which holds a reference to it.
    auto rate = std::make_unique<CDailyBreakdownObj>();
    CDailyRateDlg dialog(*rate, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Taken before the move, which leaves rate null. The provider keeps its rates in the order
    // they were added, while the row goes to its place by start time.
    CDailyBreakdownObj* added = rate.get();
    m_current->m_rates.push_back(std::move(rate));
    AddRateRow(added);
}

void CProviderInfoDlg::OnChangeRate() {
    QTreeWidgetItem* row = SelectedRateRow();
    if (row == nullptr) {
        platform::services().sound->beep();
        return;
    }
    // The dialog writes to the provider's own rate, so after OK only the row's texts have to catch
    // up.
    CDailyBreakdownObj* rate = RateOfRow(row);
    CDailyRateDlg dialog(*rate, this);
    // The row keeps its place until the list is built again.
    if (dialog.exec() == QDialog::Accepted)
        SetRateRowTexts(row, *rate);
}

void CProviderInfoDlg::OnDeleteRate() {
    QTreeWidgetItem* row = SelectedRateRow();
    if (row == nullptr || m_current == nullptr) {
        platform::services().sound->beep();
        return;
    }
    // Read before the row is deleted, as the pointer is kept in the row.
    const CDailyBreakdownObj* rate = RateOfRow(row);
    // Deleting an item also takes it out of the list. It goes before its rate, so no row is left
    // pointing at a freed one.
    delete row;
    auto& rates = m_current->m_rates;
    // Compares addresses, not values: of two rates with the same hours, days and price, only the
    // selected one goes. Erasing the unique_ptr deletes the rate.
    rates.erase(std::remove_if(rates.begin(), rates.end(),
                               [rate](const auto& owned) { return owned.get() == rate; }),
                rates.end());
}

// Starts the free time over: the remaining time is replaced by the whole grace period, not
// increased by it.
void CProviderInfoDlg::OnSetFreeTime() {
    if (m_current == nullptr)
        return;
    m_current->m_graceHours = ReadField(m_grace);
    m_current->m_freeLeft = HoursToSpan(m_current->m_graceHours);
}

// Turns the typed hours into the limit kept in m_exceedAfter. The rate beside them is stored by
// StoreEditFields.
void CProviderInfoDlg::OnSetExceededTime() {
    if (m_current == nullptr)
        return;
    m_current->m_exceedHours = ReadField(m_exceedHours);
    m_current->m_exceedAfter = HoursToSpan(m_current->m_exceedHours);
}

void CProviderInfoDlg::OnNewBillingCycle() {
    if (m_current == nullptr)
        return;
    // Any answer but Yes leaves the record alone.
    if (platform::services().dialogs->messageBox(this, LoadStr(IDS_RESET_BILLING_CYCLE),
                                                 LoadStr(IDS_APP_TITLE),
                                                 platform::MB_YESNO) != platform::IDYES)
        return;
    // Drops the records in memory and sets the cycle's totals to zero. The two Set handlers then
    // read the edit fields again, so hours typed but not yet set count for the new cycle.
    // ChooseCurrentProvider comes last to show the result.
    m_current->m_history.clear();
    m_current->m_cycleCost = 0.0f;
    m_current->m_cycleTime = 0;
    OnSetFreeTime();
    OnSetExceededTime();
    ChooseCurrentProvider();
}

void CProviderInfoDlg::OnBillingHistory() {
    // The dialog reads the main window's selector, which leads to the same records as the list
    // here, so a history cleared by a new cycle shows up empty. The archive folder stays at its
    // default.
    CBillHistoryDlg dialog(m_selector, ShownProviderName(), this);
    dialog.exec();
}

// OK, Cancel, Escape and the window's close button all end up here, since QDialog's accept and
// reject call done.
void CProviderInfoDlg::done(int result) {
    // OK with the name still being typed finishes it first, as leaving the field would;
    // Escape leaves the field where it is, so the name is dropped.
    if (result == QDialog::Accepted) {
        // A refused name keeps the dialog open, with nothing committed yet.
        if (!FinishNewName())
            return;
        StoreEditFields();
        Refresh();
    } else {
        // The edit fields are not stored on this path. Ending the entry also makes a refusal still
        // waiting on its timer do nothing.
        EndNewName();
    }
    // Runs for either result, so that no list item is left pointing at a record that goes away
    // with m_newProviders.
    CommitNewProviders();
    m_providerName = ShownProviderName();
    // The base class closes the dialog and sends its signals, so the providers and the name must
    // be settled by now.
    QDialog::done(result);
}

// Works in two passes: the first drops the new providers that are not selected, the second hands
// over what remains. With new providers B and C and C selected, B is deleted and C moves to the
// selector.
void CProviderInfoDlg::CommitNewProviders() {
    // Removing items can change the current index, and the handler would then store the edit
    // fields in another record.
    const QSignalBlocker quiet(m_providers);
    // Empty when nothing is selected. FinishNewName creates no provider with an empty name, so
    // every new one is dropped then.
    const QString kept = m_providers->currentIndex() >= 0 ? m_providers->currentText() : QString();
    // Finds the owner of a record by its address. The callers use the result without a check, so a
    // listed record marked as new must be in m_newProviders.
    auto owned = [this](const CProviderObj* record) {
        return std::find_if(m_newProviders.begin(), m_newProviders.end(),
                            [record](const auto& created) { return created.get() == record; });
    };
    // Runs backwards because removing an item shifts only those after it, which have been visited
    // already.
    for (int index = m_providers->count() - 1; index >= 0; --index) {
        const CProviderObj* record = ProviderAt(m_providers, index);
        if (record == nullptr || record->m_isNew == 0 || m_providers->itemText(index) == kept)
            continue;
        // The item and m_current let go of the record before the erase below deletes it.
        m_providers->removeItem(index);
        if (m_current == record)
            m_current = nullptr;
        m_newProviders.erase(owned(record));
    }
    for (int index = 0; index < m_providers->count(); ++index) {
        CProviderObj* record = ProviderAt(m_providers, index);
        if (record == nullptr || record->m_isNew == 0)
            continue;
        const auto found = owned(record);
        // Moved out first, so the erase removes an empty pointer and the record lives on.
        std::unique_ptr<CProviderObj> committed = std::move(*found);
        m_newProviders.erase(found);
        // Cleared before the selector takes the record over: from then on it counts as an existing
        // provider, while the item here still points to the same object.
        committed->m_isNew = 0;
        AddProvider(m_selector, m_providers->itemText(index), std::move(committed));
    }
}
