/*
 * Shows the phonebook entries as a tree with their provider, billing and call counts, and chooses
 * which entry to dial. RefreshEntries matches m_entries with the service's list and then the tree
 * with m_entries. The CDataObj records hold the figures, the items show them, and m_itemRecords
 * owns the CTreeObj behind each item. DialSelected and ProviderDial set up a single dial or a
 * cycle through one provider's entries; StartDial then settles m_dialEntry, which the attempt and
 * connect counters use. Commands from the menu and the main window run through CommandHandler.
 */
#include "dial/CRASTreeView.h"

#include "common/Commands.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "common/TreeObj.h"
#include "dial/CActiveConnView.h"
#include "dial/DialEngine.h"
#include "dial/ProviderInfoCommand.h"
#include "dial/TreeImages.h"
#include "doc/CDialvaneDoc.h"
#include "platform/ras/Ras.h"
#include "platform/registry/IRegistry.h"
#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"
#include "platform/system/ISystem.h"
#include "platform/windows/IWindowSystem.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyleFactory>
#include <QTreeWidget>
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr int kTreeControlId = 100;
constexpr int kSelectorControlId = 202;
constexpr int kSelectorListHeight = 150;
constexpr int kRecordRole = Qt::UserRole;

const QColor kDropHighlightBrush(200, 220, 255);

QString StatisticsKey() {
    return LoadStr(IDS_PRODUCT_KEY) + QStringLiteral("\\RAS Entries");
}

// A backslash separates key names, so an entry name with one (another service may allow it)
// is kept under the name with each backslash written "%5C".
const QString kEscapedBackslash = QStringLiteral("%5C");

QString StatisticsKeyName(const QString& entryName) {
    // replace changes the string in place, so it works on a copy. An entry "Work\Home" gets the
    // key "Work%5CHome"; written as it is, it would become a key "Home" below "Work".
    QString name = entryName;
    return name.replace(QLatin1Char('\\'), kEscapedBackslash);
}

// The item's text always comes from the record's buffer, so a text too long for the
// buffer shows cut exactly as it is stored.
void SetBufferItem(QTreeWidgetItem* item, char* buffer, std::size_t capacity, const QString& text) {
    StoreText(buffer, capacity, text);
    // Without an item the buffer is still brought up to date.
    if (item != nullptr) {
        item->setText(0, BufferText(buffer, capacity));
    }
}

// N is deduced from the array itself, so the size given to StoreText cannot differ from the
// buffer's.
template <std::size_t N>
void SetCountItem(QTreeWidgetItem* item, const QString& label, char (&buffer)[N], int32_t number) {
    SetBufferItem(item, buffer, N, QStringLiteral("%1: %2").arg(label).arg(number));
}

template <std::size_t N>
void SetTextItem(QTreeWidgetItem* item, const QString& label, char (&buffer)[N],
                 const QString& text) {
    // The two-string form of arg fills both places in one pass, so a percent sign in the label is
    // not taken for a place marker.
    SetBufferItem(item, buffer, N, QStringLiteral("%1: %2").arg(label, text));
}

QString ProviderLabel() {
    return LoadStr(IDS_PROVIDER);
}

// Walks up from the item, which counts as within itself. A null item is within nothing.
bool IsWithin(QTreeWidgetItem* item, QTreeWidgetItem* ancestor) {
    for (; item != nullptr; item = item->parent()) {
        if (item == ancestor) {
            return true;
        }
    }
    return false;
}

// A provider name is kept no longer than the provider item's buffer can hold.
QString CutProviderName(const QString& name) {
    char buffer[kProviderTextSize];
    StoreText(buffer, name);
    return BufferText(buffer);
}

// The six values of one entry below its key.
bool WriteEntryStatistics(platform::IRegistry& registry, const QString& key,
                          const CDataObj& record) {
    // The bits are kept as they are, so a value of -1 is stored as 0xFFFFFFFF, and the cast in
    // LoadStatistics turns it back into -1.
    const auto dword = [](int32_t value) {
        return platform::RegValue::fromDword(static_cast<uint32_t>(value));
    };
    // Stops at the first write that fails and returns false, which ends the caller's transaction
    // as failed. The cost is stored as the bit pattern of its float, so 1.50 is written as
    // 0x3FC00000 and reads back without rounding.
    return registry.createKey(key) &&
           registry.writeValue(key, ProviderLabel(),
                               platform::RegValue::fromString(record.m_providerName)) &&
           registry.writeValue(key, QStringLiteral("Attempts"), dword(record.m_attempts)) &&
           registry.writeValue(key, QStringLiteral("Connects"), dword(record.m_connects)) &&
           registry.writeValue(key, QStringLiteral("Drops"), dword(record.m_drops)) &&
           registry.writeValue(key, QStringLiteral("Last call elapsed"),
                               dword(record.m_lastElapsed)) &&
           registry.writeValue(
               key, QStringLiteral("Last call cost"),
               platform::RegValue::fromDword(std::bit_cast<uint32_t>(record.m_lastCost)));
}

} // namespace

CRASTreeView::CRASTreeView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_doc(doc), m_providerSelector(frame->ProviderSelector()),
      m_tree(new QTreeWidget(this)), m_images(MakeTreeImages()), m_entryCommands(frame, this) {
    // The frame's selector moves into this pane, which becomes its Qt parent and so destroys it.
    // setParent also hides a widget, hence the show() below.
    m_providerSelector->setParent(this);
    m_providerSelector->setEditable(false);
    m_providerSelector->setProperty(platform::kControlIdProperty, kSelectorControlId);
    // With a font 15 pixels high, 150 / 15 gives ten rows. The inner max prevents a division by
    // zero, and the outer one keeps at least one row for a very large font.
    m_providerSelector->setMaxVisibleItems(
        std::max(1, kSelectorListHeight / std::max(1, fontMetrics().height())));
    m_providerSelector->show();
    // Measured once; resizeEvent divides the pane with it.
    m_comboHeight = static_cast<int16_t>(m_providerSelector->sizeHint().height());

    m_tree->setProperty(platform::kControlIdProperty, kTreeControlId);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setIconSize(QSize(16, 16));
    // The Windows style draws the dotted lines between items.
    if (QStyle* lines = QStyleFactory::create(QStringLiteral("Windows"))) {
        // setStyle does not take ownership, so the tree is made the style's parent to have it
        // freed.
        lines->setParent(m_tree);
        m_tree->setStyle(lines);
    }
    m_tree->installEventFilter(this);
    // Context menu events can reach the viewport as well as the tree itself, so eventFilter has to
    // see both.
    m_tree->viewport()->installEventFilter(this);
    setFocusProxy(m_tree);

    // The highlight follows the selection, but an emptied selection leaves it where it was.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (QTreeWidgetItem* selected = SelectedItem()) {
            SetDropHighlight(selected);
        }
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (OpensProviderInfo(*this, item)) {
            OpenProviderInfo(*this, m_providerSelector);
        }
    });
    BuildContextMenu();
}

CRASTreeView::~CRASTreeView() = default;

void CRASTreeView::OnInitialUpdate() {
    if (!m_initialUpdateDone) {
        // Set before the refresh, so a show event that arrives while it runs does not start a
        // second one.
        m_initialUpdateDone = true;
        RefreshEntries(true);
    }
}

void CRASTreeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    OnInitialUpdate();
}

void CRASTreeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cx = width();
    const int cy = height();
    // Both widgets reach one pixel past the pane's edges. In a pane 200 by 300 with a selector 24
    // high, the tree starts at row 24 and is 201 wide and 300 - 24 + 1 = 277 high.
    m_providerSelector->setGeometry(0, 0, cx + 1, m_comboHeight);
    m_tree->setGeometry(0, m_comboHeight, cx + 1, cy - m_comboHeight + 1);
}

// Asks in up to two calls: first with room for one record, then, if that was too small, with as
// many as the count given back. Five entries fail the first call with a count of 5, and the second
// offers five records. A failure is reported to the frame and adds no names, and RefreshEntries
// then leaves the tree unchanged.
bool CRASTreeView::EnumerateEntries(QStringList& names) {
    platform::IRas* ras = platform::services().ras;
    std::vector<platform::RASENTRYNAMEA> entries(1);
    entries[0].dwSize = sizeof(platform::RASENTRYNAMEA);
    platform::DWORD byteSize = sizeof(platform::RASENTRYNAMEA);
    platform::DWORD count = 0;
    platform::DWORD result = ras->RasEnumEntriesA(entries.data(), &byteSize, &count);
    if (result == platform::ERROR_BUFFER_TOO_SMALL) {
        try {
            // At least one record, so data() has something to point at even for a count of 0.
            entries.assign(std::max<platform::DWORD>(count, 1), platform::RASENTRYNAMEA{});
        } catch (const std::bad_alloc&) {
            m_frame->ReportRasError(platform::ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        // The records are fresh and zeroed, so their size is filled in again before the second
        // call.
        for (platform::RASENTRYNAMEA& entry : entries) {
            entry.dwSize = sizeof(platform::RASENTRYNAMEA);
        }
        byteSize = static_cast<platform::DWORD>(entries.size() * sizeof(platform::RASENTRYNAMEA));
        result = ras->RasEnumEntriesA(entries.data(), &byteSize, &count);
    }
    if (result != platform::RAS_SUCCESS) {
        m_frame->ReportRasError(result);
        return false;
    }
    // Never trust the count beyond what was handed in, nor a name to be terminated.
    const std::size_t filled = std::min<std::size_t>(count, entries.size());
    for (std::size_t i = 0; i < filled; ++i) {
        const char* name = entries[i].szEntryName;
        names.append(QString::fromUtf8(name, qsizetype(strnlen(name, platform::RAS_EntryNameLen))));
    }
    return true;
}

// Marks the known entries as not seen, clears the mark for each name the service lists, and
// removes what is still marked. If A and B are known and the service lists B and C, then B keeps
// its record, C is added and A goes. load asks for the statistics to be read again from the
// registry.
bool CRASTreeView::RefreshEntries(bool load) {
    QStringList names;
    if (EnumerateEntries(names)) {
        m_entries.MarkAllNotSeen();
        for (const QString& name : names) {
            if (CDataObj* record = m_entries.FindByName(name)) {
                // The existing record is kept, and with it the entry's counts and its pointers to
                // tree items.
                record->m_notSeen = 0;
            } else {
                auto created = std::make_unique<CDataObj>();
                created->m_entryName = name;
                created->m_notSeen = 0;
                // The list holds a plain pointer from here on; RemoveEntry takes ownership back
                // when the entry goes.
                m_entries.AddTail(created.release());
            }
        }
        // Searches from the start after each removal, because the record just found has been
        // freed.
        while (CDataObj* gone = m_entries.FindNotSeen()) {
            RemoveEntry(gone);
        }
        // Statistics are read before entries are first shown, so a save never writes
        // values that were never loaded. A reload would throw away what was counted since
        // start-up, so that goes to the registry first.
        if (load && m_statisticsRead) {
            WriteStatistics();
        }
        // The first refresh loads the statistics even when the caller did not ask for it.
        if (load || !m_statisticsRead) {
            m_statisticsRead = true;
            LoadStatistics();
        }
        // Items are made only for records that have none. The loaded figures are in the records by
        // now, so new items show them from the start.
        for (POSITION pos = m_entries.GetHeadPosition(); pos != nullptr;) {
            auto* record = static_cast<CDataObj*>(m_entries.GetNext(pos));
            if (FindEntryItem(record->m_entryName) == nullptr) {
                InsertEntryItems(record);
            }
        }
        // A tree that had the focus while it was empty gets no further focus event, so the
        // selection is made here.
        if (m_tree->hasFocus())
            SelectFirstItemWhenNoneSelected();
    }
    return true;
}

// Clears what points at the record or its items before these are freed: the dial entry, the dial
// cursor, the highlight and the engine's single entry. A new member that keeps such a pointer has
// to be cleared here too.
void CRASTreeView::RemoveEntry(CDataObj* record) {
    m_entries.RemoveAt(m_entries.Find(record));
    // Frees the record when the function ends, so its name and address can still be used below.
    std::unique_ptr<CDataObj> owned(record);
    if (m_dialEntry == record) {
        m_dialEntry = nullptr;
    }
    if (QTreeWidgetItem* item = FindEntryItem(record->m_entryName)) {
        if (m_dialCursor == item) {
            // The cursor moves on to the next entry, so a provider dial continues from there.
            // After the last entry topLevelItem gives null, which StartDial turns into a new start
            // from the top.
            const int index = m_tree->indexOfTopLevelItem(item);
            m_dialCursor = m_tree->topLevelItem(index + 1);
        }
        // The highlight may sit on a child of the entry, and the children are deleted with it.
        if (IsWithin(m_dropHighlight, item)) {
            m_dropHighlight = nullptr;
        }
        // A single-entry dial of an entry that left the phonebook has nothing left to dial.
        if (m_engine != nullptr && m_engine->m_singleEntry == item) {
            // Cleared before the hang-up, so nothing that runs inside it finds the item about to
            // be deleted.
            m_engine->m_singleEntry = nullptr;
            if (m_doc->IsDialing()) {
                m_engine->HangUp(false, 0, 0);
            }
        }
        // Deletes the children too. Their CTreeObj records are erased afterwards, so no item in
        // the tree points at a freed record meanwhile.
        delete item;
    }
    std::erase_if(m_itemRecords, [record](const std::unique_ptr<CTreeObj>& itemRecord) {
        return itemRecord->m_entry == record;
    });
}

// Creates an item together with its record. With a null parent the item is not in the tree yet,
// and the caller has to insert it, as InsertEntryItems does through InsertTopItem.
QTreeWidgetItem* CRASTreeView::InsertItem(QTreeWidgetItem* parent, uint16_t kind, CDataObj* entry,
                                          int normalImage, int selectedImage, const QString& text) {
    auto record = std::make_unique<CTreeObj>();
    record->m_kind = kind;
    record->m_entry = entry;
    auto* item = new QTreeWidgetItem();
    item->setText(0, text);
    QIcon icon(m_images.at(normalImage));
    // The second picture is used while the item is selected, which shows a selected folder as
    // open.
    icon.addPixmap(m_images.at(selectedImage), QIcon::Selected);
    item->setIcon(0, icon);
    // The item keeps a plain pointer. It stays valid when the unique_ptr moves into m_itemRecords,
    // and when that container grows, because the record itself does not move.
    item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(record.get())));
    if (parent != nullptr) {
        parent->addChild(item);
    }
    m_itemRecords.push_back(std::move(record));
    return item;
}

// Goes in before the first entry that the new name sorts before, and after entries that sort
// equal. If "Office" sorts before "Work" but not before "Home", it lands at index 1 between them.
// This keeps the order only because each top-level item is inserted this way.
void CRASTreeView::InsertTopItem(QTreeWidgetItem* item, const QString& entryName) {
    int index = 0;
    while (index < m_tree->topLevelItemCount() &&
           !NameSortsBefore(entryName, m_tree->topLevelItem(index)->text(0))) {
        ++index;
    }
    m_tree->insertTopLevelItem(index, item);
}

// Builds the entry's whole subtree. Each item's record points to the same CDataObj, so a selected
// child leads back to its entry.
void CRASTreeView::InsertEntryItems(CDataObj* record) {
    QTreeWidgetItem* entry = InsertItem(nullptr, ITEM_ENTRY, record, IMG_CLOSED_FOLDER,
                                        IMG_OPEN_FOLDER, record->m_entryName);
    InsertTopItem(entry, record->m_entryName);
    record->m_itemEntry = entry;

    // Created without text: SetTextItem fills the record's buffer and sets the item from it, as
    // later changes do. The item pointer is kept in the record for those changes.
    record->m_itemProvider = InsertItem(entry, ITEM_PROVIDER, record, IMG_PAGE, IMG_PAGE, {});
    SetTextItem(record->m_itemProvider, ProviderLabel(), record->m_providerText,
                record->m_providerName);

    // The two folder items get no pointer in the record, because their text does not change.
    QTreeWidgetItem* billing = InsertItem(entry, ITEM_BILLING, record, IMG_CLOSED_FOLDER,
                                          IMG_OPEN_FOLDER, QStringLiteral("Billing"));
    record->m_itemElapsed =
        InsertItem(billing, ITEM_LAST_ELAPSED, record, IMG_CLOCK, IMG_CLOCK, {});
    SetTextItem(record->m_itemElapsed, QStringLiteral("Last call elapsed"), record->m_elapsedText,
                FormatSpan(record->m_lastElapsed));
    record->m_itemCost = InsertItem(billing, ITEM_LAST_COST, record, IMG_DOLLAR, IMG_DOLLAR, {});
    SetTextItem(record->m_itemCost, QStringLiteral("Last call cost"), record->m_costText,
                CurrencyText(record->m_lastCost));

    QTreeWidgetItem* stats = InsertItem(entry, ITEM_CALL_STATS, record, IMG_CLOSED_FOLDER,
                                        IMG_OPEN_FOLDER, QStringLiteral("Call stats"));
    record->m_itemDrops = InsertItem(stats, ITEM_DROPS, record, IMG_RED_PHONE, IMG_RED_PHONE, {});
    SetCountItem(record->m_itemDrops, QStringLiteral("Drops"), record->m_dropsText,
                 record->m_drops);
    record->m_itemAttempts =
        InsertItem(stats, ITEM_ATTEMPTS, record, IMG_YELLOW_PHONE, IMG_YELLOW_PHONE, {});
    SetCountItem(record->m_itemAttempts, QStringLiteral("Attempts"), record->m_attemptsText,
                 record->m_attempts);
    record->m_itemConnects =
        InsertItem(stats, ITEM_CONNECTS, record, IMG_GREEN_PHONE, IMG_GREEN_PHONE, {});
    SetCountItem(record->m_itemConnects, QStringLiteral("Connects"), record->m_connectsText,
                 record->m_connects);
}

// Walks the subkeys until the index runs out and copies their values into entries that are already
// in m_entries, so the entries have to be listed first. False means that there was no statistics
// key, or that a subkey disappeared during the walk.
bool CRASTreeView::LoadStatistics() {
    platform::IRegistry* registry = platform::services().registry;
    const QString root = StatisticsKey();
    if (!registry->keyExists(root)) {
        return false;
    }
    for (int index = 0;; ++index) {
        const std::optional<QString> name = registry->subkey(root, index);
        if (!name) {
            return true;
        }
        const QString key = root + QLatin1Char('\\') + *name;
        if (!registry->keyExists(key)) {
            return false;
        }
        // The name is tried as written first, so an entry really named "A%5CB" is found before an
        // entry "A\B" is considered.
        CDataObj* record = m_entries.FindByName(*name);
        if (record == nullptr && name->contains(kEscapedBackslash)) {
            record = m_entries.FindByName(
                QString(*name).replace(kEscapedBackslash, QStringLiteral("\\")));
        }
        // Statistics of an entry that is not in the phonebook are passed over here and left in the
        // registry.
        if (record == nullptr) {
            continue;
        }
        if (const auto provider = registry->readValue(key, ProviderLabel())) {
            record->m_providerName = CutProviderName(provider->toString());
        }
        const auto readDword = [&](const char* valueName, auto apply) {
            // A value that is missing, or does not read as a number, leaves the record's current
            // figure alone.
            if (const auto value = registry->readValue(key, QLatin1String(valueName))) {
                if (const std::optional<uint32_t> bits = value->toDword()) {
                    apply(*bits);
                }
            }
        };
        readDword("Attempts", [&](uint32_t v) { record->m_attempts = static_cast<int32_t>(v); });
        readDword("Connects", [&](uint32_t v) { record->m_connects = static_cast<int32_t>(v); });
        readDword("Drops", [&](uint32_t v) { record->m_drops = static_cast<int32_t>(v); });
        readDword("Last call elapsed",
                  [&](uint32_t v) { record->m_lastElapsed = static_cast<int32_t>(v); });
        readDword("Last call cost",
                  [&](uint32_t v) { record->m_lastCost = std::bit_cast<float>(v); });
    }
}

// One transaction: a kill or a failed write leaves the statistics of the last run whole.
bool CRASTreeView::SaveStatistics() {
    platform::IRegistry* registry = platform::services().registry;
    return registry->runInTransaction([&] {
        // Deleting the key first drops the statistics of entries that are gone, which
        // WriteStatistics alone would leave behind.
        registry->deleteKey(StatisticsKey());
        return WriteStatistics();
    });
}

// Writes the entries in the tree over their stored values and leaves other keys in place. Called
// on its own from RefreshEntries, it thus keeps the figures of entries not listed now, and an
// entry that returns under its old name gets them back at the next reload.
bool CRASTreeView::WriteStatistics() {
    platform::IRegistry* registry = platform::services().registry;
    // Opens its own transaction because it is also called outside SaveStatistics.
    return registry->runInTransaction([&] {
        const QString root = StatisticsKey();
        for (int index = 0; index < m_tree->topLevelItemCount(); ++index) {
            const CDataObj* record = EntryOfTopItem(m_tree->topLevelItem(index));
            if (record == nullptr) {
                continue;
            }
            const QString keyName = StatisticsKeyName(record->m_entryName);
            // The names differ only when the entry name contains a backslash. The set keeps the
            // note to one per key name, however often the statistics are written.
            if (keyName != record->m_entryName && !m_escapedNamesTold.contains(keyName)) {
                m_escapedNamesTold.insert(keyName);
                m_frame->LogTrace(
                    QStringLiteral("The statistics of %1 are kept under the key %2: a key "
                                   "name cannot hold a backslash")
                        .arg(record->m_entryName, keyName));
            }
            if (!WriteEntryStatistics(*registry, root + QLatin1Char('\\') + keyName, *record)) {
                return false;
            }
        }
        return true;
    });
}

// Compares the name in the record, not the item's text, and needs an exact match including case.
QTreeWidgetItem* CRASTreeView::FindEntryItem(const QString& entryName) const {
    for (int index = 0; index < m_tree->topLevelItemCount(); ++index) {
        QTreeWidgetItem* item = m_tree->topLevelItem(index);
        if (const CDataObj* record = EntryOfTopItem(item);
            record && record->m_entryName == entryName) {
            return item;
        }
    }
    return nullptr;
}

CTreeObj* CRASTreeView::GetItemRecord(QTreeWidgetItem* item) const {
    if (item == nullptr) {
        return nullptr;
    }
    // An item without data gives a null pointer here, so callers need just the one null check.
    return static_cast<CTreeObj*>(item->data(0, kRecordRole).value<void*>());
}

CDataObj* CRASTreeView::EntryOfTopItem(QTreeWidgetItem* item) const {
    const CTreeObj* record = GetItemRecord(item);
    return record != nullptr ? record->m_entry : nullptr;
}

CDataObj* CRASTreeView::FindEntry(const QString& entryName) const {
    return EntryOfTopItem(FindEntryItem(entryName));
}

QTreeWidgetItem* CRASTreeView::SelectedItem() const {
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    // The tree is in single selection mode, so the first selected item is the selection.
    return selected.isEmpty() ? nullptr : selected.first();
}

CTreeObj* CRASTreeView::GetSelectedRecord() const {
    return GetItemRecord(SelectedItem());
}

QTreeWidgetItem* CRASTreeView::GetSelectedEntryItem() const {
    const CTreeObj* record = GetSelectedRecord();
    // A selected child, such as the cost item, leads to the top-level item of its entry.
    return record != nullptr && record->m_entry != nullptr ? record->m_entry->m_itemEntry : nullptr;
}

// Counts for the entry that StartDial chose, not for the selected one, which the user may have
// changed since.
void CRASTreeView::BumpAttempts() {
    if (m_dialEntry != nullptr) {
        ++m_dialEntry->m_attempts;
        SetCountItem(m_dialEntry->m_itemAttempts, QStringLiteral("Attempts"),
                     m_dialEntry->m_attemptsText, m_dialEntry->m_attempts);
    }
}

void CRASTreeView::BumpConnects() {
    if (m_dialEntry != nullptr) {
        ++m_dialEntry->m_connects;
        SetCountItem(m_dialEntry->m_itemConnects, QStringLiteral("Connects"),
                     m_dialEntry->m_connectsText, m_dialEntry->m_connects);
    }
}

// Goes by name rather than by m_dialEntry, since a dropped call may have been adopted and not
// dialed from here. An unknown name is ignored.
void CRASTreeView::BumpDrops(const QString& entryName) {
    if (CDataObj* record = FindEntry(entryName)) {
        ++record->m_drops;
        SetCountItem(record->m_itemDrops, QStringLiteral("Drops"), record->m_dropsText,
                     record->m_drops);
    }
}

void CRASTreeView::SetLastCallElapsed(const QString& entryName, int32_t span) {
    if (CDataObj* record = FindEntry(entryName)) {
        record->m_lastElapsed = span;
        SetTextItem(record->m_itemElapsed, QStringLiteral("Last call elapsed"),
                    record->m_elapsedText, FormatSpan(span));
    }
}

void CRASTreeView::SetLastCallCost(const QString& entryName, float cost) {
    if (CDataObj* record = FindEntry(entryName)) {
        record->m_lastCost = cost;
        SetTextItem(record->m_itemCost, QStringLiteral("Last call cost"), record->m_costText,
                    CurrencyText(cost));
    }
}

// Works on the entry of the selected item, including when a child is selected. The change reaches
// the registry at the next write of the statistics.
void CRASTreeView::AssignProvider(const QString& providerName) {
    CDataObj* record = EntryOfTopItem(GetSelectedEntryItem());
    if (record == nullptr) {
        return;
    }
    record->m_providerName = CutProviderName(providerName);
    SetTextItem(record->m_itemProvider, ProviderLabel(), record->m_providerText,
                record->m_providerName);
}

uint16_t CRASTreeView::CountProviderEntries(const QString& providerName) const {
    uint16_t count = 0;
    for (int index = 0; index < m_tree->topLevelItemCount(); ++index) {
        const CDataObj* record = EntryOfTopItem(m_tree->topLevelItem(index));
        if (record != nullptr && record->m_providerName == providerName) {
            ++count;
        }
    }
    return count;
}

void CRASTreeView::SumProviderStatistics(const QString& providerName, QString& drops,
                                         QString& attempts, QString& connects) const {
    // The sums have 64 bits, so adding many 32-bit counters cannot overflow them.
    qint64 dropSum = 0;
    qint64 attemptSum = 0;
    qint64 connectSum = 0;
    for (int index = 0; index < m_tree->topLevelItemCount(); ++index) {
        const CDataObj* record = EntryOfTopItem(m_tree->topLevelItem(index));
        if (record != nullptr && record->m_providerName == providerName) {
            dropSum += record->m_drops;
            attemptSum += record->m_attempts;
            connectSum += record->m_connects;
        }
    }
    // Four digits are a minimum, not a limit: 7 becomes "0007" and 12345 stays "12345".
    drops = QString::asprintf("%04lld", dropSum);
    attempts = QString::asprintf("%04lld", attemptSum);
    connects = QString::asprintf("%04lld", connectSum);
}

// The flag is kept in the CTreeObj of the entry's top item. It is not among the saved values, so
// it lasts no longer than the item.
void CRASTreeView::ToggleSkip() {
    CTreeObj* record = GetItemRecord(GetSelectedEntryItem());
    if (record == nullptr) {
        return;
    }
    record->m_skip = record->m_skip == 0 ? 1 : 0;
    // Interrupts the dial only when the entry is the one being dialed now; for another entry the
    // flag takes effect when FindNextProviderEntry reaches it.
    if (m_engine != nullptr && m_doc->IsDialing() && record->m_entry != nullptr &&
        record->m_entry == m_dialEntry) {
        m_frame->LogTrace(
            QStringLiteral("*** User aborted connect, %1 temporarily marked as skipped")
                .arg(m_dialEntry->m_entryName));
        m_engine->RecycleDevice();
    }
}

void CRASTreeView::DialSelected() {
    QTreeWidgetItem* selected = GetSelectedEntryItem();
    // Without an entry this would turn into a provider dial.
    if (m_engine == nullptr || selected == nullptr) {
        return;
    }
    m_doc->SetDialing(true);
    m_engine->m_deviceLine.clear();
    // A set m_singleEntry makes StartDial dial this entry each time, without looking at its
    // provider or its skip flag.
    m_engine->m_singleEntry = selected;
    StartDial();
}

// Starts the cycle at the given item, else at the selected entry, else at the top. Those are only
// starting points: the entry dialed is the first one from there that belongs to the provider and
// is not skipped.
void CRASTreeView::ProviderDial(QTreeWidgetItem* start) {
    if (m_engine == nullptr) {
        return;
    }
    m_doc->SetDialing(true);
    m_engine->m_deviceLine.clear();
    // Cleared so that StartDial searches by provider and does not repeat an earlier single dial.
    m_engine->m_singleEntry = nullptr;
    m_dialCursor = start;
    if (m_dialCursor == nullptr) {
        m_dialCursor = GetSelectedEntryItem();
    }
    if (m_dialCursor == nullptr) {
        m_dialCursor = m_tree->topLevelItem(0);
    }
    StartDial();
}

// Returns the next entry of the provider that is not skipped, or null at the end of the tree. It
// does not wrap around; StartDial does that.
CDataObj* CRASTreeView::FindNextProviderEntry(const QString& providerName) {
    while (m_dialCursor != nullptr) {
        QTreeWidgetItem* item = m_dialCursor;
        // Moved on before the item is judged, so the next attempt starts behind the entry returned
        // now. Past the last item topLevelItem gives null and the walk ends.
        m_dialCursor = m_tree->topLevelItem(m_tree->indexOfTopLevelItem(item) + 1);
        const CTreeObj* itemRecord = GetItemRecord(item);
        CDataObj* entry = itemRecord != nullptr ? itemRecord->m_entry : nullptr;
        if (entry != nullptr && entry->m_providerName == providerName && itemRecord->m_skip == 0) {
            return entry;
        }
    }
    return nullptr;
}

// Makes one dial attempt. A single dial takes its fixed entry; a provider dial takes the next
// match from the cursor, so repeated calls cycle through the provider's entries.
void CRASTreeView::StartDial() {
    if (m_engine == nullptr) {
        return;
    }
    // Without this, RefreshConnections would pass over a drop of the new call as already handled.
    m_engine->ConnectionPane()->m_bDropReported = false;
    m_doc->SetDialing(true);
    m_dialEntry = nullptr;
    m_engine->Host().ShowDialingTrace();

    if (m_engine->m_singleEntry != nullptr) {
        m_dialEntry = EntryOfTopItem(m_engine->m_singleEntry);
    } else {
        // Read anew for each attempt, so another choice in the selector applies from the next one.
        const QString provider = m_providerSelector->currentText();
        // Two walks at most: from the cursor to the end, then once more from the top.
        for (int pass = 0; pass < 2 && m_dialEntry == nullptr; ++pass) {
            m_dialEntry = FindNextProviderEntry(provider);
            // With A and C matching and the cursor at B, the first walk returns C and runs off the
            // end. The cursor goes back to the top here, so the next attempt finds A. When the
            // first walk finds nothing, this also gives the second walk its start.
            if (m_dialCursor == nullptr) {
                m_dialCursor = m_tree->topLevelItem(0);
            }
        }
        if (m_dialEntry == nullptr) {
            // Ends the dialing before the message box, which waits for the user.
            m_engine->HangUp(false, 0, 0);
            platform::services().dialogs->messageBox(
                m_frame->Window(),
                QStringLiteral("No matching entries found in Provider \"%1\"").arg(provider),
                LoadStr(IDS_APP_TITLE), platform::MB_OK);
            return;
        }
    }

    // Counts on m_dialEntry, so it has to follow the choice above.
    BumpAttempts();
    m_frame->LogTrace(QString());
    m_frame->LogTrace(QStringLiteral("Dialing ") + m_dialEntry->m_entryName);
    SetDropHighlight(m_dialEntry->m_itemEntry);
    m_tree->scrollToItem(m_dialEntry->m_itemEntry);
    // Comes last, so the count, the trace and the highlight are in place before the engine starts
    // on the call.
    m_engine->PlaceDial(m_dialEntry->m_entryName);
}

// Moves the highlight, or removes it for a null item. It writes to the previously highlighted
// item, which therefore must still exist; RemoveEntry clears the pointer for that reason.
void CRASTreeView::SetDropHighlight(QTreeWidgetItem* item) {
    if (m_dropHighlight != nullptr) {
        // An empty value removes the item's own font and background, so it falls back to the
        // tree's.
        m_dropHighlight->setData(0, Qt::FontRole, QVariant());
        m_dropHighlight->setData(0, Qt::BackgroundRole, QVariant());
    }
    m_dropHighlight = item;
    if (item != nullptr) {
        QFont bold = m_tree->font();
        bold.setBold(true);
        item->setFont(0, bold);
        item->setBackground(0, kDropHighlightBrush);
    }
}

bool CRASTreeView::ConnectionOrDialing() const {
    return m_doc->ConnectionRecord() != nullptr || m_doc->IsDialing();
}

void CRASTreeView::BuildContextMenu() {
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("TREECYCLE"));
    const std::pair<int, const char*> items[] = {
        {ID_DIAL_SELECTED, "Dial &selected entry"},
        {ID_PROVIDER_DIAL, "&Provider dial (cycle through #'s)"},
        {ID_TEMP_SKIP, "&Temporarily skip selected entry"},
        {ID_PROVIDER_INFO, "&Provider info and &billing..."},
        {ID_DUN_FOLDER, "Dial &Up Networking Folder..."},
        {ID_REFRESH_ENTRIES, "&Refresh RAS entries"},
        {ID_EDIT_CREDENTIALS, "&Edit RAS entry user ID and password..."},
        {ID_MODIFY_ENTRY, "&Modify RAS entry Properties..."},
        {ID_DELETE_ENTRY, "De&lete RAS entry"},
        {ID_CHANGE_FONT, "Change &font..."},
    };
    // The id is stored in the action as well as captured, because ShowContextMenu reads it back to
    // decide what to grey.
    for (const auto& [id, text] : items) {
        QAction* action = m_contextMenu->addAction(QString::fromUtf8(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
}

// Opens the menu for the item under the point. On empty space it beeps and returns false.
bool CRASTreeView::ShowContextMenu(const QPoint& globalPos) {
    QTreeWidgetItem* item = m_tree->itemAt(m_tree->viewport()->mapFromGlobal(globalPos));
    if (item == nullptr) {
        platform::services().sound->beep();
        return false;
    }
    // The commands act on the selection, so the item clicked has to be selected before one can
    // run.
    m_tree->setCurrentItem(item);
    const bool busy = ConnectionOrDialing();
    for (QAction* action : m_contextMenu->actions()) {
        const int id = action->data().toInt();
        const bool greyedWhenBusy =
            id == ID_PROVIDER_DIAL || id == ID_DIAL_SELECTED || id == ID_DELETE_ENTRY;
        // A command without a handler is greyed, whether or not a call is up.
        action->setEnabled(HandlesCommand(id) && !(greyedWhenBusy && busy));
    }
    // popup returns at once and the command runs later from the event loop. The menu is a member,
    // so it is still there then.
    m_contextMenu->popup(globalPos);
    return true;
}

void CRASTreeView::OnContextMenuEvent(QContextMenuEvent* event) {
    QPoint globalPos = event->globalPos();
    // The menu key has no point of its own: use the item with the keyboard focus.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // Without a current item the event's own position is used.
        if (QTreeWidgetItem* current = m_tree->currentItem()) {
            globalPos = m_tree->viewport()->mapToGlobal(m_tree->visualItemRect(current).center());
        }
    }
    ShowContextMenu(globalPos);
}

// As the platform's tree control does on getting the focus: a focus frame alone would leave
// the keyboard's commands with nothing to act on.
void CRASTreeView::SelectFirstItemWhenNoneSelected() {
    if (SelectedItem() != nullptr)
        return;
    // The current item, where the focus frame already sits, is preferred over the first one.
    QTreeWidgetItem* item = m_tree->currentItem();
    if (item == nullptr)
        item = m_tree->topLevelItem(0);
    if (item != nullptr)
        m_tree->setCurrentItem(item);
}

bool CRASTreeView::eventFilter(QObject* watched, QEvent* event) {
    // The event is not consumed, so the tree still handles its focus as usual.
    if (watched == m_tree && event->type() == QEvent::FocusIn)
        SelectFirstItemWhenNoneSelected();
    if (event->type() == QEvent::ContextMenu &&
        (watched == m_tree || watched == m_tree->viewport())) {
        OnContextMenuEvent(static_cast<QContextMenuEvent*>(event));
        // Consumed, so the tree does not answer the same request a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Sets the state of the commands this pane knows; false leaves any other to another target.
bool CRASTreeView::OnUpdateCommand(CCmdUI& ui) {
    const bool selected = SelectedItem() != nullptr;
    const bool idle = m_doc->ConnectionRecord() == nullptr && !m_doc->IsDialing();
    switch (ui.id) {
    case ID_DIAL_SELECTED:
    case ID_DELETE_ENTRY:
        ui.enabled = selected && idle;
        return true;
    case ID_PROVIDER_DIAL:
        ui.enabled = !m_doc->IsConnected() && !m_doc->IsDialing();
        return true;
    case ID_TEMP_SKIP: {
        const CTreeObj* entry = GetItemRecord(GetSelectedEntryItem());
        ui.enabled = true;
        // Shows the flag of the selected item's entry, which is the one ToggleSkip would change.
        ui.checked = entry != nullptr && entry->m_skip != 0;
        return true;
    }
    case ID_PROVIDER_INFO:
    case ID_MODIFY_ENTRY:
    case ID_EDIT_CREDENTIALS:
        ui.enabled = selected;
        return true;
    case ID_REFRESH_ENTRIES:
    case ID_DUN_FOLDER:
    case ID_RUN_SCRIPTER:
        ui.enabled = true;
        return true;
    default:
        return false;
    }
}

// Returns the function for a command without running it, so HandlesCommand can ask without side
// effects. The entry commands come first, and an empty result means that the pane does not know
// the id.
std::function<void()> CRASTreeView::CommandHandler(int id) {
    if (std::function<void()> handler = m_entryCommands.Handler(id)) {
        return handler;
    }
    switch (id) {
    case ID_TEMP_SKIP:
        return [this] { ToggleSkip(); };
    case ID_DIAL_SELECTED:
        return [this] { DialSelected(); };
    case ID_PROVIDER_DIAL:
        // Null lets ProviderDial choose its start: the selected entry, or else the first.
        return [this] { ProviderDial(nullptr); };
    case ID_REFRESH_ENTRIES:
        // Compares the entries with the phonebook again but keeps the counts in memory, unless the
        // statistics have not been read yet.
        return [this] { RefreshEntries(false); };
    case ID_PROVIDER_INFO:
        return [this] { OpenProviderInfo(*this, m_providerSelector); };
    default:
        return {};
    }
}

bool CRASTreeView::OnCommand(int id) {
    const std::function<void()> handler = CommandHandler(id);
    if (!handler)
        return false;
    handler();
    return true;
}

bool CRASTreeView::HandlesCommand(int id) {
    return static_cast<bool>(CommandHandler(id));
}
