/*
 * Checks what the billing history dialog shows for a provider's records: column layout, row texts,
 * order, provider lookup and buttons. Providers live in a combo box made anew for each test run; a
 * test fills a provider's history first, then builds the dialog on the box and a provider name,
 * and reads the finished list. The records come either from a hand-made event or from a call
 * priced by the billing code itself. Expected texts depend on the locale and time zone that main
 * sets before anything else runs.
 */
#include "BillingFixture.h"

#include "billing/CBillHistoryDlg.h"
#include "billing/ProviderStore.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The name AddHistoryProvider files its provider under; a dialog opened with another name, letter
// case aside, is expected to show no rows.
const QString Provider = QStringLiteral("Home ISP");

// Saturday, 1998-03-14, in Berlin.
int32_t Saturday(int hour, int minute, int second) {
    // Converted in the time zone in force, so it relies on main having set Berlin. Mid-March is
    // still winter time there, so no hour is skipped or repeated.
    return LocalTime(1998, 3, 14, hour, minute, second);
}

// Fills the same values for every kind, so differences between rows come from the kind alone. The
// 90 seconds read as "0 00:01:30", and the call cost of 1.50 differs from the segment's 0.15 so
// that a mix-up of the two would show.
CBillHistoryObj Event(uint8_t kind, int32_t when) {
    CBillHistoryObj record;
    record.m_kind = kind;
    record.m_when = when;
    record.m_entryName.Set(QStringLiteral("Dial-in 2"));
    record.m_segmentTime = 90;
    record.m_oldRate = 0.1f;
    record.m_segmentCost = 0.15f;
    record.m_newRate = 0.05f;
    record.m_callCost = 1.5f;
    return record;
}

// Reads a row in column order, giving an empty string for a cell without text, so one list
// comparison covers the whole row.
QStringList RowTexts(const QTreeWidgetItem* row) {
    QStringList texts;
    for (int column = 0; column < CBillHistoryDlg::COLUMN_COUNT; ++column)
        texts << row->text(column);
    return texts;
}

// The width the list's own drawing asks for to show the cell whole, margins included.
int CellHint(const QTreeWidget* list, int row, int column) {
    QStyleOptionViewItem option;
    // initFrom takes over the widget's general state but not the view item's own font, so the font
    // is set separately; otherwise the text could be measured in another font than the list uses.
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    return list->itemDelegate()->sizeHint(option, list->model()->index(row, column)).width();
}

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. init and cleanup run around every row, so no row sees the providers of another.
class TestBillHistoryDlg : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void columns_data();
    void columns();
    void rowOfEachKind_data();
    void rowOfEachKind();
    void newestEventFirst();
    void callPricedByTheProgramReadsBackwards();
    void providerLookup_data();
    void providerLookup();
    void buttons_data();
    void buttons();

private:
    CProviderObj& AddHistoryProvider();

    std::unique_ptr<QComboBox> m_providers;
};

void TestBillHistoryDlg::init() {
    m_providers = std::make_unique<QComboBox>();
}

void TestBillHistoryDlg::cleanup() {
    // The providers are reached through the box, so they are released while it still exists.
    // Dialogs are locals of the tests and are gone by now.
    ReleaseProviders(m_providers.get());
    m_providers.reset();
}

CProviderObj& TestBillHistoryDlg::AddHistoryProvider() {
    // The pointer is handed over here, so the provider is fetched back by its index. Tests fill
    // its history through the returned reference before they build the dialog.
    const int index = AddProvider(m_providers.get(), Provider, std::make_unique<CProviderObj>());
    return *ProviderAt(m_providers.get(), index);
}

// Each template is a sample text whose drawn width the column has to hold; it is never expected as
// a cell's content.
void TestBillHistoryDlg::columns_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("widthTemplate");
    QTest::addColumn<bool>("rightAligned");

    QTest::newRow("event") << 0 << "Event occurred"
                           << "99/99/99 99:99:99 MO" << false;
    QTest::newRow("elapsed") << 1 << "Elapsed"
                             << "9 99:99:99 " << false;
    QTest::newRow("rate") << 2 << "$/min"
                          << "X999.999" << true;
    QTest::newRow("charge") << 3 << "Charge"
                            << "X99999.99" << true;
    QTest::newRow("entry") << 4 << "RAS Entry"
                           << "XXXXXXXXXXXX" << false;
    QTest::newRow("description") << 5 << "Description"
                                 << "XXXXXXXXXXXXXXXXXXXX" << false;
}

void TestBillHistoryDlg::columns() {
    QFETCH(int, column);
    QFETCH(QString, header);
    QFETCH(QString, widthTemplate);
    QFETCH(bool, rightAligned);

    // One record is enough: it provides row 0, whose alignment is compared with the header's at
    // the end.
    AddHistoryProvider().m_history.push_back(Event(BILL_DISCONNECT, Saturday(12, 0, 0)));
    CBillHistoryDlg dialog(m_providers.get(), Provider);
    QTreeWidget* list = dialog.HistoryList();
    QCOMPARE(list->columnCount(), int(CBillHistoryDlg::COLUMN_COUNT));
    QCOMPARE(list->headerItem()->text(column), header);
    // The template shows whole, with the cell's margins, and hardly more.
    auto* sample = new QTreeWidgetItem(list);
    // The template is put into a real row so that the list's own delegate measures it, which adds
    // the same margins as for any other cell.
    sample->setText(column, widthTemplate);
    const int needed = CellHint(list, list->indexOfTopLevelItem(sample), column);
    // Deleting an item also takes it out of its tree, which leaves only the record's row for the
    // checks below.
    delete sample;
    const int width = list->header()->sectionSize(column);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    // The upper bound allows one average character of slack, so a column that is far too wide
    // fails as well.
    QVERIFY(width <= needed + list->fontMetrics().averageCharWidth());
    const Qt::Alignment expected = rightAligned ? Qt::AlignRight : Qt::AlignLeft;
    // The stored alignment may carry vertical flags too; the mask leaves the horizontal part for
    // the comparison.
    QCOMPARE(Qt::Alignment(list->headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask,
             expected);
    QCOMPARE(Qt::Alignment(list->topLevelItem(0)->textAlignment(column)) & Qt::AlignHorizontal_Mask,
             expected);
}

void TestBillHistoryDlg::rowOfEachKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("texts");

    const QString when = QStringLiteral("98/03/14 17:58:30 Sat");
    const QString entry = QStringLiteral("Dial-in 2");
    // A connect row leaves elapsed, rate and charge empty although the record holds values for
    // them, and it is the one kind here that shows the stored description.
    QTest::newRow("connect") << int(BILL_CONNECT)
                             << QStringList{when, "", "", "", entry, "Connect @ 28800 bps"};
    QTest::newRow("rate change") << int(BILL_RATE_CHANGE)
                                 << QStringList{when,    "0 00:01:30", "$0.10",
                                                "$0.15", entry,        "Rate changed to $0.05/min"};
    QTest::newRow("normal disconnect")
        << int(BILL_DISCONNECT)
        << QStringList{when, "0 00:01:30", "$0.10", "$0.15", entry, "Normal disconnect, $1.50"};
    QTest::newRow("dropped") << int(BILL_DROPPED)
                             << QStringList{when,    "0 00:01:30", "$0.10",
                                            "$0.15", entry,        "Dropped! $1.50"};
    QTest::newRow("exit while connected")
        << int(BILL_EXIT_WHILE_CONNECTED)
        << QStringList{when,    "0 00:01:30", "$0.10",
                       "$0.15", entry,        "Exit Dialvane 95, still connected"};
    // A kind the dialog has no wording for still gets its time, span and money; only the
    // description stays empty.
    QTest::newRow("unknown kind") << 4
                                  << QStringList{when, "0 00:01:30", "$0.10", "$0.15", entry, ""};
}

void TestBillHistoryDlg::rowOfEachKind() {
    QFETCH(int, kind);
    QFETCH(QStringList, texts);

    auto record = Event(static_cast<uint8_t>(kind), Saturday(17, 58, 30));
    // Set for every kind, so the other rows also show that their description is made from the kind
    // and the amounts, not taken from this text.
    record.m_description.Set(QStringLiteral("Connect @ 28800 bps"));
    AddHistoryProvider().m_history.push_back(record);
    CBillHistoryDlg dialog(m_providers.get(), Provider);
    QCOMPARE(dialog.HistoryList()->topLevelItemCount(), 1);
    QCOMPARE(RowTexts(dialog.HistoryList()->topLevelItem(0)), texts);
    // The time and the span the templates stand for are not cut, nor the descriptions.
    dialog.show();
    // The widths are read once the window is on screen, after its layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const int column : {0, 1, 5}) {
        const int width = dialog.HistoryList()->header()->sectionSize(column);
        const int needed = CellHint(dialog.HistoryList(), 0, column);
        QVERIFY2(
            width >= needed,
            qPrintable(QStringLiteral("column %1: %2 < %3").arg(column).arg(width).arg(needed)));
    }
}

void TestBillHistoryDlg::newestEventFirst() {
    CProviderObj& provider = AddHistoryProvider();
    // The times are out of order on purpose, include two that are one second apart and cross
    // midnight, so sorting by hour or by order of entry would fail.
    for (const int32_t when : {Saturday(9, 0, 0), Saturday(23, 0, 0), Saturday(8, 59, 59),
                               LocalTime(1998, 3, 15, 0, 0, 1)})
        provider.m_history.push_back(Event(BILL_CONNECT, when));

    CBillHistoryDlg dialog(m_providers.get(), Provider);
    QStringList order;
    for (int row = 0; row < dialog.HistoryList()->topLevelItemCount(); ++row)
        order << dialog.HistoryList()->topLevelItem(row)->text(0);
    QCOMPARE(order, (QStringList{"98/03/15 00:00:01 Sun", "98/03/14 23:00:00 Sat",
                                 "98/03/14 09:00:00 Sat", "98/03/14 08:59:59 Sat"}));
    // The records are only read.
    QCOMPARE(provider.m_history.front().m_when, Saturday(9, 0, 0));
}

void TestBillHistoryDlg::callPricedByTheProgramReadsBackwards() {
    auto provider = ProviderWithRates(QStringLiteral("08:00-17:59 0.10; 18:00-23:59 0.05"));
    // From 17:58:30 to 18:01:00 the call has 90 seconds at 0.10, which is 0.15, and 60 seconds at
    // 0.05, which is 0.05, so the total is 0.20. The 120 letters of the entry name come back as
    // 100.
    CallDriver call(*provider, Saturday(17, 58, 30), QString(120, QLatin1Char('n')));
    call.RunUntil(Saturday(18, 1, 0), 1);
    call.End(BILLING_DISCONNECT);
    // The call is ended before its provider moves into the box, so the dialog finds all three
    // records.
    AddProvider(m_providers.get(), Provider, std::move(provider));

    CBillHistoryDlg dialog(m_providers.get(), Provider);
    QTreeWidget* list = dialog.HistoryList();
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(RowTexts(list->topLevelItem(0)),
             (QStringList{"98/03/14 18:01:00 Sat", "0 00:01:00", "$0.05", "$0.05",
                          QString(100, QLatin1Char('n')), "Normal disconnect, $0.20"}));
    QCOMPARE(RowTexts(list->topLevelItem(1)),
             (QStringList{"98/03/14 18:00:00 Sat", "0 00:01:30", "$0.10", "$0.15",
                          QString(100, QLatin1Char('n')), "Rate changed to $0.05/min"}));
    QCOMPARE(RowTexts(list->topLevelItem(2)),
             (QStringList{"98/03/14 17:58:30 Sat", "", "", "", QString(100, QLatin1Char('n')),
                          "Connect @ 28800 bps"}));
}

void TestBillHistoryDlg::providerLookup_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");

    QTest::newRow("exact name") << Provider << 2;
    QTest::newRow("letter case ignored") << "HOME isp" << 2;
    // A name without a provider in the box is no error: the dialog opens with an empty list.
    QTest::newRow("not committed yet") << "New provider" << 0;
    QTest::newRow("empty name") << "" << 0;
    QTest::newRow("markup in the name") << "<i>x</i>" << 0;
}

void TestBillHistoryDlg::providerLookup() {
    QFETCH(QString, name);
    QFETCH(int, rows);

    CProviderObj& provider = AddHistoryProvider();
    provider.m_history.push_back(Event(BILL_CONNECT, Saturday(9, 0, 0)));
    provider.m_history.push_back(Event(BILL_DROPPED, Saturday(9, 30, 0)));
    CBillHistoryDlg dialog(m_providers.get(), name);
    // The label repeats the name passed in, whether or not a provider was found for it.
    QCOMPARE(dialog.ProviderLabel()->text(), name);
    // Shown as typed, never as markup.
    QCOMPARE(dialog.ProviderLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.HistoryList()->topLevelItemCount(), rows);
}

void TestBillHistoryDlg::buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << "OK" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "Cancel" << int(QDialog::Rejected);
}

void TestBillHistoryDlg::buttons() {
    QFETCH(QString, button);
    QFETCH(int, result);

    CBillHistoryDlg dialog(m_providers.get(), Provider);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Billing History"));
    QVERIFY(dialog.ExportButton()->isEnabled());
    QCOMPARE(dialog.ExportButton()->text(), QStringLiteral("&Export"));
    dialog.show();
    QPushButton* target = nullptr;
    // OK and Cancel are looked up by their visible text, so a changed caption makes the check
    // below fail before a null button is clicked.
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text() == button)
            target = candidate;
    }
    QVERIFY(target != nullptr);
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
}

// Written out instead of using a QtTest main macro, because the locale and the time zone have to
// be in the environment before QApplication is constructed.
int main(int argc, char** argv) {
    // Money, weekdays and event times in one fixed form, whatever the machine's settings.
    qputenv("LC_ALL", "en_US.UTF-8");
    UseTimeZone("Europe/Berlin");
    QApplication app(argc, argv);
    TestBillHistoryDlg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bill_history_dlg.moc"
