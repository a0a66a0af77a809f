/*
 * Lets the user list, add, edit and delete the launch items of a chosen provider. The provider
 * owns the item records; a list row only holds a bare pointer to its record, so rows and records
 * have to be dropped together. Selecting a row copies its record into the fields, and a user's
 * edit goes the other way: fields to the selected row's record, then record to row. Both
 * directions pass through CLaunchFields. OnInitDialog must run before the page is of use, since it
 * copies the providers, makes the columns and picks the current provider; until then m_provider is
 * null and no item can be added.
 */
#include "launch/CP_Launch.h"

#include "billing/LaunchObj.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "launch/ShowModes.h"
#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"
#include "platform/system/ISystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace {

// The values are both the tree's column numbers and the indexes into kColumns, so the two must
// keep the same order. COL_APPLICATION also carries the row's record pointer under Qt::UserRole.
enum Column {
    COL_APPLICATION,
    COL_PARAMETERS,
    COL_DIRECTORY,
    COL_RUN_WINDOW,
    COL_CLOSE_TITLE,
    COL_DELAY,
    COL_MULTIPLE,
    COL_CLOSE,
    COLUMN_COUNT
};

// A header text and the column's starting width in pixels.
struct CColumn {
    const char* header;
    int width;
};

// A column added to the enum but not here still compiles: the array fills up with a null header
// and a width of 0.
constexpr std::array<CColumn, COLUMN_COUNT> kColumns{{
    {"Application", 100},
    {"Parameters", 100},
    {"Default path", 100},
    {"Run wnd", 100},
    {"Close wnd title", 100},
    {"Delay", 50},
    {"Multiple", 50},
    {"Close", 50},
}};

QString YesNo(bool value) {
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The pointer is stored as void* by AddRow, and the cast back is right only because AddRow puts
// nothing but a CLaunchObj* there. The record must still be in the provider's list when the result
// is used.
CLaunchObj* ItemOf(const QTreeWidgetItem* row) {
    return static_cast<CLaunchObj*>(row->data(COL_APPLICATION, Qt::UserRole).value<void*>());
}

// The values stand in the member order of CLaunchFields. Four of them are neighbouring QStrings,
// so a swap would compile and silently mix up the fields.
CLaunchFields FieldsOf(const CLaunchObj& item) {
    return {item.m_application.Text(), item.m_parameters.Text(),      item.m_directory.Text(),
            item.m_windowTitle.Text(), QString::number(item.m_delay), item.m_showMode,
            item.m_closeOnEnd != 0,    item.m_multiple != 0};
}

// Only a text that differs is set, so the edit being typed in keeps its cursor.
void SetText(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

// The buddy makes the letter after "&" in the label a shortcut that moves the focus to the
// control. The label has no parent here; the layout it is added to gives it one.
QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// The delay text as seconds: 0 for anything that is not a decimal number, held to 16 bits.
uint16_t LaunchDelay(const QString& text) {
    bool ok = false;
    // " 15 " gives 15, while "abc", "2.5" and an empty text fail and give 0. A number too large
    // for 64 bits fails as well, so it ends as 0 and not as the upper limit.
    const qlonglong seconds = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return 0;
    // The clamp comes before the cast, which would otherwise wrap: "70000" becomes 65535 rather
    // than 4464, and "-5" becomes 0.
    return static_cast<uint16_t>(
        std::clamp<qlonglong>(seconds, 0, std::numeric_limits<uint16_t>::max()));
}

// Texts are cut to what the record holds; the show mode and the delay become the numbers
// the launch engine reads.
void WriteLaunchFields(const CLaunchFields& fields, CLaunchObj& item) {
    item.m_application.Set(fields.application);
    item.m_parameters.Set(fields.parameters);
    item.m_directory.Set(fields.directory);
    item.m_windowTitle.Set(fields.windowTitle);
    // A text that names no show mode is stored as the value no list position has.
    item.m_showMode = static_cast<uint16_t>(fields.showMode);
    item.m_delay = LaunchDelay(fields.delay);
    item.m_multiple = fields.multiple ? 1 : 0;
    item.m_closeOnEnd = fields.closeOnEnd ? 1 : 0;
}

} // namespace

// Creates, wires and lays out the controls, but leaves the provider list and the launch list empty
// for OnInitDialog. The selector is only borrowed and is read again there, so it has to live at
// least until then.
CP_Launch::CP_Launch(QComboBox* providerSelector, QWidget* parent)
    : CPropertyPage(QStringLiteral("Launch"), parent), m_providerSelector(providerSelector),
      m_providers(WithId(new QComboBox(this), IDC_PROVIDERS)),
      m_add(WithId(new QPushButton(QStringLiteral("&Add"), this), IDC_ADD)),
      m_delete(WithId(new QPushButton(QStringLiteral("&Delete"), this), IDC_DELETE)),
      m_tip(WithId(new QPushButton(QStringLiteral("&Tip on forced disconnect"), this), IDC_TIP)),
      m_change(WithId(new QPushButton(QStringLiteral("&Change"), this), IDC_CHANGE)),
      m_list(WithId(new QTreeWidget(this), IDC_LAUNCH_LIST)),
      m_application(WithId(new QLineEdit(this), IDC_APPLICATION)),
      m_browse(WithId(new QPushButton(QStringLiteral(". . ."), this), IDC_BROWSE)),
      m_showMode(WithId(new QComboBox(this), IDC_SHOW_MODE)),
      m_parameters(WithId(new QLineEdit(this), IDC_PARAMETERS)),
      m_directory(WithId(new QLineEdit(this), IDC_DIRECTORY)),
      m_delay(WithId(new QLineEdit(this), IDC_DELAY)),
      m_closeOnEnd(WithId(
          new QCheckBox(QStringLiteral(" &Close this application when connection is terminated."),
                        this),
          IDC_CLOSE_ON_END)),
      m_multiple(WithId(
          new QCheckBox(QStringLiteral(" Allow this application to be launched &multiple times."),
                        this),
          IDC_MULTIPLE)),
      m_windowTitle(WithId(new QLineEdit(this), IDC_WINDOW_TITLE)) {
    m_change->hide();
    m_closeOnEnd->setChecked(true);
    // This must come before the connect to lineEdit() below, because a combo box that is not
    // editable has no line edit and returns null.
    m_showMode->setEditable(true);
    // Typing a text never adds a show mode; one that matches none selects none.
    m_showMode->setInsertPolicy(QComboBox::NoInsert);
    // Modes are added in value order, so a list position is the number stored in the record.
    // Sorting or inserting entries here would change what ReadFields stores and ShowFields
    // selects.
    for (int mode = 0; mode < kShowModeCount; ++mode)
        m_showMode->addItem(QString::fromUtf8(ShowModeOf(static_cast<uint16_t>(mode)).listName));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    // With one selected row at most, OnRowSelected, ApplyFields and OnDelete can each take the
    // first one they find.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    // Only what the user does applies the fields; loading an item into them does not.
    for (QLineEdit* edit : {m_application, m_parameters, m_directory, m_delay, m_windowTitle})
        connect(edit, &QLineEdit::textEdited, this, &CP_Launch::ApplyFields);
    connect(m_showMode, &QComboBox::activated, this, &CP_Launch::ApplyFields);
    connect(m_showMode->lineEdit(), &QLineEdit::textEdited, this, &CP_Launch::ApplyFields);
    for (QCheckBox* box : {m_closeOnEnd, m_multiple})
        connect(box, &QCheckBox::clicked, this, &CP_Launch::ApplyFields);
    connect(m_change, &QPushButton::clicked, this, &CP_Launch::ApplyFields);
    connect(m_add, &QPushButton::clicked, this, &CP_Launch::OnAdd);
    connect(m_delete, &QPushButton::clicked, this, &CP_Launch::OnDelete);
    connect(m_browse, &QPushButton::clicked, this, &CP_Launch::OnBrowse);
    connect(m_tip, &QPushButton::clicked, this, &CP_Launch::OnTip);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CP_Launch::OnRowSelected);

    auto* top = new QHBoxLayout;
    top->addWidget(BuddyLabel(QStringLiteral("A&ssign to provider:"), m_providers));
    top->addWidget(m_providers, 1);
    top->addWidget(m_add);
    top->addWidget(m_delete);
    top->addWidget(m_tip);
    top->addWidget(m_change);

    auto* properties = new QGroupBox(QStringLiteral("Modify application launch properties"), this);
    auto* applicationRow = new QHBoxLayout;
    applicationRow->addWidget(m_application, 1);
    applicationRow->addWidget(m_browse);
    auto* fields = new QFormLayout(properties);
    fields->addRow(BuddyLabel(QStringLiteral("A&pplication name and location:"), m_application),
                   applicationRow);
    fields->addRow(BuddyLabel(QStringLiteral("When &starting, run as:"), m_showMode), m_showMode);
    fields->addRow(BuddyLabel(QStringLiteral("P&arameters (program arguments):"), m_parameters),
                   m_parameters);
    fields->addRow(BuddyLabel(QStringLiteral("D&efault application startup path:"), m_directory),
                   m_directory);
    fields->addRow(BuddyLabel(QStringLiteral("&Delay secs:"), m_delay), m_delay);

    auto* window = new QGroupBox(
        QStringLiteral("Application Window Title (REQUIRED TO CLOSE OR DETECT PRESENCE OF LAUNCHED "
                       "APPLICATION)"),
        this);
    auto* windowRows = new QVBoxLayout(window);
    windowRows->addWidget(m_closeOnEnd);
    windowRows->addWidget(m_multiple);
    windowRows->addWidget(BuddyLabel(
        QStringLiteral("&Window title of this application when running"), m_windowTitle));
    windowRows->addWidget(m_windowTitle);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    layout->addWidget(properties);
    layout->addWidget(window);
}

// The show-mode list still takes a typed text when the closing sheet moves the focus away.
CP_Launch::~CP_Launch() {
    DisconnectControls();
}

// The page's own provider list is a copy of the selector's, with each provider's pointer as item
// data. The signal is connected last: adding the first item to an empty combo box already changes
// the current index, and ChooseProvider would then run before the columns exist. It is called once
// by hand instead.
void CP_Launch::OnInitDialog() {
    for (int index = 0; index < m_providerSelector->count(); ++index) {
        m_providers->addItem(m_providerSelector->itemText(index),
                             QVariant::fromValue<void*>(ProviderAt(m_providerSelector, index)));
    }
    // Both lists are sorted by name, so the same position is the active provider.
    m_providers->setCurrentIndex(m_providerSelector->currentIndex());
    CreateColumns();
    ChooseProvider();
    connect(m_providers, &QComboBox::currentIndexChanged, this, &CP_Launch::ChooseProvider);
}

void CP_Launch::CreateColumns() {
    m_list->setColumnCount(COLUMN_COUNT);
    QHeaderView* header = m_list->header();
    // A stretched last section would ignore its width from kColumns and fill the rest of the view.
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    QStringList labels;
    for (const CColumn& layout : kColumns)
        labels << QString::fromUtf8(layout.header);
    m_list->setHeaderLabels(labels);
    for (int column = 0; column < COLUMN_COUNT; ++column)
        header->resizeSection(column, kColumns.at(static_cast<std::size_t>(column)).width);
}

// With no current entry the previous provider stays in place. If there has never been one, the
// page is left as the constructor made it.
void CP_Launch::ChooseProvider() {
    const int index = m_providers->currentIndex();
    if (index >= 0)
        m_provider = static_cast<CProviderObj*>(m_providers->itemData(index).value<void*>());
    if (m_provider != nullptr)
        RefillPage();
}

// Needs a provider; both callers check for one. The defaults go in first because a provider
// without items selects no row, and the fields would otherwise keep showing the item displayed
// before. Where there is a first row, selecting it runs OnRowSelected, which replaces the defaults
// with that record.
void CP_Launch::RefillPage() {
    CLaunchFields defaults;
    // The other defaults come from CLaunchFields itself, where the delay is an empty text.
    defaults.delay = QStringLiteral("0");
    ShowFields(defaults);
    m_list->clear();
    for (const auto& item : m_provider->m_launchItems)
        AddRow(item.get());
    if (QTreeWidgetItem* first = m_list->topLevelItem(0))
        m_list->setCurrentItem(first);
}

// The list owns the new row and puts it last, so rows follow the order of m_launchItems. The
// pointer is set before ShowRow, which finds the record through it.
QTreeWidgetItem* CP_Launch::AddRow(CLaunchObj* item) {
    auto* row = new QTreeWidgetItem(m_list);
    row->setData(COL_APPLICATION, Qt::UserRole, QVariant::fromValue<void*>(item));
    ShowRow(row);
    return row;
}

// Fills the row from the record and not from the fields, so it shows what was really stored. After
// "70000" is typed as the delay, the row says 65535 while the edit keeps the typed text.
void CP_Launch::ShowRow(QTreeWidgetItem* row) {
    const CLaunchObj& item = *ItemOf(row);
    row->setText(COL_APPLICATION, item.m_application.Text());
    row->setText(COL_PARAMETERS, item.m_parameters.Text());
    row->setText(COL_DIRECTORY, item.m_directory.Text());
    row->setText(COL_RUN_WINDOW, QString::fromUtf8(ShowModeOf(item.m_showMode).columnName));
    row->setText(COL_CLOSE_TITLE, item.m_windowTitle.Text());
    row->setText(COL_DELAY, QString::number(item.m_delay));
    row->setText(COL_MULTIPLE, YesNo(item.m_multiple != 0));
    row->setText(COL_CLOSE, YesNo(item.m_closeOnEnd != 0));
}

void CP_Launch::OnRowSelected() {
    // The signal also arrives when the selection is cleared, as when the list is emptied. There is
    // no row to load then, and the fields stay as they are.
    const QList<QTreeWidgetItem*> rows = m_list->selectedItems();
    if (!rows.isEmpty())
        ShowFields(FieldsOf(*ItemOf(rows.constFirst())));
}

// The show mode is looked up by the visible text, not by the current index, so a typed name counts
// too. MatchFixedString ignores case: "hidden" finds position 5, while "hid" finds none and gives
// -1.
CLaunchFields CP_Launch::ReadFields() const {
    return {m_application->text(),
            m_parameters->text(),
            m_directory->text(),
            m_windowTitle->text(),
            m_delay->text(),
            m_showMode->findText(m_showMode->currentText(), Qt::MatchFixedString),
            m_closeOnEnd->isChecked(),
            m_multiple->isChecked()};
}

void CP_Launch::ShowFields(const CLaunchFields& fields) {
    SetText(m_application, fields.application);
    SetText(m_parameters, fields.parameters);
    SetText(m_directory, fields.directory);
    SetText(m_windowTitle, fields.windowTitle);
    SetText(m_delay, fields.delay);
    // A text without a match is stored as 65535, which is -1 cast to 16 bits. It comes back as
    // 65535, fails the upper bound here and shows as an empty selection with an empty text.
    const bool named = fields.showMode >= 0 && fields.showMode < kShowModeCount;
    m_showMode->setCurrentIndex(named ? fields.showMode : -1);
    // ReadFields goes by this text, so it has to agree with the index; otherwise the next edit of
    // another field would store a different mode.
    m_showMode->setEditText(named ? m_showMode->itemText(fields.showMode) : QString());
    m_closeOnEnd->setChecked(fields.closeOnEnd);
    m_multiple->setChecked(fields.multiple);
}

// Stores all fields in the selected row's record, whichever field was changed. They are read
// before anything touches the list. If the list has rows but none is selected, the edit is not
// stored anywhere.
void CP_Launch::ApplyFields() {
    const CLaunchFields fields = ReadFields();
    if (m_list->topLevelItemCount() == 0) {
        // Typing into an empty page makes its first item, which takes what was typed.
        if (!AddItem(false))
            return;
    }
    QTreeWidgetItem* row = nullptr;
    for (int index = 0; index < m_list->topLevelItemCount() && row == nullptr; ++index) {
        if (m_list->topLevelItem(index)->isSelected())
            row = m_list->topLevelItem(index);
    }
    if (row == nullptr)
        return;
    WriteLaunchFields(fields, *ItemOf(row));
    ShowRow(row);
}

// Appends a record to the provider and a row to the list, in the same order. Moving the unique_ptr
// into m_launchItems does not move the record, so the pointer already kept in the row stays valid.
bool CP_Launch::AddItem(bool showDefaults) {
    if (m_provider == nullptr)
        return false;
    m_list->clearSelection();
    auto item = std::make_unique<CLaunchObj>();
    QTreeWidgetItem* row = AddRow(item.get());
    m_provider->m_launchItems.push_back(std::move(item));
    if (showDefaults) {
        // The selection change runs OnRowSelected, which loads the new record's values into the
        // fields.
        m_list->setCurrentItem(row);
    } else {
        // While the list's signals are blocked OnRowSelected does not run, so the new record's
        // values cannot overwrite what the user is typing. The row is selected all the same, and
        // ApplyFields finds it right after.
        const QSignalBlocker keepFields(m_list);
        m_list->setCurrentItem(row);
    }
    return true;
}

void CP_Launch::OnAdd() {
    if (AddItem(true))
        m_application->setFocus();
}

void CP_Launch::OnDelete() {
    QTreeWidgetItem* row = nullptr;
    for (int index = m_list->topLevelItemCount() - 1; index >= 0 && row == nullptr; --index) {
        if (m_list->topLevelItem(index)->isSelected())
            row = m_list->topLevelItem(index);
    }
    if (row == nullptr || m_provider == nullptr) {
        platform::services().sound->beep();
        return;
    }
    // The refill below takes the row away with all the others.
    const CLaunchObj* item = ItemOf(row);
    auto& items = m_provider->m_launchItems;
    // The rows show only m_provider's records, so the search finds this one; erase must not be
    // given end(). From here until RefillPage clears the list, the row's pointer refers to a
    // destroyed record and must not be read.
    items.erase(std::find_if(items.begin(), items.end(),
                             [item](const auto& owned) { return owned.get() == item; }));
    RefillPage();
}

void CP_Launch::OnBrowse() {
    // Stores the present fields before the dialog opens. On an empty page this already makes an
    // item, which stays even if the user cancels.
    ApplyFields();
    const QString path = platform::services().dialogs->openFile(
        window(), platform::OpenFileRequest{m_application->text(), QStringLiteral("exe")});
    if (path.isEmpty())
        return;
    // setText does not emit textEdited, so the chosen path reaches the record only through the
    // ApplyFields call that follows.
    m_application->setText(path);
    ApplyFields();
}

void CP_Launch::OnTip() {
    platform::services().dialogs->messageBox(this, LoadStr(IDS_FORCED_DISCONNECT_TIP),
                                             LoadStr(IDS_APP_TITLE), platform::MB_OK);
}
