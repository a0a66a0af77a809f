/*
 * Checks how billing history becomes daily seconds and cost, how its calls are priced again under
 * another provider's tariff, and how it is archived and exported as CSV. Providers are built in
 * memory, either by driving calls through them or by filling the history directly, and the results
 * are compared with amounts worked out by hand. Replays go from one provider's history through
 * CallsOfHistory to ReplayCalls on a second provider. Archive tests move the oldest records into a
 * temporary folder before they read or export them. The last two tests drive the dialogs over
 * providers held in a combo box.
 */
#include "BillingFixture.h"

#include "billing/Archive.h"
#include "billing/CBillHistoryDlg.h"
#include "billing/CUsageDlg.h"
#include "billing/HistoryArchive.h"
#include "billing/ProviderStore.h"
#include "billing/Usage.h"
#include "common/Format.h"
#include "support/TestPlatform.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 11 March 2026 really is a Wednesday, which the "weekday rates" row depends on; moving the date
// means keeping the weekday.
int32_t Wednesday(int hour, int minute) {
    return LocalTime(2026, 3, 11, hour, minute, 0);
}
int32_t Thursday(int hour, int minute) {
    return LocalTime(2026, 3, 12, hour, minute, 0);
}

// Two calls billed at a flat 0.10 a minute with one-second refreshes: Wednesday 17:50 to
// 18:10 and Thursday 09:00 to 09:30.
std::unique_ptr<CProviderObj> BilledHome() {
    auto home = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    for (const auto& [start, end] : {std::pair{Wednesday(17, 50), Wednesday(18, 10)},
                                     std::pair{Thursday(9, 0), Thursday(9, 30)}}) {
        // The calls run in time order on the same provider, so its history ends up oldest first.
        // Each call has to be ended before the next one starts.
        CallDriver call(*home, start);
        call.RunUntil(end, 1);
        call.End(BILLING_DISCONNECT);
    }
    return home;
}

// Any moment of the day will do, because DayStart reduces it to the map's key. A day missing from
// the map gives a null string, which keeps it distinct from a day that cost "0.00".
QString CostOf(const CDailyUsage& days, int32_t day) {
    const auto found = days.find(DayStart(day));
    return found != days.end() ? QString::asprintf("%.2f", found->second.cost) : QString();
}

// Skipping empty parts drops the piece after the final line break, so the size is the number of
// rows written.
QStringList Lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// A file that cannot be opened reads the same as an empty one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A provider whose history has just outgrown its file by archived records: the oldest
// archived four in January, the next six in February, then the rest in March.
std::unique_ptr<CProviderObj> OverfullProvider(int archived) {
    auto provider = std::make_unique<CProviderObj>();
    // The history takes its list class once it has records.
    const int total = CArchive::MaxNumberedItems - ProviderItemCount(*provider) - 1 + archived;
    // Month and second follow from the index: records 0 to 3 fall in January, 4 to 9 in February
    // and the rest in March. The seconds start over at index 60, so from there on the order is
    // that of the list, not of the times.
    for (int index = 0; index < total; ++index) {
        CBillHistoryObj& record = provider->m_history.emplace_back();
        const int month = index < 4 ? 1 : index < 10 ? 2 : 3;
        record.m_when = LocalTime(2026, month, 10, 12, 0, index % 60);
        record.m_kind = BILL_DISCONNECT;
        record.m_segmentTime = 60;
        // A quarter is exact in binary, so sums of these costs carry no rounding error: four
        // records make 1.00 and six make 1.50.
        record.m_segmentCost = 0.25f;
        // Quotes, a separator and a formula: the reader must find the columns all the same.
        record.m_entryName.Set(index % 2 ? QStringLiteral("=HYPERLINK(\"x\",1)")
                                         : QStringLiteral("Dial, \"home\""));
    }
    return provider;
}

} // namespace

class TestUsage : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before any other slot. A fixed zone keeps day and month boundaries the same
    // on every machine.
    void initTestCase() { UseTimeZone("Europe/Berlin"); }

    void dailyUsageIsWhatTheHistoryBilled();
    void callsOfTheHistory();
    void replayUnderAnotherTariff_data();
    void replayUnderAnotherTariff();
    void replayPutsACallOverMidnightOnBothDays();
    void replayLeavesTheTariffUntouched();

    void archiveReadsBackByMonth();
    void missingArchiveHasNoPeriods();
    void exportWritesTheArchiveFirst();
    void exportWithoutArchiveStartsWithTheHeaders();
    void exportButtonWritesTheChosenFile();

    void chartCursorFollowsTheKeys();
};

void TestUsage::dailyUsageIsWhatTheHistoryBilled() {
    const auto home = BilledHome();
    const CDailyUsage days = DailyUsage(home->m_history);
    QCOMPARE(days.size(), std::size_t(2));
    // 17:50 to 18:10 is 20 minutes, or 2.00 at 0.10 a minute. Noon merely picks the day.
    QCOMPARE(days.at(DayStart(Wednesday(12, 0))).seconds, 20 * 60);
    QCOMPARE(CostOf(days, Wednesday(12, 0)), QStringLiteral("2.00"));
    QCOMPARE(days.at(DayStart(Thursday(12, 0))).seconds, 30 * 60);
    QCOMPARE(CostOf(days, Thursday(12, 0)), QStringLiteral("3.00"));
}

void TestUsage::callsOfTheHistory() {
    auto home = BilledHome();
    // A call the program left while connected and never saw end: its last record ends it.
    CallDriver open(*home, Thursday(20, 0));
    // The driver's End is not called here, so the exit record below is the only thing that closes
    // this call, and the end time and entry name are expected to come from it.
    open.RunUntil(Thursday(20, 5), 1);
    home->RecordExitWhileConnected(QStringLiteral("Home ISP"));
    const std::vector<CUsageCall> calls = CallsOfHistory(home->m_history);
    QCOMPARE(calls.size(), std::size_t(3));
    QCOMPARE(calls[0].start, Wednesday(17, 50));
    QCOMPARE(calls[0].end, Wednesday(18, 10));
    QCOMPARE(calls[1].start, Thursday(9, 0));
    QCOMPARE(calls[1].end, Thursday(9, 30));
    QCOMPARE(calls[2].start, Thursday(20, 0));
    QCOMPARE(calls[2].end, Thursday(20, 5));
    QCOMPARE(calls[2].entryName, QStringLiteral("Home ISP"));
}

// QtTest pairs this with the slot of the same name without "_data". Each row must give its values
// in the order and exact types of the columns, hence the float suffixes. The 9999 hours put the
// exceeded rate out of reach of calls that total 50 minutes.
void TestUsage::replayUnderAnotherTariff_data() {
    QTest::addColumn<QString>("rates");
    QTest::addColumn<float>("graceHours");
    QTest::addColumn<float>("exceedHours");
    QTest::addColumn<float>("exceedRate");
    QTest::addColumn<QString>("wednesday");
    QTest::addColumn<QString>("thursday");

    // 10 minutes at 0.10 up to the boundary, 10 at 0.05 after it; 30 at 0.10.
    QTest::newRow("rate boundary at 18:00")
        << QStringLiteral("08:00-17:59 0.10; 18:00-23:59 0.05") << 0.0f << 9999.0f << 0.0f
        << QStringLiteral("1.50") << QStringLiteral("3.00");
    // A quarter hour free: the minute that uses up the last of it is charged, so 14 free
    // minutes and 6 at 0.20 on Wednesday, all 30 on Thursday.
    QTest::newRow("free time") << QStringLiteral("00:00-23:59 0.20") << 0.25f << 9999.0f << 0.0f
                               << QStringLiteral("1.20") << QStringLiteral("6.00");
    // Half an hour at 0.10 (20 minutes, then 10), the last 20 at the exceeded rate 0.50.
    QTest::newRow("exceeded time") << QStringLiteral("00:00-23:59 0.10") << 0.0f << 0.5f << 0.50f
                                   << QStringLiteral("2.00") << QStringLiteral("11.00");
    // Thursday has no rate at all under this tariff.
    QTest::newRow("weekday rates") << QStringLiteral("00:00-23:59 0.30 0010000") << 0.0f << 9999.0f
                                   << 0.0f << QStringLiteral("6.00") << QStringLiteral("0.00");
}

void TestUsage::replayUnderAnotherTariff() {
    QFETCH(QString, rates);
    QFETCH(float, graceHours);
    QFETCH(float, exceedHours);
    QFETCH(float, exceedRate);
    const auto home = BilledHome();
    auto other = ProviderWithRates(rates);
    // These limits go on top of the rates and must be set before the replay, which prices the
    // calls by them.
    other->m_graceHours = graceHours;
    other->m_exceedHours = exceedHours;
    other->m_exceedRate = exceedRate;

    const CDailyUsage days = ReplayCalls(*other, CallsOfHistory(home->m_history));
    QTEST(CostOf(days, Wednesday(12, 0)), "wednesday");
    // In the "weekday rates" row this expects "0.00", not an empty string: a day with calls but no
    // rate must stay in the result at no cost.
    QTEST(CostOf(days, Thursday(12, 0)), "thursday");
    // Connected time does not depend on the tariff, so even the row with free minutes must show
    // the full 1200 seconds.
    QCOMPARE(days.at(DayStart(Wednesday(12, 0))).seconds, 20 * 60);
}

void TestUsage::replayPutsACallOverMidnightOnBothDays() {
    auto home = ProviderWithRates(QStringLiteral("00:00-23:59 0.10"));
    CallDriver call(*home, Wednesday(23, 50));
    call.RunUntil(Thursday(0, 10), 1);
    call.End(BILLING_DROP);
    const auto other = ProviderWithRates(QStringLiteral("00:00-23:59 0.60"));
    const CDailyUsage days = ReplayCalls(*other, CallsOfHistory(home->m_history));
    // Ten minutes on each side of midnight at 0.60 make 6.00 a day. The original 0.10 would give
    // 1.00, so the figure also shows which tariff was used.
    QCOMPARE(CostOf(days, Wednesday(12, 0)), QStringLiteral("6.00"));
    QCOMPARE(CostOf(days, Thursday(12, 0)), QStringLiteral("6.00"));
}

void TestUsage::replayLeavesTheTariffUntouched() {
    const auto home = BilledHome();
    auto other = ProviderWithRates(QStringLiteral("00:00-23:59 0.20"));
    // Values other than zero, so that a replay that reset or added to these running figures would
    // show.
    other->m_cycleCost = 7.0f;
    other->m_freeLeft = 120;
    ReplayCalls(*other, CallsOfHistory(home->m_history));
    QCOMPARE(other->m_cycleCost, 7.0f);
    QCOMPARE(other->m_freeLeft, 120);
    QVERIFY(other->m_history.empty());
    // The two calls left four records, and reading them for a replay must not add any.
    QCOMPARE(home->m_history.size(), std::size_t(4));
}

void TestUsage::archiveReadsBackByMonth() {
    QTemporaryDir folder;
    const QString archive = folder.filePath(HistoryArchiveFileName(QStringLiteral("Home")));
    const auto provider = OverfullProvider(10);
    // The provider is over its limit by exactly ten records, so the January four and the February
    // six move and March stays behind.
    QCOMPARE(ArchiveOldHistory(*provider, {archive}).moved, 10);

    const std::vector<CArchivePeriod> periods = ArchivePeriods(archive);
    QCOMPARE(periods.size(), std::size_t(2));
    QCOMPARE(periods[0].label, QStringLiteral("26/01"));
    QCOMPARE(periods[0].figures.seconds, 4 * 60);
    QCOMPARE(QString::asprintf("%.2f", periods[0].figures.cost), QStringLiteral("1.00"));
    QCOMPARE(periods[1].label, QStringLiteral("26/02"));
    QCOMPARE(periods[1].figures.seconds, 6 * 60);
    QCOMPARE(QString::asprintf("%.2f", periods[1].figures.cost), QStringLiteral("1.50"));
}

void TestUsage::missingArchiveHasNoPeriods() {
    QTemporaryDir folder;
    QVERIFY(ArchivePeriods(folder.filePath(QStringLiteral("none.history.csv"))).empty());
}

void TestUsage::exportWritesTheArchiveFirst() {
    QTemporaryDir folder;
    const QString archive = folder.filePath(HistoryArchiveFileName(QStringLiteral("Home")));
    const auto provider = OverfullProvider(10);
    ArchiveOldHistory(*provider, {archive});
    // Taken before the export, so the comparison below is with the archive as it stood then, byte
    // for byte.
    const QByteArray archived = ReadAll(archive);

    const QString exported = folder.filePath(QStringLiteral("all.csv"));
    QVERIFY(ExportHistory(*provider, archive, exported));
    const QByteArray bytes = ReadAll(exported);
    QVERIFY(bytes.startsWith(archived));
    const QStringList lines = Lines(bytes);
    // One header row, the ten archived records and whatever is still in the history after the
    // move.
    QCOMPARE(lines.size(), 1 + 10 + int(provider->m_history.size()));
    // The archive brings its own header row, and the export must not write a second one between
    // the two parts.
    QCOMPARE(lines.count(Lines(archived).constFirst()), 1);
    // The rows after the archive are the history's, oldest first, guarded as the archive's.
    QVERIFY(lines.at(11).startsWith(QStringLiteral("26/03/10 12:00:10")));
    // Row 12 is record 11, an odd index and so a formula. It must carry an apostrophe before the
    // equals sign, which makes a spreadsheet take it as text, and its inner quotes must be
    // doubled.
    QVERIFY(lines.at(12).contains(QStringLiteral(",'=HYPERLINK(\"\"x\"\",1)\",")) ||
            lines.at(12).contains(QStringLiteral("\"'=HYPERLINK(\"\"x\"\",1)\"")));
    QCOMPARE(archive, folder.filePath(QStringLiteral("Home.history.csv")));
}

void TestUsage::exportWithoutArchiveStartsWithTheHeaders() {
    QTemporaryDir folder;
    const auto home = BilledHome();
    const QString exported = folder.filePath(QStringLiteral("home.csv"));
    QVERIFY(ExportHistory(*home, folder.filePath(QStringLiteral("none.csv")), exported));
    const QStringList lines = Lines(ReadAll(exported));
    QCOMPARE(lines.size(), 5);
    // The currency symbol comes from the system locale, so the expected header is put together at
    // run time.
    QCOMPARE(lines.at(0), QStringLiteral("Event occurred,Elapsed,") +
                              QLocale::system().currencySymbol() +
                              QStringLiteral("/min,Charge,RAS Entry,Description"));
    QVERIFY(lines.at(1).contains(QStringLiteral("Connect @ 28800 bps")));
    // The target's folder does not exist; the export has to report failure and not create it.
    QVERIFY(!ExportHistory(*home, {}, folder.filePath(QStringLiteral("no/such/folder.csv"))));
}

void TestUsage::exportButtonWritesTheChosenFile() {
    TestPlatform platform;
    QTemporaryDir folder;
    QComboBox selector;
    // Locals are destroyed in reverse order: the dialog goes before the providers are released,
    // and the combo box that holds them goes last.
    const auto release = qScopeGuard([&selector] { ReleaseProviders(&selector); });
    AddProvider(&selector, QStringLiteral("Home"), BilledHome());
    const CProviderObj* home = FindProvider(&selector, QStringLiteral("Home"));
    CBillHistoryDlg dialog(&selector, QStringLiteral("Home"));
    dialog.SetArchiveFolder(folder.path());
    QVERIFY(dialog.ExportButton()->isEnabled());

    const QString chosen = folder.filePath(QStringLiteral("chosen.csv"));
    // The answer must be queued before the click, because the handler runs inside click() and asks
    // for the file there.
    platform.dialogs().queueFile(chosen);
    dialog.ExportButton()->click();
    QCOMPARE(platform.dialogs().fileRequests().size(), 1);
    QCOMPARE(Lines(ReadAll(chosen)).size(), 1 + int(home->m_history.size()));

    // A file that cannot be written is said, not passed over.
    platform.dialogs().queueFile(folder.filePath(QStringLiteral("missing/chosen.csv")));
    dialog.ExportButton()->click();
    // A single message after both clicks also shows that the successful export raised none.
    QCOMPARE(platform.dialogs().messages().size(), 1);
    QVERIFY(platform.dialogs().messages().constFirst().text.contains(QStringLiteral("missing")));
}

void TestUsage::chartCursorFollowsTheKeys() {
    TestPlatform platform;
    QTemporaryDir folder;
    QComboBox selector;
    const auto release = qScopeGuard([&selector] { ReleaseProviders(&selector); });
    AddProvider(&selector, QStringLiteral("Home"), BilledHome());
    AddProvider(&selector, QStringLiteral("Other"),
                ProviderWithRates(QStringLiteral("00:00-23:59 0.20")));
    // Home is made current before the window is built, and its two days become the two bars.
    selector.setCurrentIndex(selector.findText(QStringLiteral("Home")));
    CUsageDlg window(&selector, folder.path());

    CUsageChart& chart = *window.Chart();
    QCOMPARE(chart.Bars().size(), std::size_t(2));
    // The cursor starts on the latest day, Thursday with its 30 minutes.
    QCOMPARE(chart.Cursor(), 1);
    QVERIFY2(window.FiguresLine()->text().contains(QStringLiteral("0 00:30:00 connected")),
             qPrintable(window.FiguresLine()->text()));
    QTest::keyClick(&chart, Qt::Key_Left);
    QCOMPARE(chart.Cursor(), 0);
    QVERIFY2(window.FiguresLine()->text().contains(QStringLiteral("0 00:20:00 connected")),
             qPrintable(window.FiguresLine()->text()));
    // Already on the first bar, so the key must leave the cursor there and not wrap round or go
    // below zero.
    QTest::keyClick(&chart, Qt::Key_Left);
    QCOMPARE(chart.Cursor(), 0);
    QTest::keyClick(&chart, Qt::Key_End);
    QCOMPARE(chart.Cursor(), 1);

    // Fifty minutes at 0.20 instead of 5.00 at 0.10.
    window.CompareList()->setCurrentIndex(window.CompareList()->findText(QStringLiteral("Other")));
    // A bar has a compared figure once another provider is chosen. All 50 minutes at 0.20 come to
    // 10.00, which is 5.00 more than was billed.
    QVERIFY(chart.Bars().front().compared.has_value());
    const QString totals = window.TotalsLine()->text();
    QVERIFY2(totals.contains(QStringLiteral("with Other: %1 instead of %2, difference %3")
                                 .arg(CurrencyText(10.0f), CurrencyText(5.0f), CurrencyText(5.0f))),
             qPrintable(totals));
}

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestUsage)
#include "tst_usage.moc"
