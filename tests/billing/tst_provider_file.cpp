/*
 * Holds the provider file format to exact bytes, and checks that damaged input is refused with the
 * right cause. Expected files are built by hand with ArchiveBytes and then compared with what
 * StoreProvider gives or fed to Read, so writer and reader are tested against the same bytes and
 * not just against each other. Long histories get tests of their own, because records deep inside
 * one take a different reading path. The last tests cover fixed-size texts and the way files on
 * disk are replaced and cleaned up.
 */
#include "ArchiveBytes.h"

#include "billing/Archive.h"
#include "billing/FixedText.h"
#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The result has to be judged by both its parts: a cause of 0 can still come without a provider,
// as fileWithNoObjectHoldsNoProvider shows.
CProviderReadResult Read(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadProvider(buffer);
}

// Writes 25 bytes of fixed fields in file order (time, segment time, old rate, kind, segment cost,
// new rate, call cost) and then the two texts. The class or class tag is not written here; the
// caller has to put it in front. ProviderWithRecords sets the same amounts in memory, so the two
// must change together.
void HistoryFields(ArchiveBytes& file, int32_t when, uint8_t kind, const QByteArray& entry,
                   const QByteArray& description) {
    file.i32(when).i32(60).f32(0.5f).u8(kind).f32(0.25f).f32(0.75f).f32(1.5f);
    file.text(entry).text(description);
}

// These are the fields of an untouched CLaunchObj, which is what ProviderWithRecords adds. The
// final 1 is the close-on-end flag, which is on by default.
void EmptyLaunchFields(ArchiveBytes& file) {
    file.text("").text("").text("").u16(0).u16(0).text("").u8(0).u8(1);
}

using RecordWriter = std::function<void(ArchiveBytes&)>;

// A provider with its default rate, the given history records and one empty launch item;
// the record at index other, when there is one, is what write puts in its place.
QByteArray ProviderWithHistory(int records, int other = -1, const RecordWriter& write = {}) {
    // Classes and objects draw from one running count, in the order they first appear: 1 provider
    // class, 2 provider, 3 list class, 4 rate list, 5 rate class, 6 rate, 7 history list, 8 record
    // class, 9 first record. The tags and object numbers written throughout these tests rely on
    // this order.
    ArchiveBytes file;
    file.newClass("CProviderObj").defaultProviderHead();
    file.newClass("CObList").u16(1).newClass("CDailyBreakdownObj").defaultRateFields();
    file.classTag(3).u16(static_cast<uint16_t>(records));
    for (int i = 0; i < records; ++i) {
        // The writer has to supply the class or tag as well as the fields. Index 0 would need it
        // to introduce CBillHistoryObj, since later records refer to class 8. With the default
        // index of -1 the empty writer is never called; with an index in range a real one must be
        // given.
        if (i == other) {
            write(file);
            continue;
        }
        if (i == 0)
            file.newClass("CBillHistoryObj");
        else
            file.classTag(8);
        HistoryFields(file, 1000 + i, static_cast<uint8_t>(i % 4), "Home ISP", "");
    }
    // Two 32-bit numbers lie between the history and the launch list.
    file.i32(0).i32(0);
    file.classTag(3).u16(1).newClass("CLaunchObj", 1);
    EmptyLaunchFields(file);
    return file;
}

// The in-memory counterpart of ProviderWithHistory: storing the result must give that function's
// bytes for the same count. No rate is added, because a new provider already has its default one.
std::unique_ptr<CProviderObj> ProviderWithRecords(int records) {
    auto provider = std::make_unique<CProviderObj>();
    for (int i = 0; i < records; ++i) {
        // The reference holds for this pass only, as the next emplace_back may move the records to
        // new storage.
        CBillHistoryObj& record = provider->m_history.emplace_back();
        record.m_when = 1000 + i;
        record.m_segmentTime = 60;
        record.m_oldRate = 0.5f;
        record.m_kind = static_cast<uint8_t>(i % 4);
        record.m_segmentCost = 0.25f;
        record.m_newRate = 0.75f;
        record.m_callCost = 1.5f;
        record.m_entryName.Set(QStringLiteral("Home ISP"));
    }
    provider->m_launchItems.push_back(std::make_unique<CLaunchObj>());
    return provider;
}

// The default provider's bytes up to where its rate list reference starts.
ArchiveBytes ProviderHead() {
    // Uses up numbers 1 and 2, so the next class introduced gets 3.
    ArchiveBytes file;
    file.newClass("CProviderObj").defaultProviderHead();
    return file;
}

// Default provider bytes from the history list reference on, given what comes before.
QByteArray FinishAfterRates(ArchiveBytes file) {
    // Adds 16 bytes: an empty history, two numbers and an empty launch list. With them in place, a
    // row about a wrong rate list cannot fail merely because the file ends. Tag 3 means a list
    // only if the bytes before introduced CObList right after the provider.
    file.classTag(3).u16(0).i32(0).i32(0).classTag(3).u16(0);
    return file;
}

ArchiveBytes WithDefaultRates() {
    // Leaves numbers 1 to 6 taken, so a history list that follows is number 7 and a class
    // introduced in it is number 8.
    ArchiveBytes file = ProviderHead();
    file.newClass("CObList").u16(1).newClass("CDailyBreakdownObj").defaultRateFields();
    return file;
}

} // namespace

class TestProviderFile : public QObject {
    Q_OBJECT

private slots:
    void defaultProviderIsTheWorkedExample();
    void workedExampleReadsAsDefaults();
    void laterHistoryRecordsUseTheClassTag();
    void everyStoredFieldRoundTrips();
    void fileWithNoObjectHoldsNoProvider();
    void failureCauses_data();
    void failureCauses();
    void damagedRecordAmidALongHistory_data();
    void damagedRecordAmidALongHistory();
    void nonFiniteAmountsOfARecordReadAsZero_data();
    void nonFiniteAmountsOfARecordReadAsZero();
    void everyPrefixOfAFileIsRefused();
    void numberingLimit();
    void textEndsAtItsFirstZero_data();
    void textEndsAtItsFirstZero();
    void textsAreCutAtCapacity_data();
    void textsAreCutAtCapacity();
    void fileIsReplacedWhole();
    void failedStoreLeavesOldFile();
    void staleSaveFiles_data();
    void staleSaveFiles();
};

void TestProviderFile::defaultProviderIsTheWorkedExample() {
    CProviderObj provider;
    const CProviderBytes stored = StoreProvider(provider);
    QCOMPARE(stored.cause, 0);
    QCOMPARE(stored.bytes.size(), 125);
    // Comparing spaced hex instead of raw bytes makes a failure show which byte differs.
    QCOMPARE(stored.bytes.toHex(' '), WorkedExampleBytes().toHex(' '));
}

void TestProviderFile::workedExampleReadsAsDefaults() {
    const CProviderReadResult read = Read(WorkedExampleBytes());
    QCOMPARE(read.cause, 0);
    QVERIFY(read.provider);
    const CProviderObj& provider = *read.provider;
    QCOMPARE(provider.m_exceedHours, 9999.0f);
    QCOMPARE(provider.m_currentRate, -1.0f);
    QCOMPARE(provider.m_rates.size(), std::size_t(1));
    const CDailyBreakdownObj& rate = *provider.m_rates.front();
    // The default rate runs to 23:59 on all seven days.
    QCOMPARE(rate.m_toHour, uint16_t(23));
    QCOMPARE(rate.m_toMinute, uint16_t(59));
    QCOMPARE(rate.m_days, (std::array<uint8_t, 7>{1, 1, 1, 1, 1, 1, 1}));
    QVERIFY(provider.m_history.empty());
    QVERIFY(provider.m_launchItems.empty());
}

void TestProviderFile::laterHistoryRecordsUseTheClassTag() {
    const QByteArray expected = ProviderWithHistory(3);
    // The three records get times 1000 to 1002 and kinds 0 to 2, which the read below expects
    // again.
    const CProviderBytes stored = StoreProvider(*ProviderWithRecords(3));
    QCOMPARE(stored.bytes.toHex(' '), expected.toHex(' '));
    // The class name appears once; the second and third records start with 0x8008.
    QCOMPARE(expected.count("CBillHistoryObj"), 1);
    // Numbers are stored low byte first, so 0x8008 appears as 08 80 and the time 1000, which is
    // 0x3E8, as E8 03 00 00. The first record follows the spelled-out class name instead of a tag,
    // hence no match for its time; 1001 and 1002 match once each.
    QCOMPARE(expected.count(QByteArray::fromHex("0880E8030000")), 0);
    QCOMPARE(expected.count(QByteArray::fromHex("0880E9030000")), 1);
    QCOMPARE(expected.count(QByteArray::fromHex("0880EA030000")), 1);
    // An empty text is its length 1 and one zero byte.
    QVERIFY(expected.endsWith(QByteArray::fromHex("010000"
                                                  "010000"
                                                  "010000"
                                                  "00000000"
                                                  "010000"
                                                  "0001")));

    const CProviderReadResult read = Read(expected);
    QCOMPARE(read.cause, 0);
    QVERIFY(read.provider);
    QCOMPARE(read.provider->m_history.size(), std::size_t(3));
    for (int i = 0; i < 3; ++i) {
        const CBillHistoryObj& record = read.provider->m_history[std::size_t(i)];
        QCOMPARE(record.m_when, 1000 + i);
        QCOMPARE(record.m_kind, uint8_t(i));
        QCOMPARE(record.m_entryName.Text(), QStringLiteral("Home ISP"));
        QVERIFY(record.m_description.IsEmpty());
    }
    QCOMPARE(read.provider->m_launchItems.size(), std::size_t(1));
    QCOMPARE(read.provider->m_launchItems.front()->m_closeOnEnd, uint8_t(1));
}

// The stored amounts and times all differ from one another, so two fields swapped in the writer or
// the reader would show up.
void TestProviderFile::everyStoredFieldRoundTrips() {
    CProviderObj original;
    original.m_graceHours = 1.5f;
    original.m_exceedHours = 40.25f;
    original.m_exceedRate = 0.125f;
    original.m_currentRate = 0.0625f;
    original.m_callCost = 2.5f;
    original.m_cycleCost = 99.75f;
    original.m_isNew = 1;
    original.m_lastBilled = 852076800;
    original.m_callElapsed = 3661;
    original.m_freeLeft = -7;
    original.m_cycleTime = 123456;
    // Kept in memory only: must come back at their defaults.
    original.m_segmentCost = 4.0f;
    original.m_now = 5;
    original.m_segmentTime = 6;
    original.m_exceedAfter = 7;

    // The reference is to the object that the unique_ptr owns, so it stays good when push_back
    // below makes the vector move its pointers.
    CDailyBreakdownObj& rate = *original.m_rates.front();
    rate.m_fromHour = 8;
    rate.m_fromMinute = 30;
    rate.m_toHour = 17;
    rate.m_toMinute = 45;
    // An uneven pattern of days shows a shift or reversal that seven equal values would hide.
    rate.m_days = {1, 0, 1, 0, 1, 0, 0};
    rate.m_rate = 0.031f;
    auto second = std::make_unique<CDailyBreakdownObj>();
    second->m_days = {0, 0, 0, 0, 0, 1, 1};
    original.m_rates.push_back(std::move(second));

    CBillHistoryObj& event = original.m_history.emplace_back();
    // Negative, to show that the time keeps its sign through the file.
    event.m_when = -1;
    event.m_segmentTime = 59;
    event.m_oldRate = 0.1f;
    event.m_newRate = 0.2f;
    event.m_segmentCost = 0.3f;
    event.m_entryName.Set(QString(100, QLatin1Char('e')));
    // The dash takes three bytes in UTF-8, which makes the text 31 bytes long, within the 39 that
    // a description can hold.
    event.m_description.Set(QStringLiteral("Connected at 28800 bps — fine"));
    event.m_kind = BILL_EXIT_WHILE_CONNECTED;
    event.m_callCost = 0.4f;

    auto item = std::make_unique<CLaunchObj>();
    item->m_application.Set(QStringLiteral("/usr/bin/mail client"));
    item->m_parameters.Set(QStringLiteral("--check \"inbox\""));
    item->m_directory.Set(QStringLiteral("/home/ünïcode"));
    item->m_showMode = 3;
    // The largest value of an unsigned 16-bit field.
    item->m_delay = 65535;
    item->m_windowTitle.Set(QString(255, QLatin1Char('w')));
    item->m_multiple = 1;
    item->m_closeOnEnd = 0;
    original.m_launchItems.push_back(std::move(item));

    const CProviderBytes stored = StoreProvider(original);
    QCOMPARE(stored.cause, 0);
    const CProviderReadResult read = Read(stored.bytes);
    QCOMPARE(read.cause, 0);
    QVERIFY(read.provider);
    const CProviderObj& copy = *read.provider;

    QCOMPARE(copy.m_graceHours, original.m_graceHours);
    QCOMPARE(copy.m_exceedHours, original.m_exceedHours);
    QCOMPARE(copy.m_exceedRate, original.m_exceedRate);
    QCOMPARE(copy.m_currentRate, original.m_currentRate);
    QCOMPARE(copy.m_callCost, original.m_callCost);
    QCOMPARE(copy.m_cycleCost, original.m_cycleCost);
    QCOMPARE(copy.m_isNew, original.m_isNew);
    QCOMPARE(copy.m_lastBilled, original.m_lastBilled);
    QCOMPARE(copy.m_callElapsed, original.m_callElapsed);
    QCOMPARE(copy.m_freeLeft, original.m_freeLeft);
    QCOMPARE(copy.m_cycleTime, original.m_cycleTime);
    QCOMPARE(copy.m_segmentCost, 0.0f);
    QCOMPARE(copy.m_now, 0);
    QCOMPARE(copy.m_segmentTime, 0);
    QCOMPARE(copy.m_exceedAfter, CProviderObj::DefaultExceedAfter);

    QCOMPARE(copy.m_rates.size(), std::size_t(2));
    const CDailyBreakdownObj& rateCopy = *copy.m_rates.front();
    QCOMPARE(rateCopy.m_fromHour, rate.m_fromHour);
    QCOMPARE(rateCopy.m_fromMinute, rate.m_fromMinute);
    QCOMPARE(rateCopy.m_toHour, rate.m_toHour);
    QCOMPARE(rateCopy.m_toMinute, rate.m_toMinute);
    QCOMPARE(rateCopy.m_days, rate.m_days);
    QCOMPARE(rateCopy.m_rate, rate.m_rate);
    QCOMPARE(copy.m_rates[1]->m_days, (std::array<uint8_t, 7>{0, 0, 0, 0, 0, 1, 1}));

    QCOMPARE(copy.m_history.size(), std::size_t(1));
    const CBillHistoryObj& eventOriginal = original.m_history.front();
    const CBillHistoryObj& eventCopy = copy.m_history.front();
    QCOMPARE(eventCopy.m_when, eventOriginal.m_when);
    QCOMPARE(eventCopy.m_segmentTime, eventOriginal.m_segmentTime);
    QCOMPARE(eventCopy.m_oldRate, eventOriginal.m_oldRate);
    QCOMPARE(eventCopy.m_newRate, eventOriginal.m_newRate);
    QCOMPARE(eventCopy.m_segmentCost, eventOriginal.m_segmentCost);
    QCOMPARE(eventCopy.m_entryName.Text(), eventOriginal.m_entryName.Text());
    QCOMPARE(eventCopy.m_description.Text(), eventOriginal.m_description.Text());
    QCOMPARE(eventCopy.m_kind, eventOriginal.m_kind);
    QCOMPARE(eventCopy.m_callCost, eventOriginal.m_callCost);

    QCOMPARE(copy.m_launchItems.size(), std::size_t(1));
    const CLaunchObj& itemOriginal = *original.m_launchItems.front();
    const CLaunchObj& itemCopy = *copy.m_launchItems.front();
    QCOMPARE(itemCopy.m_application.Text(), itemOriginal.m_application.Text());
    QCOMPARE(itemCopy.m_parameters.Text(), itemOriginal.m_parameters.Text());
    QCOMPARE(itemCopy.m_directory.Text(), itemOriginal.m_directory.Text());
    QCOMPARE(itemCopy.m_showMode, itemOriginal.m_showMode);
    QCOMPARE(itemCopy.m_delay, itemOriginal.m_delay);
    QCOMPARE(itemCopy.m_windowTitle.Text(), itemOriginal.m_windowTitle.Text());
    QCOMPARE(itemCopy.m_multiple, itemOriginal.m_multiple);
    QCOMPARE(itemCopy.m_closeOnEnd, itemOriginal.m_closeOnEnd);
}

void TestProviderFile::fileWithNoObjectHoldsNoProvider() {
    // Two zero bytes are a reference to no object. That is a complete file, unlike an empty one,
    // which is refused with cause 3.
    const CProviderReadResult read = Read(QByteArray::fromHex("0000"));
    QCOMPARE(read.cause, 0);
    QVERIFY(!read.provider);
}

// The rows settle which cause goes with which damage: 1 for a text length that its field does not
// allow, 3 for input that ends early, 5 for a number or tag that names nothing usable, 6 for an
// object of the wrong class or one already taken, and 7 for a wrong schema.
void TestProviderFile::failureCauses_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("cause");

    QTest::newRow("empty file") << QByteArray() << 3;
    // Drops the last three bytes of the rate, so the input ends inside the element.
    QTest::newRow("rate cut short") << WithDefaultRates().bytes().chopped(3) << 3;
    QTest::newRow("unknown class name") << QByteArray(ArchiveBytes().newClass("CFooObj")) << 6;
    // No name bytes follow the length, yet the cause is 6 and not 3. The length has to be judged
    // before an attempt to read the name.
    QTest::newRow("class name of 64 characters, not read")
        << QByteArray(ArchiveBytes().u16(0xFFFF).u16(0).u16(64)) << 6;
    QTest::newRow("class name of 65535 characters")
        << QByteArray(ArchiveBytes().u16(0xFFFF).u16(0).u16(0xFFFF)) << 6;
    // The name has to match as a whole; a known name that merely begins with it is not enough.
    QTest::newRow("class name is a prefix")
        << QByteArray(ArchiveBytes().newClass("CProvider")) << 6;
    QTest::newRow("provider of schema 1")
        << QByteArray(ArchiveBytes().newClass("CProviderObj", 1).defaultProviderHead()) << 7;
    QTest::newRow("list of schema 1")
        << QByteArray(ProviderHead().newClass("CObList", 1).u16(0)) << 7;
    {
        ArchiveBytes file = WithDefaultRates();
        // Launch items are the ones stored with schema 1, so here 0 is the wrong number, while the
        // provider, a list and a history record are refused for having 1.
        file.classTag(3).u16(0).i32(0).i32(0).classTag(3).u16(1).newClass("CLaunchObj", 0);
        EmptyLaunchFields(file);
        QTest::newRow("launch item of schema 0") << QByteArray(file) << 7;
    }
    // Numbers 1 to 6 are given at this point, so 9 does not exist yet.
    QTest::newRow("class tag of a number not given")
        << QByteArray(WithDefaultRates().classTag(9).u16(0)) << 5;
    // Number 2 is the provider itself, an object, and a class tag may not point at an object.
    QTest::newRow("class tag of an object")
        << QByteArray(WithDefaultRates().classTag(2).u16(0)) << 5;
    QTest::newRow("class tag 0x8000") << QByteArray(WithDefaultRates().classTag(0)) << 5;
    QTest::newRow("object number not given") << QByteArray(WithDefaultRates().u16(9)) << 5;
    // The reverse case: 3 is the list class, used where an object's number is needed.
    QTest::newRow("object number of a class") << QByteArray(WithDefaultRates().u16(3)) << 5;
    // Number 4 exists and has the right class, but it already serves as the rate list. One list
    // may not fill two places, so the cause is 6 and not 5.
    QTest::newRow("object number of the rate list, read before")
        << QByteArray(WithDefaultRates().u16(4).i32(0).i32(0).classTag(3).u16(0)) << 6;
    // The provider is still being read when its own number turns up as its rate list.
    QTest::newRow("object number of the provider") << QByteArray(ProviderHead().u16(2)) << 6;
    QTest::newRow("file holds a list")
        << QByteArray(ArchiveBytes().newClass("CObList").u16(0)) << 6;
    QTest::newRow("file holds a rate")
        << QByteArray(ArchiveBytes().newClass("CDailyBreakdownObj").defaultRateFields()) << 6;
    // Here CDailyBreakdownObj takes number 3, so the tag in the added tail does not name a list.
    // The rows expect 6 for the rate list itself.
    QTest::newRow("rates are a rate, not a list")
        << FinishAfterRates(ProviderHead().newClass("CDailyBreakdownObj").defaultRateFields()) << 6;
    QTest::newRow("rates are no object") << FinishAfterRates(ProviderHead().u16(0)) << 6;
    QTest::newRow("rate list holds no object")
        << FinishAfterRates(ProviderHead().newClass("CObList").u16(1).u16(0)) << 6;
    {
        ArchiveBytes file = ProviderHead();
        file.newClass("CObList").u16(1).newClass("CBillHistoryObj");
        HistoryFields(file, 1, BILL_CONNECT, "x", "");
        QTest::newRow("rate list holds a history record") << FinishAfterRates(file) << 6;
    }
    {
        // The kind is checked once the element is complete, so the short record counts first.
        ArchiveBytes file = ProviderHead();
        file.newClass("CObList").u16(1).newClass("CBillHistoryObj").i32(1);
        QTest::newRow("rate list holds a short history record") << QByteArray(file) << 3;
    }
    {
        ArchiveBytes file = ProviderHead();
        file.newClass("CObList").u16(1);
        // Makes 21 lists, each one the single element of the list before, with a reference to no
        // object in the innermost.
        for (int depth = 0; depth < 20; ++depth)
            file.classTag(3).u16(1);
        file.u16(0);
        QTest::newRow("lists nested in lists") << QByteArray(file) << 6;
    }
    {
        ArchiveBytes file = WithDefaultRates();
        file.classTag(3).u16(1).newClass("CBillHistoryObj");
        // 100 characters are the most an entry name holds, as the round trip shows; with 101 the
        // stored length is past the field.
        HistoryFields(file, 1, BILL_CONNECT, QByteArray(101, 'n'), "");
        QTest::newRow("entry name longer than its field") << QByteArray(file) << 1;
    }
    {
        ArchiveBytes file = WithDefaultRates();
        file.classTag(3).u16(1).newClass("CBillHistoryObj");
        // A stored length of 0 is refused, because even an empty text counts its closing zero and
        // has length 1.
        file.i32(1).i32(0).f32(0).u8(0).f32(0).f32(0).f32(0).u16(0);
        QTest::newRow("text without its zero") << QByteArray(file) << 1;
    }
    // The history list reads its records in place; it refuses what the other lists refuse.
    QTest::newRow("history list holds no object")
        << QByteArray(WithDefaultRates().classTag(3).u16(1).u16(0)) << 6;
    QTest::newRow("history list holds a rate") << QByteArray(WithDefaultRates()
                                                                 .classTag(3)
                                                                 .u16(1)
                                                                 .classTag(5)
                                                                 .defaultRateFields()
                                                                 .i32(0)
                                                                 .i32(0)
                                                                 .classTag(3)
                                                                 .u16(0))
                                               << 6;
    // The rate breaks off after two bytes. As in the rate list, the missing bytes are reported
    // before the wrong class.
    QTest::newRow("history list holds a short rate")
        << QByteArray(WithDefaultRates().classTag(3).u16(1).classTag(5).u16(0)) << 3;
    {
        ArchiveBytes file = WithDefaultRates();
        file.classTag(3).u16(1).newClass("CBillHistoryObj", 1);
        HistoryFields(file, 1, BILL_CONNECT, "x", "");
        QTest::newRow("history record of schema 1") << QByteArray(file) << 7;
    }
    // Records 9, 10 and 11, each naming its class by tag after the first.
    const auto historyOfThree = [] {
        // The count says four but three records are written, numbers 9 to 11, so that each row can
        // supply the fourth itself.
        ArchiveBytes file = WithDefaultRates();
        file.classTag(3).u16(4).newClass("CBillHistoryObj");
        HistoryFields(file, 1, BILL_CONNECT, "x", "");
        for (int record = 0; record < 2; ++record) {
            file.classTag(8);
            HistoryFields(file, 2, BILL_DISCONNECT, "x", "");
        }
        return file;
    };
    QTest::newRow("history record after three is a rate")
        << QByteArray(historyOfThree().classTag(5).defaultRateFields()) << 6;
    QTest::newRow("history record taken again") << QByteArray(historyOfThree().u16(9)) << 6;
    // 9 is the first record, an object, so as a class tag it gives 5; the row before uses 9 as an
    // object number and gets 6.
    QTest::newRow("history record of an object's number")
        << QByteArray(historyOfThree().classTag(9)) << 5;
    {
        ArchiveBytes file = historyOfThree();
        // Completes the history, so that the wrong class is met in the launch list and not
        // earlier.
        file.classTag(8);
        HistoryFields(file, 3, BILL_CONNECT, "x", "");
        file.i32(0).i32(0).classTag(3).u16(1).classTag(8);
        HistoryFields(file, 4, BILL_CONNECT, "x", "");
        QTest::newRow("launch list holds a history record") << QByteArray(file) << 6;
    }
    {
        ArchiveBytes file = historyOfThree();
        file.classTag(8);
        HistoryFields(file, 3, BILL_CONNECT, "x", "");
        // Read as a list, its time would give one element: number 1, a class.
        file.i32(0).i32(0).classTag(8);
        // Stored low half first, 0x00010001 would read as a count of 1 and then object number 1,
        // the provider class, which gives cause 5. The expected 6 therefore shows that the class
        // was checked before the contents were taken for a list.
        HistoryFields(file, 0x00010001, BILL_CONNECT, "x", "");
        QTest::newRow("launch items are a history record, not a list") << QByteArray(file) << 6;
    }
}

void TestProviderFile::failureCauses() {
    QFETCH(QByteArray, file);
    QFETCH(int, cause);
    const CProviderReadResult read = Read(file);
    // A refused file must not leave a partly filled provider behind.
    QVERIFY(!read.provider);
    QCOMPARE(read.cause, cause);
}

// Records well inside a long history are read with fewer checks than those near its end;
// they are refused for the same faults. The damaged one is record 6 of 12.
void TestProviderFile::damagedRecordAmidALongHistory_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("cause");

    const auto damaged = [](const RecordWriter& write) {
        // Index 5 counts from 0. The record class has been introduced by then, and six more
        // records follow.
        return ProviderWithHistory(12, 5, write);
    };
    const auto fields = [](const QByteArray& entry, const QByteArray& description) {
        // The texts are captured by value because the writer runs after the lambda that made it
        // has returned.
        return [entry, description](ArchiveBytes& file) {
            file.classTag(8);
            HistoryFields(file, 7, BILL_CONNECT, entry, description);
        };
    };
    // The control row: a file built the same way with a proper record must be accepted, otherwise
    // the refusals below would say nothing about the damage.
    QTest::newRow("sound") << damaged(fields("x", "y")) << 0;
    QTest::newRow("entry name longer than its field")
        << damaged(fields(QByteArray(101, 'n'), "")) << 1;
    QTest::newRow("description longer than its field")
        << damaged(fields("x", QByteArray(40, 'd'))) << 1;
    QTest::newRow("text without its zero") << damaged([](ArchiveBytes& file) {
        file.classTag(8).i32(1).i32(0).f32(0).u8(0).f32(0).f32(0).f32(0).u16(0);
    }) << 1;
    QTest::newRow("record is a rate")
        << damaged([](ArchiveBytes& file) { file.classTag(5).defaultRateFields(); }) << 6;
    QTest::newRow("record is no object") << damaged([](ArchiveBytes& file) { file.u16(0); }) << 6;
    // Number 9 is the first record of this history, already in its place.
    QTest::newRow("record taken again") << damaged([](ArchiveBytes& file) { file.u16(9); }) << 6;
    QTest::newRow("class tag of an object")
        << damaged([](ArchiveBytes& file) { file.classTag(9); }) << 5;
    // Number 40 is beyond what has been given by then; the record just before has number 13.
    QTest::newRow("class tag of a number not given")
        << damaged([](ArchiveBytes& file) { file.classTag(40); }) << 5;
}

void TestProviderFile::damagedRecordAmidALongHistory() {
    QFETCH(QByteArray, file);
    QFETCH(int, cause);
    const CProviderReadResult read = Read(file);
    QCOMPARE(read.cause, cause);
    QCOMPARE(bool(read.provider), cause == 0);
    if (!read.provider)
        return;
    const std::vector<CBillHistoryObj>& history = read.provider->m_history;
    QCOMPARE(history.size(), std::size_t(12));
    for (std::size_t i = 0; i < history.size(); ++i) {
        // The replaced record has shorter texts than its neighbours. Correct values after it show
        // that the reader went on at the right byte.
        QCOMPARE(history[i].m_when, i == 5 ? 7 : 1000 + int(i));
        QCOMPARE(history[i].m_entryName.Bytes(), i == 5 ? QByteArray("x") : "Home ISP");
        QCOMPARE(history[i].m_description.Bytes(), i == 5 ? QByteArray("y") : "");
        QCOMPARE(history[i].m_callCost, 1.5f);
    }
}

void TestProviderFile::nonFiniteAmountsOfARecordReadAsZero_data() {
    QTest::addColumn<int>("amount");
    QTest::addColumn<float>("stored");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One amount at a time, so each row also shows that the other three are left alone.
    for (const int amount : {0, 1, 2, 3}) {
        QTest::addRow("amount %d NaN", amount) << amount << nan;
        QTest::addRow("amount %d infinite", amount) << amount << inf;
        QTest::addRow("amount %d minus infinite", amount) << amount << -inf;
        // The largest finite values sit right next to the infinite ones.
        QTest::addRow("amount %d largest", amount) << amount << std::numeric_limits<float>::max();
        QTest::addRow("amount %d most negative", amount)
            << amount << std::numeric_limits<float>::lowest();
    }
}

// In a record near the start of a long history and in its last one.
void TestProviderFile::nonFiniteAmountsOfARecordReadAsZero() {
    QFETCH(int, amount);
    QFETCH(float, stored);
    float amounts[4] = {0.5f, 0.25f, 0.75f, 1.5f}; // old rate, segment cost, new rate, call
    // The array follows the order in the file, with the kind byte between the first and the second
    // amount.
    amounts[amount] = stored;
    const auto write = [&amounts](ArchiveBytes& file) {
        file.classTag(8).i32(7).i32(60).f32(amounts[0]).u8(BILL_DISCONNECT);
        file.f32(amounts[1]).f32(amounts[2]).f32(amounts[3]).text("x").text("y");
    };
    // A value that is not finite becomes 0 and the file is still accepted. The largest float has
    // the bits 0x7F7FFFFF and infinity 0x7F800000, so a limit off by one would wipe a proper
    // value.
    const float expected = std::isfinite(stored) ? stored : 0.0f;
    // Index 2 has nine records after it and index 11 has none, so both ways of reading a record
    // are used.
    for (const int at : {2, 11}) {
        const CProviderReadResult read = Read(ProviderWithHistory(12, at, write));
        QCOMPARE(read.cause, 0);
        const CBillHistoryObj& record = read.provider->m_history[std::size_t(at)];
        const float read4[4] = {record.m_oldRate, record.m_segmentCost, record.m_newRate,
                                record.m_callCost};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(read4[i], i == amount ? expected : amounts[i]);
        QCOMPARE(record.m_kind, uint8_t(BILL_DISCONNECT));
        QCOMPARE(record.m_entryName.Bytes(), "x");
    }
}

void TestProviderFile::everyPrefixOfAFileIsRefused() {
    const QByteArray file = StoreProvider(*ProviderWithRecords(2)).bytes;
    // The whole file has to be readable, or the refusals of its shorter forms would prove nothing.
    QVERIFY(Read(file).provider);
    // Cuts at each byte from 0 up to one short of the end, so within class names, tags, numbers
    // and texts. The cause must be the early end every time, never a misread value.
    for (qsizetype length = 0; length < file.size(); ++length) {
        const CProviderReadResult read = Read(file.left(length));
        QVERIFY2(!read.provider, qPrintable(QString::number(length)));
        QCOMPARE(read.cause, int(ARCHIVE_END_OF_FILE));
    }
}

void TestProviderFile::numberingLimit() {
    // Eleven numbers besides the history records: seven classes and objects up to the
    // history list, the record class, then the launch list, its class and its one item.
    const int fitting = CArchive::MaxNumberedItems - 11;
    QVERIFY(Read(ProviderWithHistory(fitting)).provider);
    // One record more pushes the last object, the launch item, one number past the limit.
    const CProviderReadResult over = Read(ProviderWithHistory(fitting + 1));
    QVERIFY(!over.provider);
    QCOMPARE(over.cause, int(ARCHIVE_BAD_INDEX));

    // The writer has to stop at the same count as the reader; otherwise it could produce files
    // that cannot be read back.
    QCOMPARE(StoreProvider(*ProviderWithRecords(fitting)).bytes, ProviderWithHistory(fitting));
    const CProviderBytes refused = StoreProvider(*ProviderWithRecords(fitting + 1));
    QCOMPARE(refused.cause, int(ARCHIVE_BAD_INDEX));
}

void TestProviderFile::textsAreCutAtCapacity_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    QTest::newRow("fits") << QStringLiteral("abcd") << QStringLiteral("abcd");
    QTest::newRow("one over") << QStringLiteral("abcde") << QStringLiteral("abcd");
    QTest::newRow("empty") << QString() << QString();
    // A field of 5 holds four bytes and a zero. The first three letters and the two bytes of the
    // last character make five, so that character is dropped whole rather than split.
    QTest::newRow("two-byte character across the end")
        << QStringLiteral("abcé") << QStringLiteral("abc");
    QTest::newRow("three-byte character across the end")
        << QStringLiteral("ab€") << QStringLiteral("ab");
    QTest::newRow("four-byte character filling it") << QStringLiteral("😀") << QStringLiteral("😀");
    // One byte and four make five, so just the first letter stays, although three bytes are left
    // free.
    QTest::newRow("four-byte character after one") << QStringLiteral("a😀") << QStringLiteral("a");
    QTest::newRow("zero ends the text")
        << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("a");
}

// Texts are copied a word of eight bytes at a time; the zero may be anywhere in a word.
void TestProviderFile::textEndsAtItsFirstZero_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("stored");

    const QByteArray letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP";
    // The sizes lie on and around multiples of eight, where the word copy changes over to the
    // remaining bytes. 39 is the most that the tested field holds.
    for (const int size : {7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 39}) {
        const QByteArray text = letters.left(size);
        QTest::addRow("%d bytes, no zero", size) << text << text;
        // For 17 bytes the zeros go to 0, 8 and 16: the start of the first word, the start of the
        // second, and the single byte left over.
        for (const int zero : {0, size / 2, size - 1})
            QTest::addRow("%d bytes, zero at %d", size, zero)
                << QByteArray(text).replace(zero, 1, QByteArray(1, '\0')) << text.left(zero);
    }
    // A byte just above the zero is where a word's test for zeros can mark falsely.
    QTest::newRow("zero then a one")
        << QByteArray("abcdefghij\0\x01klmnop", 17) << QByteArray("abcdefghij");
    QTest::newRow("one before the zero")
        << QByteArray("abcdefghi\x01\0klmnop", 17) << QByteArray("abcdefghi\x01");
    // Bytes of 0x80 and above must not be taken for zeros. They are kept as they are, although
    // they do not form proper UTF-8.
    QTest::newRow("high bytes, no zero") << QByteArray("\x80\xff\x81\xfe\x80\xff\x81\xfe\x80")
                                         << QByteArray("\x80\xff\x81\xfe\x80\xff\x81\xfe\x80");
    // Without a zero among them, 40 bytes lose the last one to make room for the closing zero.
    QTest::newRow("40 bytes, cut to 39") << letters.left(40) << letters.left(39);
    QTest::newRow("longer than the field, zero past it")
        << letters + QByteArray(1, '\0') << letters.left(39);
    // Cutting at 39 would leave the first half of the character, so the text ends at 38.
    QTest::newRow("two-byte character across the end")
        << letters.left(38) + "\xc3\xa9" << letters.left(38);
}

void TestProviderFile::textEndsAtItsFirstZero() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, stored);
    CFixedText<40> field;
    field.SetBytes(bytes);
    QCOMPARE(field.Bytes(), stored);
    QCOMPARE(field.c_str()[field.Length()], '\0');
    // The same bytes as a history record's description in a file, which holds no longer text.
    if (bytes.size() > 40)
        return;
    ArchiveBytes file = WithDefaultRates();
    file.classTag(3).u16(1).newClass("CBillHistoryObj");
    file.i32(1).i32(60).f32(0.5f).u8(BILL_CONNECT).f32(0.25f).f32(0.75f).f32(1.5f).text("x");
    // The length and bytes are written raw, with no closing zero added. A text whose stored bytes
    // hold no zero is thus accepted and gets its end from the field.
    file.u16(static_cast<uint16_t>(bytes.size())).raw(bytes);
    file.i32(0).i32(0).classTag(3).u16(0);
    const CProviderReadResult read = Read(file);
    QCOMPARE(read.cause, 0);
    QCOMPARE(read.provider->m_history.front().m_description.Bytes(), stored);
    // And well inside a long history, read with fewer checks.
    const CProviderReadResult amid = Read(ProviderWithHistory(12, 4, [&bytes](ArchiveBytes& file) {
        file.classTag(8).i32(1).i32(60).f32(0.5f).u8(BILL_CONNECT).f32(0.25f).f32(0.75f);
        file.f32(1.5f).text("x").u16(static_cast<uint16_t>(bytes.size())).raw(bytes);
    }));
    QCOMPARE(amid.cause, 0);
    QCOMPARE(amid.provider->m_history[4].m_description.Bytes(), stored);
    // The next record shows that the reader moves on by the stored length, not by the length of
    // the text, which a zero may have ended earlier.
    QCOMPARE(amid.provider->m_history[5].m_entryName.Bytes(), "Home ISP");
}

void TestProviderFile::textsAreCutAtCapacity() {
    QFETCH(QString, text);
    QFETCH(QString, stored);
    CFixedText<5> field(text);
    // A null QString equals an empty one in this comparison, which the empty row relies on.
    QCOMPARE(field.Text(), stored);
    QVERIFY(field.Length() <= 4);
    QCOMPARE(field.c_str()[field.Length()], '\0');
}

void TestProviderFile::fileIsReplacedWhole() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Home.provider"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the 125 bytes to come, so writing over the old content without cutting
        // it would leave a visible rest.
        old.write(QByteArray(4096, 'x'));
    }
    CProviderObj provider;
    QCOMPARE(WriteProviderFile(provider, path), 0);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), WorkedExampleBytes());
    // The provider file must be alone in the directory: no temporary file may remain after a save.
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files), QStringList{"Home.provider"});
}

void TestProviderFile::failedStoreLeavesOldFile() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Home.provider"));
    CProviderObj provider;
    QCOMPARE(WriteProviderFile(provider, path), 0);
    // This many records go over the limit by eleven, so storing fails. The old file must then keep
    // its bytes, and no temporary file may be left.
    const auto tooMany = ProviderWithRecords(CArchive::MaxNumberedItems);
    QCOMPARE(WriteProviderFile(*tooMany, path), int(ARCHIVE_BAD_INDEX));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), WorkedExampleBytes());
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files), QStringList{"Home.provider"});
}

void TestProviderFile::staleSaveFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("removed");
    // A removable name is a provider file's name plus a dot and six characters. The file is new
    // and still open during the test, so neither its age nor an open handle keeps it; only the
    // lock does.
    QTest::newRow("left by a kill") << "Metro.provider.aB3xY9" << false << true;
    QTest::newRow("still being written") << "Metro.provider.aB3xY9" << true << false;
    QTest::newRow("the provider file itself") << "Metro.provider" << false << false;
    QTest::newRow("five characters") << "Metro.provider.aB3xY" << false << false;
    QTest::newRow("not a temporary name") << "Metro.provider.bak" << false << false;
    QTest::newRow("another program's file") << "Metro.txt.aB3xY9" << false << false;
}

void TestProviderFile::staleSaveFiles() {
    QFETCH(QString, name);
    QFETCH(bool, locked);
    QFETCH(bool, removed);
    QTemporaryDir directory;
    const QString path = QDir(directory.path()).filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("half a provider") > 0);
    // Sends the buffered bytes to the file now, as the object stays open until the test ends.
    file.flush();
    // A save in progress holds its temporary file's lock.
    if (locked)
        QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);

    RemoveStaleSaveFiles(directory.path());
    QCOMPARE(QFile::exists(path), !removed);
}

QTEST_GUILESS_MAIN(TestProviderFile)
#include "tst_provider_file.moc"
