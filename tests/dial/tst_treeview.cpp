/*
 * Tests the tree pane that shows dial-up entries, each with its provider, billing and call
 * statistics. A test gives a DialFixture its phonebook names, lets makeTree build the view, drives
 * it through direct calls, command ids or Qt events, and then compares item texts, CDataObj
 * records, registry values and what the frame collected. The registry belongs to the fixture and
 * outlives a view, so a second makeTree on one fixture plays the part of a restart. Values and
 * failure codes that the first load must meet therefore have to be set before makeTree. Pointers
 * to records and items hold only as long as a refresh keeps the entry.
 */
#include "tst_dial.h"

#include "DialFixture.h"
#include "common/Commands.h"
#include "common/TreeObj.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <bit>

using platform::RegValue;

namespace {

// Parent of the per-entry keys. Each entry has one subkey here that holds its provider and its
// counters as separate values.
const QString kStatsKey = QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95\\RAS Entries");

// Joins the name as it is, with no escaping. A test for a name with a backslash must pass the
// spelling used in the registry, such as "Back%5CSlash".
QString EntryKey(const QString& entry) {
    return kStatsKey + QLatin1Char('\\') + entry;
}

// Gives the entries in display order, which is sorted and may differ from the order of
// view.Entries().
QStringList TopTexts(const CRASTreeView& view) {
    QStringList texts;
    for (int i = 0; i < view.Tree()->topLevelItemCount(); ++i) {
        texts.append(view.Tree()->topLevelItem(i)->text(0));
    }
    return texts;
}

// Every text of the tree, depth first, children indented by one blank per level.
void CollectTexts(QTreeWidgetItem* item, int depth, QStringList& texts) {
    texts.append(QString(depth, QLatin1Char(' ')) + item->text(0));
    for (int i = 0; i < item->childCount(); ++i) {
        CollectTexts(item->child(i), depth + 1, texts);
    }
}

// One entry yields nine lines: itself, the provider, Billing with two lines and Call stats with
// three. Tests use this as a snapshot to show that nothing visible changed.
QStringList AllTexts(const CRASTreeView& view) {
    QStringList texts;
    for (int i = 0; i < view.Tree()->topLevelItemCount(); ++i) {
        CollectTexts(view.Tree()->topLevelItem(i), 0, texts);
    }
    return texts;
}

// Gives nullptr for a name that is not in the list. The record is the view's own, so the pointer
// must not be used after a refresh that drops the entry.
CDataObj* Entry(const CRASTreeView& view, const QString& name) {
    return view.Entries().FindByName(name);
}

// Compares rendered pixels, because a QIcon does not tell which picture of the view's image list
// it was made from. The mode selects between the normal and the selected picture of the same item.
bool ShowsImage(const CRASTreeView& view, QTreeWidgetItem* item, int image,
                QIcon::Mode mode = QIcon::Normal) {
    return item->icon(0).pixmap(16, mode).toImage() == view.Images().at(image).toImage();
}

// States that decide which dial commands are open. Record is a connection record that is not yet
// complete, Complete is a finished one, and Dialing sets only the document's dialing flag, with no
// record made.
enum class Busy { Idle, Record, Complete, Dialing };

void Apply(DialFixture& fixture, Busy busy) {
    if (busy == Busy::Record || busy == Busy::Complete) {
        fixture.connect(busy == Busy::Complete);
    }
    // Runs for every state, so the flag is also cleared explicitly for the three that are not
    // Dialing.
    fixture.doc.SetDialing(busy == Busy::Dialing);
}

} // namespace

// The mixed case of the names is deliberate: a plain character comparison would give Beta, Zeta,
// alpha, while the tree has to ignore case and put alpha first.
void TreeViewTest::entriesAppearSortedWithTheirItems() {
    DialFixture fixture({"Zeta", "alpha", "Beta"});
    auto view = fixture.makeTree();

    QCOMPARE(TopTexts(*view), QStringList({"alpha", "Beta", "Zeta"}));
    // The list keeps the order in which the phonebook gave the names.
    QStringList listOrder;
    // GetNext returns the element at pos and moves pos on, to nullptr after the last one. That is
    // why the loop header has no step of its own.
    for (POSITION pos = view->Entries().GetHeadPosition(); pos != nullptr;) {
        listOrder.append(static_cast<CDataObj*>(view->Entries().GetNext(pos))->m_entryName);
    }
    QCOMPARE(listOrder, QStringList({"Zeta", "alpha", "Beta"}));

    QTreeWidgetItem* top = view->FindEntryItem("Beta");
    QVERIFY(top != nullptr);
    QStringList texts;
    CollectTexts(top, 0, texts);
    QCOMPARE(texts, QStringList({"Beta", " Provider: Primary provider", " Billing",
                                 "  Last call elapsed: 0 00:00:00", "  Last call cost: $0.00",
                                 " Call stats", "  Drops: 0", "  Attempts: 0", "  Connects: 0"}));

    // One row per tree item. The numbers normal and selected are indexes into view->Images().
    struct Expected {
        QTreeWidgetItem* item;
        uint16_t kind;
        int normal;
        int selected;
    };
    QTreeWidgetItem* billing = top->child(1);
    QTreeWidgetItem* stats = top->child(2);
    // The three items with children use picture 0 and change to 1 when selected; the leaves show
    // the same picture in both modes.
    const Expected expected[] = {
        {top, ITEM_ENTRY, 0, 1},
        {top->child(0), ITEM_PROVIDER, 2, 2},
        {billing, ITEM_BILLING, 0, 1},
        {billing->child(0), ITEM_LAST_ELAPSED, 8, 8},
        {billing->child(1), ITEM_LAST_COST, 6, 6},
        {stats, ITEM_CALL_STATS, 0, 1},
        {stats->child(0), ITEM_DROPS, 3, 3},
        {stats->child(1), ITEM_ATTEMPTS, 4, 4},
        {stats->child(2), ITEM_CONNECTS, 5, 5},
    };
    CDataObj* record = Entry(*view, "Beta");
    for (const Expected& e : expected) {
        const CTreeObj* itemRecord = view->GetItemRecord(e.item);
        QVERIFY(itemRecord != nullptr);
        QCOMPARE(itemRecord->m_kind, e.kind);
        // Children carry the same CDataObj as their top item. This is what lets a selected child
        // stand for its entry in the commands.
        QCOMPARE(itemRecord->m_entry, record);
        QVERIFY2(ShowsImage(*view, e.item, e.normal), qPrintable(e.item->text(0)));
        QVERIFY2(ShowsImage(*view, e.item, e.selected, QIcon::Selected),
                 qPrintable(e.item->text(0)));
        QVERIFY(!e.item->isExpanded());
    }
    // The links back from the record must match the items too, since the other tests reach the
    // tree through them. Billing and Call stats are only groups and have no link checked here.
    QCOMPARE(record->m_itemEntry, top);
    QCOMPARE(record->m_itemProvider, top->child(0));
    QCOMPARE(record->m_itemElapsed, billing->child(0));
    QCOMPARE(record->m_itemCost, billing->child(1));
    QCOMPARE(record->m_itemDrops, stats->child(0));
    QCOMPARE(record->m_itemAttempts, stats->child(1));
    QCOMPARE(record->m_itemConnects, stats->child(2));
}

// Having no entries is a normal result: the view is built, and the frame is told of no RAS error.
void TreeViewTest::emptyPhonebookGivesEmptyTree() {
    DialFixture fixture;
    auto view = fixture.makeTree();
    QCOMPARE(view->Tree()->topLevelItemCount(), 0);
    QVERIFY(view->Entries().IsEmpty());
    QVERIFY(fixture.frame.m_rasErrors.isEmpty());
}

void TreeViewTest::refreshRemovesEntriesThatLeftThePhonebook() {
    DialFixture fixture({"A", "B", "C"});
    auto view = fixture.makeTree();
    CDataObj* b = Entry(*view, "B");
    // Set by hand to put the view in the middle of a dial sequence at B. Selecting a child of B
    // then places the highlight inside the subtree that is about to go, so three separate pointers
    // are at risk.
    view->m_dialCursor = b->m_itemEntry;
    view->m_dialEntry = b;
    fixture.selectItem(b->m_itemAttempts);
    QCOMPARE(view->DropHighlight(), b->m_itemAttempts);

    // B is the middle entry so that the outcomes can be told apart: the cursor moves on to C, the
    // item that followed, while the dialled entry and the highlight become null instead of moving
    // to a neighbour.
    fixture.ras.m_names = {"A", "C"};
    QVERIFY(view->RefreshEntries(false));
    QCOMPARE(TopTexts(*view), QStringList({"A", "C"}));
    QCOMPARE(view->Entries().GetCount(), 2);
    QVERIFY(Entry(*view, "B") == nullptr);
    QVERIFY(view->FindEntryItem("B") == nullptr);
    // Nothing may go on pointing at what was deleted.
    QCOMPARE(view->m_dialCursor, view->FindEntryItem("C"));
    QVERIFY(view->m_dialEntry == nullptr);
    QVERIFY(view->DropHighlight() == nullptr);

    // With no entry left to move to, the cursor has to become null as well.
    fixture.ras.m_names.clear();
    view->RefreshEntries(false);
    QCOMPARE(view->Tree()->topLevelItemCount(), 0);
    QVERIFY(view->Entries().IsEmpty());
    QVERIFY(view->m_dialCursor == nullptr);
}

void TreeViewTest::refreshWithLoadingKeepsExistingTexts() {
    DialFixture fixture({"A"});
    auto view = fixture.makeTree();
    auto& registry = fixture.platform.registry();
    // Written after the view was built, so A still has 0 attempts and the default provider in
    // memory while the registry says 5 and "Net". B has values here before it is in the phonebook.
    registry.writeValue(EntryKey("A"), "Attempts", RegValue::fromDword(5));
    registry.writeValue(EntryKey("A"), "Provider", RegValue::fromString("Net"));
    registry.writeValue(EntryKey("B"), "Attempts", RegValue::fromDword(7));
    registry.writeValue(EntryKey("B"), "Provider", RegValue::fromString("Net"));

    fixture.ras.m_names = {"A", "B"};
    view->RefreshEntries(true);

    // An entry already shown keeps what it holds in memory, which is written before the
    // reload, so it never goes back to older registry values.
    CDataObj* a = Entry(*view, "A");
    QCOMPARE(a->m_attempts, 0);
    QCOMPARE(a->m_providerName, QString("Primary provider"));
    // The 5 written above has been replaced by the 0 from memory, which proves that the save ran
    // before the load. In the opposite order A would show 5.
    QCOMPARE(registry.readValue(EntryKey("A"), "Attempts")->toDword(), std::optional<uint32_t>(0));
    QCOMPARE(a->m_itemAttempts->text(0), QString("Attempts: 0"));
    QCOMPARE(a->m_itemProvider->text(0), QString("Provider: Primary provider"));
    // B is new to the view, so nothing in memory competes with the registry and its 7 attempts and
    // provider are taken over.
    CDataObj* b = Entry(*view, "B");
    QCOMPARE(b->m_itemAttempts->text(0), QString("Attempts: 7"));
    QCOMPARE(b->m_itemProvider->text(0), QString("Provider: Net"));
}

void TreeViewTest::statisticsRoundTripThroughTheRegistry() {
    DialFixture fixture({"Home ISP"});
    {
        auto view = fixture.makeTree();
        CDataObj* record = Entry(*view, "Home ISP");
        // The calls below find their entry in three ways: AssignProvider and ToggleSkip use the
        // selection, BumpAttempts and BumpConnects use m_dialEntry, and the others look up the
        // name they are given. Both the selection and m_dialEntry must be set first.
        fixture.selectItem(record->m_itemEntry);
        view->m_dialEntry = record;
        view->BumpAttempts();
        view->BumpAttempts();
        view->BumpConnects();
        view->BumpDrops("Home ISP");
        // 90061 seconds are 86400 + 3600 + 60 + 1, which the tree shows as "1 01:01:01": days,
        // then hours, minutes and seconds.
        view->SetLastCallElapsed("Home ISP", 90061);
        view->SetLastCallCost("Home ISP", 1.5f);
        view->AssignProvider("Net");
        view->ToggleSkip();
        QCOMPARE(AllTexts(*view),
                 QStringList({"Home ISP", " Provider: Net", " Billing",
                              "  Last call elapsed: 1 01:01:01", "  Last call cost: $1.50",
                              " Call stats", "  Drops: 1", "  Attempts: 2", "  Connects: 1"}));
        QVERIFY(view->SaveStatistics());
    }

    auto& registry = fixture.platform.registry();
    const QString key = EntryKey("Home ISP");
    const auto provider = registry.readValue(key, "Provider");
    QVERIFY(provider.has_value());
    QCOMPARE(provider->type, uint32_t(platform::REG_SZ));
    QCOMPARE(provider->data, QByteArray("Net", 4)); // with its terminating zero
    // The cost is stored as the bit pattern of the float, not as a rounded number: 1.5f becomes
    // the DWORD 0x3FC00000. Storing it as an integer amount would lose the cents and break reading
    // back.
    const std::pair<const char*, uint32_t> dwords[] = {
        {"Attempts", 2},
        {"Connects", 1},
        {"Drops", 1},
        {"Last call elapsed", 90061},
        {"Last call cost", std::bit_cast<uint32_t>(1.5f)},
    };
    for (const auto& [name, bits] : dwords) {
        const auto value = registry.readValue(key, name);
        QVERIFY2(value.has_value(), name);
        QCOMPARE(value->type, uint32_t(platform::REG_DWORD));
        QCOMPARE(value->data.size(), 4);
        // A value that cannot be read turns into ~0u, which equals none of the expected numbers,
        // so it fails the comparison instead of passing as zero.
        QCOMPARE(value->toDword().value_or(~0u), bits);
    }

    // The next start reads everything back; the skip mark is not kept.
    auto restarted = fixture.makeTree();
    CDataObj* record = Entry(*restarted, "Home ISP");
    QCOMPARE(record->m_lastCost, 1.5f);
    QCOMPARE(record->m_lastElapsed, 90061);
    QCOMPARE(record->m_attempts, 2);
    QCOMPARE(record->m_connects, 1);
    QCOMPARE(record->m_drops, 1);
    QCOMPARE(record->m_providerName, QString("Net"));
    QCOMPARE(record->m_itemCost->text(0), QString("Last call cost: $1.50"));
    // The mark set by ToggleSkip lives in the item's CTreeObj and not in the CDataObj, and it
    // starts at 0 in every new tree.
    QCOMPARE(restarted->GetItemRecord(record->m_itemEntry)->m_skip, 0);
}

// Another service's entry name with a backslash: its statistics are kept all the same,
// under one key of their own, and the trace says so once.
void TreeViewTest::backslashInANameIsKeptEscaped() {
    // "Back" is there as the entry that would suffer: without escaping, the key of "Back\Slash"
    // would be a subkey named Slash below the key of "Back". In the escaped form %5C is the
    // hexadecimal code of the backslash.
    DialFixture fixture({"Back\\Slash", "Back"});
    {
        auto view = fixture.makeTree();
        view->BumpDrops("Back\\Slash");
        view->SetLastCallCost("Back\\Slash", 2.5f);
        QVERIFY(view->SaveStatistics());
        // The second save must write the same key again without adding another trace line, hence
        // the expected count of 1 after two saves.
        QVERIFY(view->SaveStatistics());
        QCOMPARE(fixture.frame.m_trace.filter("Back%5CSlash").size(), 1);
    }
    auto& registry = fixture.platform.registry();
    QVERIFY(registry.keyExists(EntryKey("Back%5CSlash")));
    QVERIFY(!registry.keyExists(EntryKey("Back") + "\\Slash"));
    QCOMPARE(registry.readValue(EntryKey("Back%5CSlash"), "Drops")->toDword(),
             std::optional<uint32_t>(1));

    auto restarted = fixture.makeTree();
    // Loading has to match the escaped key to the original name. The drop comes back to
    // "Back\Slash", and "Back" keeps 0.
    QCOMPARE(Entry(*restarted, "Back\\Slash")->m_drops, 1);
    QCOMPARE(Entry(*restarted, "Back\\Slash")->m_lastCost, 2.5f);
    QCOMPARE(Entry(*restarted, "Back")->m_drops, 0);
}

void TreeViewTest::loadStatisticsSkipsWhatItCannotUse() {
    {
        DialFixture fixture({"A"});
        auto view = fixture.makeTree();
        QVERIFY(!view->LoadStatistics()); // no "RAS Entries" key at all
    }
    DialFixture fixture({"A"});
    auto& registry = fixture.platform.registry();
    // A key without a phonebook entry must not create one. The list comes from RAS alone, and the
    // registry only adds figures to it.
    registry.writeValue(EntryKey("Ghost"), "Attempts", RegValue::fromDword(9));
    registry.writeValue(EntryKey("A"), "Attempts", RegValue::fromString("12"));
    // Four bytes, lowest first, read as 3. The explicit lengths here and in the next line are
    // needed because a zero byte would otherwise end the literal.
    registry.writeValue(EntryKey("A"), "Connects", RegValue::fromBinary(QByteArray("\3\0\0\0", 4)));
    registry.writeValue(EntryKey("A"), "Drops", RegValue::fromBinary(QByteArray("\4", 1)));
    auto view = fixture.makeTree();

    QCOMPARE(view->Entries().GetCount(), 1);
    QVERIFY(Entry(*view, "Ghost") == nullptr);
    CDataObj* a = Entry(*view, "A");
    QCOMPARE(a->m_attempts, 0);                               // text: cannot be read
    QCOMPARE(a->m_connects, 3);                               // type not checked
    QCOMPARE(a->m_drops, 0);                                  // too short
    QCOMPARE(a->m_providerName, QString("Primary provider")); // missing
    // Values that had to be passed over do not make the load fail; the result is false in the case
    // above, where the parent key itself is absent.
    QVERIFY(view->LoadStatistics());
}

// Covers two kinds of leftover: "Old" is known only from its registry key, while "B" was in the
// list with a count in memory until a refresh dropped it. The save must leave a key for neither.
void TreeViewTest::vanishedEntriesLoseTheirStatisticsAtSave() {
    DialFixture fixture({"A", "B"});
    auto& registry = fixture.platform.registry();
    registry.writeValue(EntryKey("Old"), "Drops", RegValue::fromDword(1));
    auto view = fixture.makeTree();
    view->BumpDrops("B");

    fixture.ras.m_names = {"A"};
    view->RefreshEntries(false);
    QVERIFY(view->SaveStatistics());
    QVERIFY(registry.keyExists(EntryKey("A")));
    QVERIFY(!registry.keyExists(EntryKey("B")));
    QVERIFY(!registry.keyExists(EntryKey("Old")));
}

// Error 603 on the first call only means that the buffer was too small. The call is made with room
// for one record of 264 bytes, then repeated with 3 * 264 = 792 bytes for the three names, and the
// frame hears nothing of the first failure.
void TreeViewTest::enumerationRetriesWithTheCountAfter603() {
    DialFixture fixture({"A", "B", "C"});
    auto view = fixture.makeTree();
    QCOMPARE(fixture.ras.m_byteSizes, QList<platform::DWORD>({264, 3 * 264}));
    QCOMPARE(TopTexts(*view), QStringList({"A", "B", "C"}));
    QVERIFY(fixture.frame.m_rasErrors.isEmpty());
}

// The 603 row differs from the recoverable case: here the error comes back on the retry as well,
// so it has to be reported like the others.
void TreeViewTest::enumerationFailureIsReportedAndTreeKept_data() {
    QTest::addColumn<uint>("code");
    QTest::newRow("port not available") << 633u;
    QTest::newRow("out of memory") << 8u;
    QTest::newRow("still too small after the retry") << 603u;
}

void TreeViewTest::enumerationFailureIsReportedAndTreeKept() {
    QFETCH(uint, code);
    DialFixture fixture({"A"});
    auto view = fixture.makeTree();
    // Set only after makeTree, so that there is a filled tree to lose. The changed name list would
    // show up as "B" if a failed enumeration were still used.
    fixture.ras.m_failure = code;
    fixture.ras.m_names = {"B"};
    // The result is true even though the enumeration failed, so a caller cannot tell the failure
    // from it. The code reaches the user through the frame, exactly once.
    QVERIFY(view->RefreshEntries(false));
    QCOMPARE(fixture.frame.m_rasErrors, QList<uint32_t>({code}));
    // Nine lines are the complete subtree of A, so its children were kept and not just the top
    // item.
    QCOMPARE(AllTexts(*view).size(), 9);
    QCOMPARE(TopTexts(*view), QStringList({"A"}));
    QCOMPARE(view->Entries().GetCount(), 1);
}

void TreeViewTest::statisticsAreReadByTheFirstRefreshThatSucceeds() {
    DialFixture fixture({"A"});
    fixture.platform.registry().writeValue(EntryKey("A"), "Attempts", RegValue::fromDword(4));
    // The first enumeration, made while the tree is built, fails. There is then no entry to which
    // the stored 4 attempts could be given.
    fixture.ras.m_failure = platform::ERROR_PORT_NOT_AVAILABLE;
    auto view = fixture.makeTree();
    QCOMPARE(view->Tree()->topLevelItemCount(), 0);

    // Without the statistics, the save at shutdown would wipe what the last run kept.
    fixture.ras.m_failure = 0;
    // Passing false asks for no reload, yet the statistics must be read here, because the load is
    // still owed from the failed start.
    view->RefreshEntries(false);
    QCOMPARE(Entry(*view, "A")->m_itemAttempts->text(0), QString("Attempts: 4"));
    QVERIFY(view->SaveStatistics());
    QCOMPARE(
        fixture.platform.registry().readValue(EntryKey("A"), "Attempts")->toDword().value_or(0),
        4u);
}

void TreeViewTest::updatesForUnknownNamesDoNothing() {
    DialFixture fixture({"A"});
    auto view = fixture.makeTree();
    // Texts and record fields are both checked at the end, since an update could change one
    // without the other.
    const QStringList before = AllTexts(*view);
    view->BumpDrops("a"); // names are case-sensitive
    view->BumpDrops("nobody");
    view->SetLastCallElapsed("nobody", 5);
    view->SetLastCallCost("nobody", 2.0f);
    view->BumpAttempts(); // no entry being dialled
    view->BumpConnects();
    QCOMPARE(AllTexts(*view), before);
    const CDataObj* a = Entry(*view, "A");
    QCOMPARE(a->m_drops + a->m_attempts + a->m_connects + a->m_lastElapsed, 0);
    QCOMPARE(a->m_lastCost, 0.0f);
}

void TreeViewTest::skipToggleAndCheckMark() {
    DialFixture fixture({"A", "B"});
    auto view = fixture.makeTree();
    CCmdUI ui{ID_TEMP_SKIP};
    // The command stays enabled with nothing selected; it is just not checked. Carrying it out
    // then still counts as handled but marks no entry.
    QVERIFY(view->OnUpdateCommand(ui));
    QVERIFY(ui.enabled);
    QVERIFY(!ui.checked);
    QVERIFY(view->OnCommand(ID_TEMP_SKIP)); // nothing selected: nothing to mark
    QCOMPARE(view->GetItemRecord(view->FindEntryItem("A"))->m_skip, 0);

    CDataObj* a = Entry(*view, "A");
    fixture.selectItem(a->m_itemDrops); // a child stands for its entry
    QVERIFY(view->OnCommand(ID_TEMP_SKIP));
    QCOMPARE(view->GetItemRecord(a->m_itemEntry)->m_skip, 1);
    QCOMPARE(view->GetItemRecord(view->FindEntryItem("B"))->m_skip, 0);
    // A new CCmdUI each time, so that the check mark comes from this call and not from an earlier
    // one.
    ui = CCmdUI{ID_TEMP_SKIP};
    view->OnUpdateCommand(ui);
    QVERIFY(ui.checked);

    // A refresh leaves the items of names still in the phonebook in place. The mark therefore
    // survives, and the pointer a stays usable.
    view->RefreshEntries(false);
    QCOMPARE(view->GetItemRecord(a->m_itemEntry)->m_skip, 1);

    view->OnCommand(ID_TEMP_SKIP);
    QCOMPARE(view->GetItemRecord(a->m_itemEntry)->m_skip, 0);
    ui = CCmdUI{ID_TEMP_SKIP};
    view->OnUpdateCommand(ui);
    QVERIFY(!ui.checked);
}

void TreeViewTest::providerAssignmentAndQueries() {
    DialFixture fixture({"A", "B", "C"});
    auto view = fixture.makeTree();
    CDataObj* b = Entry(*view, "B");
    CDataObj* c = Entry(*view, "C");
    fixture.selectItem(b->m_itemEntry);
    view->AssignProvider("Net");
    // The selection is a cost line this time; the provider must still go to the entry C above it.
    fixture.selectItem(c->m_itemCost);
    view->AssignProvider("Net");
    QCOMPARE(b->m_itemProvider->text(0), QString("Provider: Net"));
    QCOMPARE(c->m_providerName, QString("Net"));
    // Written straight into the records, leaving the item texts behind, so the sums below can only
    // come from the fields. The 100 attempts of A belong to another provider and must stay out.
    b->m_drops = 1;
    b->m_attempts = 4;
    c->m_drops = 2;
    c->m_attempts = 8;
    c->m_connects = 12345;
    Entry(*view, "A")->m_attempts = 100;

    QCOMPARE(view->CountProviderEntries("Net"), uint16_t(2));
    QCOMPARE(view->CountProviderEntries("net"), uint16_t(0));
    QCOMPARE(view->CountProviderEntries("Primary provider"), uint16_t(1));
    QString drops, attempts, connects;
    // Sums are padded to at least four digits: drops 1 + 2 give "0003", attempts 4 + 8 give
    // "0012". A longer number such as 12345 is shown whole and not cut to four.
    view->SumProviderStatistics("Net", drops, attempts, connects);
    QCOMPARE(drops, QString("0003"));
    QCOMPARE(attempts, QString("0012"));
    QCOMPARE(connects, QString("12345"));
    view->SumProviderStatistics("Nobody", drops, attempts, connects);
    // An unknown provider gives three times "0000". The strings still held the sums for "Net", so
    // this also shows that they are overwritten.
    QCOMPARE(drops + attempts + connects, QString("000000000000"));
}

void TreeViewTest::longTextsAreCutWithoutSplittingACharacter() {
    DialFixture fixture({"A"});
    auto view = fixture.makeTree();
    CDataObj* a = Entry(*view, "A");
    fixture.selectItem(a->m_itemEntry);
    view->AssignProvider(QString(200, QChar(0x00FC))); // two bytes each

    // "Provider: " takes 10 of the 255 bytes; 122 whole characters fit in the rest.
    QCOMPARE(a->m_itemProvider->text(0), "Provider: " + QString(122, QChar(0x00FC)));
    // 10 bytes of prefix and 122 * 2 bytes of text make 254. Byte 255 stays free because it could
    // hold only the first half of the next character.
    QCOMPARE(qstrlen(a->m_providerText), size_t(254));
    // The name is cut on its own, without the prefix, so more of it remains than the tree shows:
    // 127 characters, again 254 bytes.
    QCOMPARE(a->m_providerName, QString(127, QChar(0x00FC)));

    // Written out, this amount has 31 digits before the decimal point. The prefix takes 17 bytes
    // and the number is cut to 22, which gives the 39 below.
    view->SetLastCallCost("A", 1e30f);
    const QByteArray cost = a->m_itemCost->text(0).toUtf8();
    QVERIFY(cost.startsWith("Last call cost: $"));
    QCOMPARE(cost.size(), 39);
}

// Busy travels as an int and is cast back in the test. A row whose handled is false says nothing
// about enabled, because the test skips that comparison.
void TreeViewTest::commandEnabling_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("busy");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<bool>("enabled");
    const int idle = int(Busy::Idle);
    const int record = int(Busy::Record);
    const int complete = int(Busy::Complete);
    const int dialing = int(Busy::Dialing);

    // Dialling the selected entry needs a selection and an idle line; each of the three rows after
    // this one takes away one of these conditions.
    QTest::newRow("dial selected: selected, idle")
        << int(ID_DIAL_SELECTED) << true << idle << true << true;
    QTest::newRow("dial selected: nothing selected")
        << int(ID_DIAL_SELECTED) << false << idle << true << false;
    QTest::newRow("dial selected: record")
        << int(ID_DIAL_SELECTED) << true << record << true << false;
    QTest::newRow("dial selected: dialing")
        << int(ID_DIAL_SELECTED) << true << dialing << true << false;
    // Provider dial needs no selection. An incomplete record leaves it open, unlike the command
    // above, and only a complete connection or running dialling closes it.
    QTest::newRow("provider dial: idle") << int(ID_PROVIDER_DIAL) << false << idle << true << true;
    QTest::newRow("provider dial: incomplete record")
        << int(ID_PROVIDER_DIAL) << false << record << true << true;
    QTest::newRow("provider dial: connected")
        << int(ID_PROVIDER_DIAL) << true << complete << true << false;
    QTest::newRow("provider dial: dialing")
        << int(ID_PROVIDER_DIAL) << true << dialing << true << false;
    // Delete follows the same conditions as dialling the selected entry.
    QTest::newRow("delete: selected, idle") << int(ID_DELETE_ENTRY) << true << idle << true << true;
    QTest::newRow("delete: record") << int(ID_DELETE_ENTRY) << true << record << true << false;
    QTest::newRow("delete: dialing") << int(ID_DELETE_ENTRY) << true << dialing << true << false;
    QTest::newRow("delete: nothing selected")
        << int(ID_DELETE_ENTRY) << false << idle << true << false;
    // Provider info, modify and credentials depend on the selection alone, so their enabled rows
    // use a busy state on purpose.
    QTest::newRow("provider info: selected, connected")
        << int(ID_PROVIDER_INFO) << true << complete << true << true;
    QTest::newRow("provider info: nothing selected")
        << int(ID_PROVIDER_INFO) << false << idle << true << false;
    QTest::newRow("modify: selected, dialing")
        << int(ID_MODIFY_ENTRY) << true << dialing << true << true;
    QTest::newRow("modify: nothing selected")
        << int(ID_MODIFY_ENTRY) << false << idle << true << false;
    QTest::newRow("credentials: selected")
        << int(ID_EDIT_CREDENTIALS) << true << record << true << true;
    QTest::newRow("credentials: nothing selected")
        << int(ID_EDIT_CREDENTIALS) << false << idle << true << false;
    // These commands need neither a selection nor an idle line, so they are tried with nothing
    // selected while busy.
    QTest::newRow("refresh: dialing")
        << int(ID_REFRESH_ENTRIES) << false << dialing << true << true;
    QTest::newRow("folder: connected") << int(ID_DUN_FOLDER) << false << complete << true << true;
    QTest::newRow("scripter: dialing") << int(ID_RUN_SCRIPTER) << false << dialing << true << true;
    QTest::newRow("skip: nothing selected, dialing")
        << int(ID_TEMP_SKIP) << false << dialing << true << true;
    // Ids that the pane does not answer. OnUpdateCommand has to return false even with an entry
    // selected, which leaves them to someone else.
    QTest::newRow("change font: nobody's") << int(ID_CHANGE_FONT) << true << idle << false << false;
    QTest::newRow("disconnect: the main window's")
        << int(ID_DISCONNECT) << true << dialing << false << false;
}

void TreeViewTest::commandEnabling() {
    QFETCH(int, id);
    QFETCH(bool, selected);
    QFETCH(int, busy);
    QFETCH(bool, handled);
    QFETCH(bool, enabled);
    DialFixture fixture({"A"});
    auto view = fixture.makeTree();
    if (selected) {
        // Child 1 is the Billing group, not the entry itself, so every row with a selection also
        // checks that a child counts for its entry.
        fixture.selectItem(view->FindEntryItem("A")->child(1));
    }
    Apply(fixture, Busy(busy));
    // Starts as not enabled and not checked, so an expected true can only have been set by the
    // view.
    CCmdUI ui{id, false, false};
    QCOMPARE(view->OnUpdateCommand(ui), handled);
    if (handled) {
        QCOMPARE(ui.enabled, enabled);
    }
}

void TreeViewTest::refreshCommandPicksUpNewEntries() {
    DialFixture fixture({"B"});
    auto view = fixture.makeTree();
    // The new name comes last from the phonebook but must be inserted above B, which shows that a
    // refresh keeps the order sorted.
    fixture.ras.m_names = {"B", "A"};
    QVERIFY(view->OnCommand(ID_REFRESH_ENTRIES));
    QCOMPARE(TopTexts(*view), QStringList({"A", "B"}));
    // The actions of the later dial and entry commands are not the pane's yet.
    QVERIFY(!view->OnCommand(ID_CHANGE_FONT));
}

void TreeViewTest::contextMenu_data() {
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<bool>("onItem");
    QTest::addColumn<bool>("shown");
    QTest::newRow("right button on an item") << false << true << true;
    QTest::newRow("right button below the items") << false << false << false;
    QTest::newRow("menu key on the current item") << true << true << true;
}

void TreeViewTest::contextMenu() {
    QFETCH(bool, keyboard);
    QFETCH(bool, onItem);
    QFETCH(bool, shown);
    DialFixture fixture({"A", "B"});
    auto view = fixture.makeTree();
    view->resize(240, 400);
    view->show();
    // Item rectangles and the viewport height are used as click positions below, so the window has
    // to be laid out and on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTreeWidget* tree = view->Tree();
    QTreeWidgetItem* b = view->FindEntryItem("B");
    const QList<QTreeWidgetItem*> selectedBefore = tree->selectedItems();

    if (keyboard) {
        // The current item without a selection: the key selects what it opens the menu on.
        tree->setCurrentItem(b, 0, QItemSelectionModel::NoUpdate);
        tree->clearSelection();
        // A keyboard event goes to the tree itself, while the mouse event below goes to the
        // viewport, whose coordinates visualItemRect uses. The position near the top corner is not
        // on B, so B can be selected only because it is the current item.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                tree->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(tree, &event);
    } else {
        // Five pixels above the lower edge of the viewport is empty space, as two collapsed
        // entries do not reach that far down in a 400 pixel high pane.
        const QPoint local =
            onItem ? tree->visualItemRect(b).center() : QPoint(10, tree->viewport()->height() - 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, local,
                                tree->viewport()->mapToGlobal(local));
        QApplication::sendEvent(tree->viewport(), &event);
    }

    QMenu* menu = view->ContextMenu();
    QCOMPARE(menu->isVisible(), shown);
    // A click that opens no menu is answered with exactly one beep.
    QCOMPARE(fixture.platform.sound().beeps(), shown ? 0 : 1);
    if (!shown) {
        // A click beside the items changes no choice.
        QCOMPARE(tree->selectedItems(), selectedBefore);
        return;
    }
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({b}));
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts.append(action->text());
        // Only what the pane carries out is offered; "Change font" never is.
        QCOMPARE(action->isEnabled(), view->HandlesCommand(action->data().toInt()));
        if (action->text() == "Change &font...")
            QVERIFY(!action->isEnabled());
    }
    QCOMPARE(texts, QStringList({"Dial &selected entry", "&Provider dial (cycle through #'s)",
                                 "&Temporarily skip selected entry",
                                 "&Provider info and &billing...", "Dial &Up Networking Folder...",
                                 "&Refresh RAS entries", "&Edit RAS entry user ID and password...",
                                 "&Modify RAS entry Properties...", "De&lete RAS entry",
                                 "Change &font..."}));
    // Its items are the pane's commands.
    menu->actions().at(2)->trigger();
    // The action at index 2 is the temporary skip, and B is the entry the menu was opened on.
    QCOMPARE(view->GetItemRecord(b)->m_skip, 1);
    menu->hide();
}

void TreeViewTest::contextMenuGreysDialCommandsWhenBusy_data() {
    QTest::addColumn<int>("busy");
    QTest::addColumn<bool>("dialEnabled");
    QTest::newRow("idle") << int(Busy::Idle) << true;
    // The menu is stricter than OnUpdateCommand here: it greys provider dial for an incomplete
    // record too, which commandEnabling expects to stay enabled.
    QTest::newRow("record not yet complete") << int(Busy::Record) << false;
    QTest::newRow("connected") << int(Busy::Complete) << false;
    QTest::newRow("dialing") << int(Busy::Dialing) << false;
}

void TreeViewTest::contextMenuGreysDialCommandsWhenBusy() {
    QFETCH(int, busy);
    QFETCH(bool, dialEnabled);
    DialFixture fixture({"A"});
    auto view = fixture.makeTree();
    view->resize(240, 400);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    Apply(fixture, Busy(busy));
    QTreeWidget* tree = view->Tree();
    const QPoint local = tree->visualItemRect(view->FindEntryItem("A")).center();
    // Calls the menu function directly with a screen position. Nothing was selected before, so the
    // entry commands can be enabled only through the item found at that point.
    QVERIFY(view->ShowContextMenu(tree->viewport()->mapToGlobal(local)));

    for (QAction* action : view->ContextMenu()->actions()) {
        const int id = action->data().toInt();
        const bool dialCommand =
            id == ID_DIAL_SELECTED || id == ID_PROVIDER_DIAL || id == ID_DELETE_ENTRY;
        // Being busy may grey only the three ids above. For the rest the expected state is the
        // same in all four rows, so a state that closes too much fails as well.
        const bool expected = view->HandlesCommand(id) && (!dialCommand || dialEnabled);
        QVERIFY2(action->isEnabled() == expected, qPrintable(action->text()));
    }
    view->ContextMenu()->hide();
}

void TreeViewTest::dropHighlightFollowsSelection() {
    DialFixture fixture({"A", "B", "C"});
    auto view = fixture.makeTree();
    QTreeWidgetItem* a = view->FindEntryItem("A");
    QTreeWidgetItem* b = view->FindEntryItem("B");
    QTreeWidgetItem* c = view->FindEntryItem("C");
    QVERIFY(view->DropHighlight() == nullptr);

    fixture.selectItem(b);
    QCOMPARE(view->DropHighlight(), b);
    QVERIFY(b->font(0).bold());

    fixture.selectItem(a->child(2));
    QCOMPARE(view->DropHighlight(), a->child(2));
    QVERIFY(a->child(2)->font(0).bold());
    QVERIFY(!b->font(0).bold());
    // A default brush means that the item has no background of its own any more. Leaving the
    // highlight must undo the colour as well as the bold font.
    QCOMPARE(b->background(0), QBrush());

    // The dial engine moves it to the entry it dials, away from the selection.
    view->SetDropHighlight(c);
    QVERIFY(c->font(0).bold());
    QVERIFY(c->background(0) != QBrush());
    QVERIFY(!a->child(2)->font(0).bold());
    // The highlight and the selection are separate: moving the first to C leaves the second on the
    // child of A.
    QCOMPARE(view->Tree()->selectedItems(), QList<QTreeWidgetItem*>({a->child(2)}));
    view->SetDropHighlight(nullptr);
    QVERIFY(!c->font(0).bold());
}

void TreeViewTest::selectorAcrossTopAndTreeBelow() {
    DialFixture fixture({"A"});
    QComboBox* selector = fixture.frame.m_selector;
    auto view = fixture.makeTree();
    view->resize(240, 400);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The selector is made by the frame, but after makeTree its parent is the view, which from
    // then on lays it out.
    QCOMPARE(selector->parentWidget(), view.get());
    QCOMPARE(selector->property("controlId").toInt(), 202);
    QCOMPARE(view->Tree()->property("controlId").toInt(), 100);
    const int comboHeight = selector->height();
    QVERIFY(comboHeight > 0);
    // Both controls are one pixel larger than the pane needs: width 240 gives 241. With a selector
    // 24 pixels high, the tree would start at 24 and be 377 high, ending one pixel below the pane.
    QCOMPARE(selector->geometry(), QRect(0, 0, 241, comboHeight));
    QCOMPARE(view->Tree()->geometry(), QRect(0, comboHeight, 241, 400 - comboHeight + 1));

    // Only the tree takes up a change of height; the selector keeps the height measured before.
    view->resize(300, 200);
    QCOMPARE(selector->width(), 301);
    QCOMPARE(view->Tree()->geometry(), QRect(0, comboHeight, 301, 200 - comboHeight + 1));

    view->activateWindow();
    // Qt gives keyboard focus only in the active window, so this wait must come before setFocus.
    // The view then passes the focus on to its tree.
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    view->setFocus();
    QTRY_VERIFY(view->Tree()->hasFocus());
}

// A focus frame alone gives the entry commands nothing to act on.
void TreeViewTest::focusSelectsAnItemWhenNoneIs() {
    DialFixture fixture({"A", "B"});
    auto view = fixture.makeTree();
    QTreeWidget* tree = view->Tree();
    QTreeWidgetItem* b = view->FindEntryItem("B");
    // NoUpdate makes B current without selecting it. B is the second entry, so selecting simply
    // the first item on focus would fail the check below.
    tree->setCurrentItem(b, 0, QItemSelectionModel::NoUpdate);
    tree->clearSelection();
    view->show();
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    view->setFocus();
    QTRY_VERIFY(tree->hasFocus());
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({b}));
    CCmdUI dial{ID_DIAL_SELECTED};
    QVERIFY(view->OnUpdateCommand(dial));
    QVERIFY(dial.enabled);

    // A choice the user made stays when the focus comes back.
    QTreeWidgetItem* a = view->FindEntryItem("A");
    // Without a selection flag this call selects A as well as making it current, just as a click
    // would.
    tree->setCurrentItem(a);
    view->clearFocus();
    // The loss of focus must be seen first, or the next wait could succeed at once on the old
    // focus and test nothing.
    QTRY_VERIFY(!tree->hasFocus());
    view->setFocus();
    QTRY_VERIFY(tree->hasFocus());
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({a}));
}
