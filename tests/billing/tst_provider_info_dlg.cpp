// The provider and daily billing rate dialogs on their own, against a provider selector of
// the test's and message boxes answered in advance.

#include "BillingFixture.h"

#include "billing/CDailyRateDlg.h"
#include "billing/CProviderInfoDlg.h"
#include "billing/ProviderFile.h"
#include "billing/ProviderStore.h"
#include "common/Format.h"
#include "support/Controls.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

namespace {

// The refusal tests compare these texts whole against what the message boxes recorded, so a change
// of wording in the rate dialog must be repeated here.
const QString kIllegalSpan = QStringLiteral("Illegal time span!");
const QString kNoDay = QStringLiteral("Must select at least one active day!");

// Looks for an edit field first and then a label, so one helper reads both kinds of control. An id
// that matches neither yields a marker text, and the failing comparison then prints the number
// instead of crashing on a null pointer.
QString Text(QWidget* dialog, int id) {
    if (auto* edit = ControlById<QLineEdit>(dialog, id))
        return edit->text();
    if (auto* label = ControlById<QLabel>(dialog, id))
        return label->text();
    return QStringLiteral("<no control %1>").arg(id);
}

// Sets the text without key presses and without leaving the field, so anything the dialog does on
// leaving it has not happened yet; call LeaveField for that. The control must exist, as the
// pointer is not checked. QLineEdit cuts the text to the field's maxLength.
void SetText(QWidget* dialog, int id, const QString& text) {
    ControlById<QLineEdit>(dialog, id)->setText(text);
}

// click() runs the connected slots before it returns, so a modal dialog opened by the button holds
// this call until it closes. A disabled button ignores the click.
void Click(QWidget* dialog, int id) {
    ControlById<QPushButton>(dialog, id)->click();
}

// The field is left as the Tab key leaves it.
void LeaveField(QWidget* field) {
    // The event is sent straight to the field and handled before sendEvent returns. No real focus
    // moves, so this works on a dialog that was never shown.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// Runs the action on the rate dialog that the next step opens modally.
void OnRateDialog(std::function<void(CDailyRateDlg&)> action) {
    // Must be called before the click that opens the dialog, because that click does not return
    // while the dialog is up. The timer belongs to qApp, since it has to outlive this function and
    // fire inside the modal event loop.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        // The cast gives null while no modal widget is up or while it is of another type; the
        // timer then simply tries again at its next tick.
        if (auto* dialog = qobject_cast<CDailyRateDlg*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that an event loop started within the action
            // cannot trigger it a second time.
            timer->stop();
            // Deletion is deferred because this lambda is running from the timer's own signal and
            // uses the captured action on the next line.
            timer->deleteLater();
            action(*dialog);
        }
    });
    timer->start(10);
}

// Gives one string per top-level row in the order shown, with the cells joined by a bar, for
// example "00:00|07:59|0.020|M,W,SA". A single comparison thus checks order, count and contents.
QStringList RowTexts(QTreeWidget* list) {
    QStringList rows;
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column)
            cells << list->topLevelItem(index)->text(column);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList SelectorTexts(QComboBox& selector) {
    QStringList texts;
    for (int index = 0; index < selector.count(); ++index)
        texts << selector.itemText(index);
    return texts;
}

// Statistics source with fixed answers, handed to each dialog under test by Open. "Home ISP" has
// figures and other names get zeros, so a switch of provider is visible in the labels.
class FakeEntries : public IProviderEntries {
public:
    // The comparison is case-sensitive. A dialog opened with "home isp" therefore shows 3 entries
    // only if it asks with the selector's spelling of the name.
    uint16_t CountProviderEntries(const QString& providerName) const override {
        return providerName == QStringLiteral("Home ISP") ? 3 : 0;
    }
    void SumProviderStatistics(const QString& providerName, QString& drops, QString& attempts,
                               QString& connects) const override {
        const bool home = providerName == QStringLiteral("Home ISP");
        drops = home ? QStringLiteral("0002") : QStringLiteral("0000");
        attempts = home ? QStringLiteral("0017") : QStringLiteral("0000");
        connects = home ? QStringLiteral("0009") : QStringLiteral("0000");
    }
};

} // namespace

// Qt Test runs init before and cleanup after each test function, and again for each data row, so
// no provider, message or beep count carries over. A typical test fills the main selector with
// AddSelectorProvider, calls Open, drives the controls by id and then checks both the dialog's
// texts and the provider objects.
class TestProviderInfoDlg : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs a slot ending in _data with the test of the same name without the ending and
    // runs that test once per row. Renaming one of the two breaks the pairing.
    void timeNormalisedOnLeavingTheField_data();
    void timeNormalisedOnLeavingTheField();
    void refusals_data();
    void refusals();
    void okWritesTheRateAndCancelLeavesIt();

    void openingShowsTheEntrysProvider();
    void unknownProviderShowsPrimaryProviderAndStoresNothing();
    void ratesListedByStartWithTheirDays();
    void addCancelledLeavesTheList();
    void addAndChangeRate();
    void changeOrDeleteWithoutSelectionBeeps();
    void deleteRemovesTheRecord();
    void setFreeTime_data();
    void setFreeTime();
    void setExceededTime();
    void newBillingCycle_data();
    void newBillingCycle();
    void onlyTheSelectedNewProviderSurvives_data();
    void onlyTheSelectedNewProviderSurvives();
    void newNameThatExistsSelectsIt();
    void unstorableNameIsRefusedAndKept_data();
    void unstorableNameIsRefusedAndKept();
    void namesWithinTheLimitAreTaken_data();
    void namesWithinTheLimitAreTaken();
    void escapeDropsTheNameBeingTyped();
    void okStoresTheFieldsAndCancelDoesNot();
    void mnemonicsActAtOnce();

private:
    CProviderObj& AddSelectorProvider(const QString& name, const QString& rates = {});
    std::unique_ptr<CProviderInfoDlg> Open(const QString& entryProvider = "Home ISP");
    void CreateProvider(CProviderInfoDlg& dialog, const QString& name);

    // Supplies the queued answers for message boxes and records their texts and the beeps, which
    // the tests read back.
    std::unique_ptr<TestPlatform> m_platform;
    // The main selector outside the dialog. It holds the provider objects that the tests keep
    // references to, so those references are good only until cleanup.
    std::unique_ptr<QComboBox> m_selector;
    FakeEntries m_entries;
};

void TestProviderInfoDlg::init() {
    m_platform = std::make_unique<TestPlatform>();
    m_selector = std::make_unique<QComboBox>();
}

void TestProviderInfoDlg::cleanup() {
    // The providers are released through the selector, so this has to come before the selector is
    // reset. The tests' dialogs are local objects and are already gone by now.
    ReleaseProviders(m_selector.get());
    m_selector.reset();
    m_platform.reset();
}

// Returns a reference to the object the selector now holds, so a test can set its fields before
// Open and read them after the dialog has acted. Without a rates text the provider keeps the state
// its constructor gives it.
CProviderObj& TestProviderInfoDlg::AddSelectorProvider(const QString& name, const QString& rates) {
    std::unique_ptr<CProviderObj> provider =
        rates.isEmpty() ? std::make_unique<CProviderObj>() : ProviderWithRates(rates);
    const int index = AddProvider(m_selector.get(), name, std::move(provider));
    // Looked up by the index AddProvider reports rather than assumed to be last.
    return *ProviderAt(m_selector.get(), index);
}

// The dialog is given the fixture's statistics source and selector, so it must be destroyed before
// cleanup runs. The entry's provider name decides which provider is shown first.
std::unique_ptr<CProviderInfoDlg> TestProviderInfoDlg::Open(const QString& entryProvider) {
    return std::make_unique<CProviderInfoDlg>(m_entries, m_selector.get(), entryProvider);
}

// Walks through a whole name entry: New enables the field and locks the provider list, and leaving
// the field finishes the name and reverses both. It suits names that are accepted, and the empty
// name, but not refused ones, which stay in the field. A failing QVERIFY here returns from this
// helper only; the calling test goes on.
void TestProviderInfoDlg::CreateProvider(CProviderInfoDlg& dialog, const QString& name) {
    Click(&dialog, CProviderInfoDlg::IDC_NEW);
    auto* edit = ControlById<QLineEdit>(&dialog, CProviderInfoDlg::IDC_NEW_NAME);
    QVERIFY(edit->isEnabled());
    QVERIFY(!ControlById<QComboBox>(&dialog, CProviderInfoDlg::IDC_PROVIDERS)->isEnabled());
    edit->setText(name);
    LeaveField(edit);
    QVERIFY(!edit->isEnabled());
    QVERIFY(edit->text().isEmpty());
    QVERIFY(ControlById<QComboBox>(&dialog, CProviderInfoDlg::IDC_PROVIDERS)->isEnabled());
}

void TestProviderInfoDlg::timeNormalisedOnLeavingTheField_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("hour only") << "7"
                               << "07:00";
    // Hour and minute are limited separately: 25 becomes 23 and 75 becomes 59.
    QTest::newRow("both too large") << "25:75"
                                    << "23:59";
    QTest::newRow("empty") << ""
                           << "00:00";
    QTest::newRow("one-digit minute") << "7:5"
                                      << "07:05";
    // A missing hour counts as 0, just as a missing minute does in the first row.
    QTest::newRow("minute only") << ":30"
                                 << "00:30";
    // The field holds five characters, so setText already cuts this to "12:30" before the field is
    // left.
    QTest::newRow("seconds dropped") << "12:30:45"
                                     << "12:30";
    QTest::newRow("minute 60") << "8:60"
                               << "08:59";
    // Held before it is narrowed: 65536 would wrap round to hour 0.
    QTest::newRow("beyond 16 bits") << "65536"
                                    << "23:00";
}

void TestProviderInfoDlg::timeNormalisedOnLeavingTheField() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    CDailyBreakdownObj rate;
    CDailyRateDlg dialog(rate);
    for (int id : {CDailyRateDlg::IDC_FROM, CDailyRateDlg::IDC_TO}) {
        auto* edit = ControlById<QLineEdit>(&dialog, id);
        // Five characters are enough for "HH:MM". They also let "65536" through uncut, so that row
        // really reaches the range check.
        QCOMPARE(edit->maxLength(), 5);
        edit->setText(typed);
        LeaveField(edit);
        QCOMPARE(edit->text(), shown);
    }
}

void TestProviderInfoDlg::refusals_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("anyDay");
    // An empty message marks a row in which OK is expected to succeed.
    QTest::addColumn<QString>("message");
    QTest::newRow("night span") << "18:00"
                                << "08:00" << true << kIllegalSpan;
    // In minutes of the day this is 481 against 480, the smallest span that has to be refused.
    QTest::newRow("start one minute late") << "8:01"
                                           << "8:00" << true << kIllegalSpan;
    // Normalised before the comparison: 24 is 23 and so not after 23:59.
    QTest::newRow("normalised start") << "24"
                                      << "23:59" << true << QString();
    QTest::newRow("no day") << "00:00"
                            << "23:59" << false << kNoDay;
    // Both rules are broken here, yet one message is expected, which fixes the order of the two
    // checks.
    QTest::newRow("span checked first") << "18:00"
                                        << "08:00" << false << kIllegalSpan;
    // Equal start and end are allowed and make a span of one minute, so the end minute counts as
    // part of the span.
    QTest::newRow("one minute") << "12:00"
                                << "12:00" << true << QString();
}

void TestProviderInfoDlg::refusals() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, anyDay);
    QFETCH(QString, message);
    CDailyBreakdownObj rate;
    CDailyRateDlg dialog(rate);
    // The fields are filled but never left, so accept() has to normalise them itself. Otherwise
    // the row with "24" would be compared in its raw form.
    SetText(&dialog, CDailyRateDlg::IDC_FROM, from);
    SetText(&dialog, CDailyRateDlg::IDC_TO, to);
    // The check box ids run on from IDC_MONDAY in weekday order, so adding 0 to 6 reaches Monday
    // to Sunday.
    for (int day = 0; day < 7; ++day)
        ControlById<QCheckBox>(&dialog, CDailyRateDlg::IDC_MONDAY + day)->setChecked(anyDay);
    dialog.accept();
    if (message.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(m_platform->dialogs().messages().isEmpty());
        return;
    }
    // A QDialog's result starts as Rejected, so this shows that accept() returned without closing
    // the dialog as accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Comparing the whole list also proves that there was just one message box.
    QCOMPARE(m_platform->dialogs().texts(), QStringList{message});
    QCOMPARE(m_platform->dialogs().messages().at(0).buttons, int(platform::MB_OK));
    // The record keeps its defaults.
    QCOMPARE(rate.StartMinute(), 0);
    // The default record covers the whole day, 0 to 1439 minutes. None of the refused texts may
    // have reached it.
    QCOMPARE(rate.EndMinute(), 23 * 60 + 59);
    QVERIFY(rate.IsActiveOn(0));
}

void TestProviderInfoDlg::okWritesTheRateAndCancelLeavesIt() {
    CDailyBreakdownObj rate;
    {
        CDailyRateDlg dialog(rate);
        QCOMPARE(Text(&dialog, CDailyRateDlg::IDC_RATE), QStringLiteral("0.000"));
        QCOMPARE(Text(&dialog, CDailyRateDlg::IDC_FROM), QStringLiteral("00:00"));
        QCOMPARE(Text(&dialog, CDailyRateDlg::IDC_TO), QStringLiteral("23:59"));
        QCOMPARE(ControlById<QLineEdit>(&dialog, CDailyRateDlg::IDC_RATE)->maxLength(), 6);
        // The texts are left in short forms on purpose: "7" has to be stored as 7:00 and "18:3" as
        // 18:03, without the fields being left.
        SetText(&dialog, CDailyRateDlg::IDC_RATE, "0.5");
        SetText(&dialog, CDailyRateDlg::IDC_FROM, "7");
        SetText(&dialog, CDailyRateDlg::IDC_TO, "18:3");
        // Unchecks Tuesday, Thursday, Friday and Sunday. All days start checked, so Monday,
        // Wednesday and Saturday remain, which is the array 1, 0, 1, 0, 0, 1, 0 expected below.
        for (int day : {1, 3, 4, 6})
            ControlById<QCheckBox>(&dialog, CDailyRateDlg::IDC_MONDAY + day)->setChecked(false);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QCOMPARE(rate.m_rate, 0.5f);
    QCOMPARE(rate.m_fromHour, uint16_t(7));
    QCOMPARE(rate.m_fromMinute, uint16_t(0));
    QCOMPARE(rate.m_toHour, uint16_t(18));
    QCOMPARE(rate.m_toMinute, uint16_t(3));
    QCOMPARE(rate.m_days, (std::array<uint8_t, 7>{1, 0, 1, 0, 0, 1, 0}));

    // A second dialog on the same record shows that the stored values come back in their
    // normalised form, "0.5" as "0.500" and "7" as "07:00".
    CDailyRateDlg again(rate);
    QCOMPARE(Text(&again, CDailyRateDlg::IDC_RATE), QStringLiteral("0.500"));
    QCOMPARE(Text(&again, CDailyRateDlg::IDC_FROM), QStringLiteral("07:00"));
    QVERIFY(!ControlById<QCheckBox>(&again, CDailyRateDlg::IDC_MONDAY + 1)->isChecked());
    SetText(&again, CDailyRateDlg::IDC_RATE, "9");
    SetText(&again, CDailyRateDlg::IDC_FROM, "1");
    // Both typed values differ from the stored ones, so a write on Cancel would show up in the
    // comparisons that follow.
    again.reject();
    QCOMPARE(rate.m_rate, 0.5f);
    QCOMPARE(rate.m_fromHour, uint16_t(7));
}

void TestProviderInfoDlg::openingShowsTheEntrysProvider() {
    CProviderObj& home = AddSelectorProvider("Home ISP");
    AddSelectorProvider("Work");
    home.m_graceHours = 1.5f;
    home.m_exceedHours = 40.0f;
    home.m_exceedRate = 0.125f;
    // 3661 seconds are one hour, one minute and one second, shown as "0 01:01:01" with the days in
    // front.
    home.m_freeLeft = 3661;
    // 86400 seconds more than the free time above, so that the day count in front becomes 1.
    home.m_cycleTime = 90061;
    home.m_cycleCost = 12.5f;
    // The entry names its provider in other letter case.
    const auto dialog = Open("home isp");
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Provider info"));
    auto* providers = ControlById<QComboBox>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS);
    QCOMPARE(SelectorTexts(*providers), (QStringList{"Home ISP", "Work"}));
    QCOMPARE(providers->currentText(), QStringLiteral("Home ISP"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_ENTRY_COUNT), QStringLiteral("3"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_DROPS), QStringLiteral("0002"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_ATTEMPTS), QStringLiteral("0017"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_CONNECTS), QStringLiteral("0009"));
    // Hours are padded with blanks to seven characters, the width of "9999.00" and the limit of
    // the field. The exceed rate has no padding.
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_GRACE), QStringLiteral("   1.50"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_EXCEED_HOURS), QStringLiteral("  40.00"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_EXCEED_RATE), QStringLiteral("0.125"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_FREE_LEFT), QStringLiteral("0 01:01:01"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_TOTAL_TIME), QStringLiteral("1 01:01:01"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_TOTAL_BILL), CurrencyText(12.5f));
    for (const auto& [id, length] : {std::pair{CProviderInfoDlg::IDC_GRACE, 7},
                                     std::pair{CProviderInfoDlg::IDC_EXCEED_HOURS, 7},
                                     std::pair{CProviderInfoDlg::IDC_EXCEED_RATE, 6}})
        QCOMPARE(ControlById<QLineEdit>(dialog.get(), id)->maxLength(), length);
    QVERIFY(!ControlById<QLineEdit>(dialog.get(), CProviderInfoDlg::IDC_NEW_NAME)->isEnabled());

    // Choosing another provider shows it.
    providers->setCurrentIndex(1);
    // The second provider was left as constructed, so its values differ from the first in every
    // field checked here: no entries, no free hours and an exceed limit of 9999 hours.
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_ENTRY_COUNT), QStringLiteral("0"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_GRACE), QStringLiteral("   0.00"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_EXCEED_HOURS), QStringLiteral("9999.00"));
}

void TestProviderInfoDlg::unknownProviderShowsPrimaryProviderAndStoresNothing() {
    CProviderObj& home = AddSelectorProvider("Home ISP");
    const auto dialog = Open("Gone");
    auto* providers = ControlById<QComboBox>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS);
    // An unknown name selects nothing rather than falling back to the first provider, so "Primary
    // provider" can appear only as the placeholder.
    QCOMPARE(providers->currentIndex(), -1);
    QCOMPARE(providers->placeholderText(), QStringLiteral("Primary provider"));
    QVERIFY(Text(dialog.get(), CProviderInfoDlg::IDC_GRACE).isEmpty());
    // Typed while no provider is selected. OK must not write it to the one provider that exists,
    // which is why its grace hours are checked for 0 at the end.
    SetText(dialog.get(), CProviderInfoDlg::IDC_GRACE, "5");
    dialog->accept();
    QCOMPARE(dialog->ProviderName(), QStringLiteral("Primary provider"));
    QCOMPARE(home.m_graceHours, 0.0f);
}

void TestProviderInfoDlg::ratesListedByStartWithTheirDays() {
    // Each rate is written as span, price and an optional run of seven day flags starting with
    // Monday: 1010010 gives M, W and SA, and no flags means all days. The records are out of order
    // on purpose, since the list has to show them by start time.
    AddSelectorProvider("Home ISP", "18:00-23:59 0.05; 00:00-07:59 0.02 1010010; 08:00-17:59 0.1");
    const auto dialog = Open();
    auto* list = ControlById<QTreeWidget>(dialog.get(), CProviderInfoDlg::IDC_RATES);
    QCOMPARE(list->headerItem()->text(CProviderInfoDlg::COL_FROM), QStringLiteral("From"));
    QCOMPARE(list->headerItem()->text(CProviderInfoDlg::COL_TO), QStringLiteral("To"));
    // Built from the system locale as the test runs, so the comparison does not depend on the
    // currency of the machine.
    QCOMPARE(list->headerItem()->text(CProviderInfoDlg::COL_RATE),
             QLocale::system().currencySymbol() + QStringLiteral("/min"));
    QCOMPARE(list->headerItem()->text(CProviderInfoDlg::COL_DAYS), QStringLiteral("Days"));
    QCOMPARE(RowTexts(list),
             (QStringList{"00:00|07:59|0.020|M,W,SA", "08:00|17:59|0.100|M,T,W,TH,F,SA,SU",
                          "18:00|23:59|0.050|M,T,W,TH,F,SA,SU"}));
    // The first row is selected; the widest days text fits its column.
    QVERIFY(list->topLevelItem(0)->isSelected());
    QVERIFY(list->columnWidth(CProviderInfoDlg::COL_DAYS) >
            list->fontMetrics().horizontalAdvance(QStringLiteral("M,T,W,TH,F,SA,SU")));
}

void TestProviderInfoDlg::addCancelledLeavesTheList() {
    CProviderObj& home = AddSelectorProvider("Home ISP", "08:00-17:59 0.1");
    const auto dialog = Open();
    auto* list = ControlById<QTreeWidget>(dialog.get(), CProviderInfoDlg::IDC_RATES);
    const QStringList before = RowTexts(list);
    // The checks inside the action are gathered in a flag. A failing QVERIFY there would return
    // before reject(), leaving the rate dialog open and the click below waiting for it.
    bool defaults = false;
    OnRateDialog([&defaults](CDailyRateDlg& rateDialog) {
        defaults = Text(&rateDialog, CDailyRateDlg::IDC_FROM) == QStringLiteral("00:00") &&
                   Text(&rateDialog, CDailyRateDlg::IDC_TO) == QStringLiteral("23:59") &&
                   Text(&rateDialog, CDailyRateDlg::IDC_RATE) == QStringLiteral("0.000");
        // A changed field makes sure that Cancel really throws something away.
        SetText(&rateDialog, CDailyRateDlg::IDC_RATE, "3");
        rateDialog.reject();
    });
    Click(dialog.get(), CProviderInfoDlg::IDC_ADD);
    QVERIFY(defaults);
    QCOMPARE(RowTexts(list), before);
    // The record count is checked besides the rows, so an added record that is merely not listed
    // would be noticed too.
    QCOMPARE(home.m_rates.size(), std::size_t(1));
}

void TestProviderInfoDlg::addAndChangeRate() {
    CProviderObj& home = AddSelectorProvider("Home ISP", "08:00-17:59 0.1");
    const auto dialog = Open();
    auto* list = ControlById<QTreeWidget>(dialog.get(), CProviderInfoDlg::IDC_RATES);
    OnRateDialog([](CDailyRateDlg& rateDialog) {
        SetText(&rateDialog, CDailyRateDlg::IDC_FROM, "7");
        SetText(&rateDialog, CDailyRateDlg::IDC_TO, "7:59");
        SetText(&rateDialog, CDailyRateDlg::IDC_RATE, "0.02");
        rateDialog.accept();
    });
    Click(dialog.get(), CProviderInfoDlg::IDC_ADD);
    // Appended to the records, placed by its start in the list.
    QCOMPARE(home.m_rates.size(), std::size_t(2));
    // The new 07:00 record is last in the provider but first in the list, so a row's position is
    // not the index of its record.
    QCOMPARE(home.m_rates.back()->StartMinute(), 7 * 60);
    QCOMPARE(RowTexts(list), (QStringList{"07:00|07:59|0.020|M,T,W,TH,F,SA,SU",
                                          "08:00|17:59|0.100|M,T,W,TH,F,SA,SU"}));

    // A changed row keeps its place until the list is built again.
    list->setCurrentItem(list->topLevelItem(0));
    // The rate is not touched, so the 0.020 expected below proves that the dialog was filled from
    // the record being changed.
    OnRateDialog([](CDailyRateDlg& rateDialog) {
        SetText(&rateDialog, CDailyRateDlg::IDC_FROM, "20");
        SetText(&rateDialog, CDailyRateDlg::IDC_TO, "23:59");
        rateDialog.accept();
    });
    Click(dialog.get(), CProviderInfoDlg::IDC_CHANGE);
    QCOMPARE(RowTexts(list), (QStringList{"20:00|23:59|0.020|M,T,W,TH,F,SA,SU",
                                          "08:00|17:59|0.100|M,T,W,TH,F,SA,SU"}));
    // Row 0 stands for the second record here. Finding 20:00 at the back shows that the change
    // went to the record behind the row and not to the one with the row's number.
    QCOMPARE(home.m_rates.back()->StartMinute(), 20 * 60);
}

void TestProviderInfoDlg::changeOrDeleteWithoutSelectionBeeps() {
    CProviderObj& home = AddSelectorProvider("Home ISP", "08:00-17:59 0.1");
    const auto dialog = Open();
    // Opening the dialog selects the first row, so the selection has to be cleared to reach the
    // case under test.
    ControlById<QTreeWidget>(dialog.get(), CProviderInfoDlg::IDC_RATES)->clearSelection();
    Click(dialog.get(), CProviderInfoDlg::IDC_CHANGE);
    Click(dialog.get(), CProviderInfoDlg::IDC_DELETE);
    // One beep for Change and one for Delete. No action is armed for a rate dialog, so one opened
    // by mistake would hold the click.
    QCOMPARE(m_platform->sound().beeps(), 2);
    QCOMPARE(home.m_rates.size(), std::size_t(1));
}

void TestProviderInfoDlg::deleteRemovesTheRecord() {
    CProviderObj& home = AddSelectorProvider("Home ISP", "18:00-23:59 0.05; 08:00-17:59 0.1");
    const auto dialog = Open();
    auto* list = ControlById<QTreeWidget>(dialog.get(), CProviderInfoDlg::IDC_RATES);
    // The first row, 08:00, is selected: the second record.
    Click(dialog.get(), CProviderInfoDlg::IDC_DELETE);
    QCOMPARE(RowTexts(list), QStringList{"18:00|23:59|0.050|M,T,W,TH,F,SA,SU"});
    QCOMPARE(home.m_rates.size(), std::size_t(1));
    // The 18:00 record, first in the provider, is the one left. Deleting by row number would have
    // removed it instead of the 08:00 one.
    QCOMPARE(home.m_rates.front()->StartMinute(), 18 * 60);
    // Delete acts without asking for confirmation.
    QVERIFY(m_platform->dialogs().messages().isEmpty());
}

void TestProviderInfoDlg::setFreeTime_data() {
    QTest::addColumn<QString>("hours");
    QTest::addColumn<float>("stored");
    QTest::addColumn<int>("minutes");
    QTest::newRow("one and a half") << "1.5" << 1.5f << 90;
    // 0.999 hours are 59.94 minutes. The free time takes the 59 whole minutes, while the hours
    // themselves are stored as typed.
    QTest::newRow("fraction of a minute dropped") << "0.999" << 0.999f << 59;
    QTest::newRow("not a number") << "." << 0.0f << 0;
    // The field shows its value padded with blanks, so that form has to be readable again when the
    // user changes nothing.
    QTest::newRow("shown form") << "   2.00" << 2.0f << 120;
    // Reading stops at the second point, which leaves 1.5 hours.
    QTest::newRow("rest ignored") << "1.5.5" << 1.5f << 90;
}

void TestProviderInfoDlg::setFreeTime() {
    QFETCH(QString, hours);
    QFETCH(float, stored);
    QFETCH(int, minutes);
    CProviderObj& home = AddSelectorProvider("Home ISP");
    const auto dialog = Open();
    SetText(dialog.get(), CProviderInfoDlg::IDC_GRACE, hours);
    Click(dialog.get(), CProviderInfoDlg::IDC_SET_FREE_TIME);
    // The remaining time is kept in seconds: 1.5 hours are 90 minutes, or 5400 seconds.
    QCOMPARE(home.m_freeLeft, minutes * 60);
    QCOMPARE(home.m_graceHours, stored);
    // The button leaves the remaining free time shown as it was.
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_FREE_LEFT), QStringLiteral("0 00:00:00"));
}

void TestProviderInfoDlg::setExceededTime() {
    CProviderObj& home = AddSelectorProvider("Home ISP");
    const auto dialog = Open();
    // Checked before the button is pressed, so that the value found afterwards is known to come
    // from the click.
    QCOMPARE(home.m_exceedAfter, CProviderObj::DefaultExceedAfter);
    SetText(dialog.get(), CProviderInfoDlg::IDC_EXCEED_HOURS, "40.5");
    Click(dialog.get(), CProviderInfoDlg::IDC_SET_EXCEEDED);
    QCOMPARE(home.m_exceedHours, 40.5f);
    // 40.5 hours are 2430 minutes, or 145800 seconds.
    QCOMPARE(home.m_exceedAfter, (40 * 60 + 30) * 60);
}

void TestProviderInfoDlg::newBillingCycle_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(platform::IDYES);
    QTest::newRow("no") << int(platform::IDNO);
}

void TestProviderInfoDlg::newBillingCycle() {
    QFETCH(int, answer);
    CProviderObj& home = AddSelectorProvider("Home ISP");
    // A five-minute call fills the history and the cycle time, so the reset has something to clear
    // and a refusal has something to keep.
    CallDriver call(home, LocalTime(1998, 3, 14, 10, 0, 0));
    call.RunUntil(LocalTime(1998, 3, 14, 10, 5, 0), 60);
    call.End(BILLING_DISCONNECT);
    // Set by hand so that there is certainly a cost to clear, whatever the call itself was
    // charged.
    home.m_cycleCost = 4.25f;
    QVERIFY(!home.m_history.empty());
    const auto dialog = Open();
    // These texts are typed but not confirmed with OK. The Yes branch expects the reset to pick
    // them up from the fields.
    SetText(dialog.get(), CProviderInfoDlg::IDC_GRACE, "1.5");
    SetText(dialog.get(), CProviderInfoDlg::IDC_EXCEED_HOURS, "10");
    // Queued before the click, because the question is asked and answered while the click is still
    // running.
    m_platform->dialogs().queueAnswer(answer);
    Click(dialog.get(), CProviderInfoDlg::IDC_NEW_CYCLE);

    QCOMPARE(m_platform->dialogs().texts(),
             QStringList{"Are you sure you want to reset billing cycle?\nIt is recommended that "
                         "you reset while off-line!"});
    QCOMPARE(m_platform->dialogs().messages().at(0).buttons, int(platform::MB_YESNO));
    if (answer == platform::IDNO) {
        QVERIFY(!home.m_history.empty());
        // The call ran from 10:00 to 10:05, which is 300 seconds.
        QCOMPARE(home.m_cycleTime, 300);
        QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_TOTAL_TIME),
                 QStringLiteral("0 00:05:00"));
        // The 1.5 hours typed above must not turn into free time when the answer is No.
        QCOMPARE(home.m_freeLeft, 0);
        return;
    }
    QVERIFY(home.m_history.empty());
    QCOMPARE(home.m_cycleTime, 0);
    QCOMPARE(home.m_cycleCost, 0.0f);
    // A new cycle refills the free time from the typed 1.5 hours, 5400 seconds, and sets the
    // exceed limit from the typed 10 hours.
    QCOMPARE(home.m_freeLeft, 90 * 60);
    QCOMPARE(home.m_exceedAfter, 10 * 3600);
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_TOTAL_TIME), QStringLiteral("0 00:00:00"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_TOTAL_BILL), CurrencyText(0.0f));
    // Unlike the button that sets the free time, a new cycle also refreshes the remaining time on
    // screen.
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_FREE_LEFT), QStringLiteral("0 01:30:00"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_GRACE), QStringLiteral("   1.50"));
}

void TestProviderInfoDlg::onlyTheSelectedNewProviderSurvives_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("selected");
    // Names expected in the main selector after closing, in the order it lists them: new ones are
    // sorted in, not appended.
    QTest::addColumn<QStringList>("committed");
    QTest::newRow("OK with B") << true << "B" << QStringList{"B", "Home ISP"};
    QTest::newRow("OK with A") << true << "A" << QStringList{"A", "Home ISP"};
    QTest::newRow("OK with an old one") << true << "Home ISP" << QStringList{"Home ISP"};
    // Cancel commits too: only the edit fields are dropped.
    QTest::newRow("Cancel with B") << false << "B" << QStringList{"B", "Home ISP"};
}

void TestProviderInfoDlg::onlyTheSelectedNewProviderSurvives() {
    QFETCH(bool, ok);
    QFETCH(QString, selected);
    QFETCH(QStringList, committed);
    AddSelectorProvider("Home ISP");
    const auto dialog = Open();
    // Two providers are created in one session. The second becomes the current one, and the first
    // is dropped at closing unless it is selected again.
    CreateProvider(*dialog, "A");
    CreateProvider(*dialog, "B");
    auto* providers = ControlById<QComboBox>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS);
    QCOMPARE(SelectorTexts(*providers), (QStringList{"A", "B", "Home ISP"}));
    QCOMPARE(providers->currentText(), QStringLiteral("B"));
    // The main selector learns of them only at closing.
    QCOMPARE(SelectorTexts(*m_selector), QStringList{"Home ISP"});
    // Found by text, because sorting decides the index of a name.
    providers->setCurrentIndex(providers->findText(selected));
    ok ? dialog->accept() : dialog->reject();

    QCOMPARE(SelectorTexts(*m_selector), committed);
    QCOMPARE(dialog->ProviderName(), selected);
    for (int index = 0; index < m_selector->count(); ++index) {
        const CProviderObj* provider = ProviderAt(m_selector.get(), index);
        // The pointer is checked before it is used, as an entry without an object would crash the
        // lines below.
        QVERIFY(provider);
        // Once committed, a provider no longer counts as new. Each one, new or old, also has a
        // single rate record.
        QCOMPARE(provider->m_isNew, uint8_t(0));
        QCOMPARE(provider->m_rates.size(), std::size_t(1));
    }
    // The dialog's own list loses the rejected new providers as well, so it matches the main
    // selector after closing.
    QCOMPARE(SelectorTexts(*providers), committed);
}

void TestProviderInfoDlg::newNameThatExistsSelectsIt() {
    AddSelectorProvider("Home ISP");
    CProviderObj& work = AddSelectorProvider("Work");
    work.m_graceHours = 2.0f;
    const auto dialog = Open();
    // Differs from the existing name in letter case only. No second provider may appear, and the
    // existing spelling stays in the list.
    CreateProvider(*dialog, "WORK");
    auto* providers = ControlById<QComboBox>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS);
    QCOMPARE(SelectorTexts(*providers), (QStringList{"Home ISP", "Work"}));
    QCOMPARE(providers->currentText(), QStringLiteral("Work"));
    QCOMPARE(Text(dialog.get(), CProviderInfoDlg::IDC_GRACE), QStringLiteral("   2.00"));
    // An empty name creates nothing and leaves the choice.
    CreateProvider(*dialog, QString());
    QCOMPARE(providers->count(), 2);
    QCOMPARE(providers->currentText(), QStringLiteral("Work"));
}

void TestProviderInfoDlg::unstorableNameIsRefusedAndKept_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("slash") << QStringLiteral("../evil/x");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    // Far beyond any accepted length. The name field does not cut it, so the refusal has to come
    // from the check of the name.
    QTest::newRow("pasted") << QString(5000, QLatin1Char('x'));
    QTest::newRow("one too long") << QString(kMaxProviderNameBytes + 1, QLatin1Char('x'));
    // "<name>.history.csv" is the longest file name made from a name: 255 bytes at most.
    QTest::newRow("archive name too long") << QString(244, QLatin1Char('n'));
    // This row and the next three put a control character in the name: a line break, an escape
    // sequence, delete and one from the C1 range.
    QTest::newRow("line break") << QStringLiteral("Night\nLine");
    QTest::newRow("escape sequence") << QStringLiteral("\x01\x1b[31mRed");
    QTest::newRow("delete") << QStringLiteral("Del\x7f");
    QTest::newRow("C1 control") << QStringLiteral("Next\u0085Line");
    // U+202E makes the text after it display right to left, so this name would look like
    // "Metroexe.txt".
    QTest::newRow("right-to-left override") << QStringLiteral("Metro\u202Etxt.exe");
    QTest::newRow("isolate") << QStringLiteral("Metro\u2067x\u2069");
}

void TestProviderInfoDlg::unstorableNameIsRefusedAndKept() {
    QFETCH(QString, name);
    AddSelectorProvider("Home ISP");
    const auto dialog = Open();
    auto* providers = ControlById<QComboBox>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS);
    auto* edit = ControlById<QLineEdit>(dialog.get(), CProviderInfoDlg::IDC_NEW_NAME);
    // The entry is played out by hand here, since CreateProvider expects the field to be emptied
    // and disabled.
    Click(dialog.get(), CProviderInfoDlg::IDC_NEW);
    edit->setText(name);
    LeaveField(edit);
    // Retried while events are processed, so the test also holds if the message box comes up after
    // the focus event has been handled.
    QTRY_COMPARE(m_platform->dialogs().texts(), QStringList{ProviderNameRefusal()});
    // The message has to tell the user the limit, so its text must follow the constant.
    QVERIFY2(ProviderNameRefusal().contains(QString::number(kMaxProviderNameBytes)),
             qPrintable(ProviderNameRefusal()));
    // Kept for mending, still being entered.
    QCOMPARE(edit->text(), name);
    QVERIFY(edit->isEnabled());
    // The provider list stays locked while a name is unfinished, so the user cannot switch away
    // from the refused entry.
    QVERIFY(!providers->isEnabled());
    QCOMPARE(SelectorTexts(*providers), QStringList{"Home ISP"});
    QCOMPARE(m_platform->sound().beeps(), 0);

    // OK refuses it too and keeps the dialog open.
    dialog->show();
    // The dialog was shown first because isVisible() proves nothing for a dialog that was never on
    // screen.
    dialog->accept();
    QVERIFY(dialog->isVisible());
    // One refusal from leaving the field and a second from OK. The count must still be 2 after the
    // mended name is accepted.
    QCOMPARE(m_platform->dialogs().texts().size(), 2);
    QCOMPARE(edit->text(), name);

    // Mended, it is taken.
    edit->setText(QStringLiteral("Mended"));
    dialog->accept();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(FindProvider(m_selector.get(), "Mended"));
    QCOMPARE(m_platform->dialogs().texts().size(), 2);
}

void TestProviderInfoDlg::escapeDropsTheNameBeingTyped() {
    AddSelectorProvider("Home ISP");
    {
        // The block destroys this dialog before the second one is opened on the same selector.
        const auto dialog = Open();
        dialog->show();
        dialog->activateWindow();
        // Shortcuts and focusWidget() depend on an active window, so the test waits for it before
        // sending keys.
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QTest::keyClick(dialog.get(), Qt::Key_N, Qt::AltModifier);
        auto* name = ControlById<QLineEdit>(dialog.get(), CProviderInfoDlg::IDC_NEW_NAME);
        QCOMPARE(QApplication::focusWidget(), name);
        QTest::keyClicks(name, "Abandoned");
        // Escape closes the dialog with the name still in the field. The unfinished name must be
        // neither created nor checked, hence no message either.
        QTest::keyClick(name, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }
    QCOMPARE(SelectorTexts(*m_selector), QStringList{"Home ISP"});
    QVERIFY(m_platform->dialogs().texts().isEmpty());

    // A name finished by leaving its field survives Cancel; the longest that fits is taken.
    const auto dialog = Open();
    // Unlike the typed name above, this one is finished by leaving the field, so it is the current
    // provider and is committed even on Cancel. Its length is exactly the limit.
    CreateProvider(*dialog, QString(kMaxProviderNameBytes, QLatin1Char('y')));
    dialog->reject();
    QCOMPARE(m_selector->count(), 2);
    QVERIFY(m_platform->dialogs().texts().isEmpty());
}

void TestProviderInfoDlg::namesWithinTheLimitAreTaken_data() {
    QTest::addColumn<QString>("name");
    // 243 characters and the 12 of ".history.csv" make 255, the longest file name allowed; the
    // refused row with 244 would make 256.
    QTest::newRow("archive name at the limit") << QString(243, QLatin1Char('n'));
    // Letters and marks outside ASCII are accepted, in contrast to the control and direction
    // characters that are refused.
    QTest::newRow("accents and marks") << QStringLiteral("M\u00e9tro \u00ab24\u00bb");
}

void TestProviderInfoDlg::namesWithinTheLimitAreTaken() {
    QFETCH(QString, name);
    AddSelectorProvider("Home ISP");
    const auto dialog = Open();
    CreateProvider(*dialog, name);
    // Both names sort after "Home ISP", so the expected order is the same for each row.
    QCOMPARE(SelectorTexts(*ControlById<QComboBox>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS)),
             (QStringList{"Home ISP", name}));
    QVERIFY(m_platform->dialogs().texts().isEmpty());
}

void TestProviderInfoDlg::okStoresTheFieldsAndCancelDoesNot() {
    CProviderObj& home = AddSelectorProvider("Home ISP");
    // Cancel comes first so that it is checked against untouched defaults. After the OK pass the
    // provider would already hold the typed values.
    for (const bool ok : {false, true}) {
        const auto dialog = Open();
        SetText(dialog.get(), CProviderInfoDlg::IDC_GRACE, "3.25");
        SetText(dialog.get(), CProviderInfoDlg::IDC_EXCEED_HOURS, "20");
        SetText(dialog.get(), CProviderInfoDlg::IDC_EXCEED_RATE, "0.2");
        ok ? dialog->accept() : dialog->reject();
        QCOMPARE(home.m_graceHours, ok ? 3.25f : 0.0f);
        QCOMPARE(home.m_exceedHours, ok ? 20.0f : 9999.0f);
        QCOMPARE(home.m_exceedRate, ok ? 0.2f : 0.0f);
    }
    // A name being typed when OK is pressed is finished first.
    const auto dialog = Open();
    Click(dialog.get(), CProviderInfoDlg::IDC_NEW);
    // The field is filled but not left, so OK has to finish the name before it commits the
    // selection.
    SetText(dialog.get(), CProviderInfoDlg::IDC_NEW_NAME, "Metro");
    dialog->accept();
    QCOMPARE(dialog->ProviderName(), QStringLiteral("Metro"));
    QVERIFY(FindProvider(m_selector.get(), "Metro"));
}

void TestProviderInfoDlg::mnemonicsActAtOnce() {
    AddSelectorProvider("Home ISP");
    const auto dialog = Open();
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // The keyboard's walk starts at the provider list and ends with OK and Cancel.
    QWidget* first = dialog->nextInFocusChain();
    // Passes over widgets the Tab key would not stop at: those that take no focus and those that
    // are disabled, as the name field is outside an entry.
    while (first->focusPolicy() == Qt::NoFocus || !first->isEnabled())
        first = first->nextInFocusChain();
    QCOMPARE(first, ControlById<QWidget>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS));
    // The focus chain is a ring that includes the dialog itself, so the widget before the dialog
    // is the last one in the walk.
    QWidget* last = dialog->previousInFocusChain();
    QCOMPARE(last, ControlById<QWidget>(dialog.get(), CProviderInfoDlg::IDCANCEL));
    // No click animation in between: the keys typed next reach the name field.
    QTest::keyClick(dialog.get(), Qt::Key_N, Qt::AltModifier);
    auto* name = ControlById<QLineEdit>(dialog.get(), CProviderInfoDlg::IDC_NEW_NAME);
    // Checked right after the key press with no waiting in between, so a delayed click would fail
    // here.
    QCOMPARE(QApplication::focusWidget(), name);
    QTest::keyClicks(name, "Zed");
    // A real Tab key press this time, so leaving the field goes through Qt's own focus handling
    // rather than LeaveField.
    QTest::keyClick(name, Qt::Key_Tab);
    QCOMPARE(ControlById<QComboBox>(dialog.get(), CProviderInfoDlg::IDC_PROVIDERS)->currentText(),
             QStringLiteral("Zed"));

    // Closes the provider dialog so that the rate dialog shown next can become the active window.
    dialog->reject();

    CDailyBreakdownObj rate;
    CDailyRateDlg rateDialog(rate);
    rateDialog.show();
    rateDialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rateDialog));
    // The rate field has the focus already; its mnemonic still selects its text.
    auto* rateEdit = ControlById<QLineEdit>(&rateDialog, CDailyRateDlg::IDC_RATE);
    // The selection is cleared first, so the selected text checked below can only come from the
    // mnemonic.
    rateEdit->deselect();
    QTest::keyClick(&rateDialog, Qt::Key_B, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), rateEdit);
    QCOMPARE(rateEdit->selectedText(), QStringLiteral("0.000"));
    // A check box's mnemonic toggles it.
    QTest::keyClick(&rateDialog, Qt::Key_U, Qt::AltModifier);
    // Day 6 is Sunday. It starts checked like the other days, so one toggle leaves it unchecked.
    QVERIFY(!ControlById<QCheckBox>(&rateDialog, CDailyRateDlg::IDC_MONDAY + 6)->isChecked());
    rateDialog.reject();
}

// The macro creates the QApplication that widgets need before it runs the slots. The moc file has
// to be included after it because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestProviderInfoDlg)
#include "tst_provider_info_dlg.moc"
