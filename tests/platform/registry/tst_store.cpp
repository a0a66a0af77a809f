/*
 * Exercises SqliteRegistry through its public calls, and its files through raw bytes and direct
 * SQLite access. Tests of keys and values start from a fresh hive in memory, write to it, and
 * compare reads or the text lines of DumpRegistry. Tests of files work in a temporary folder,
 * where helpers produce sound, damaged or foreign databases; connections are closed before file
 * bytes are compared, because recent writes may still sit in the log beside the file. Refusal
 * tests take a copy of the state first and compare it after the attempt.
 */
#include "tst_registry.h"

#include "Counter.h"
#include "RegistryDump.h"
#include "platform/registry/SqliteRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::RegValue;
using platform::SqliteRegistry;

namespace {

// Callers count on starting from an empty hive. Failure ends the whole program with qFatal,
// because QVERIFY returns without a value and so cannot be used in a function that returns one.
std::unique_ptr<SqliteRegistry> memoryHive() {
    auto registry = SqliteRegistry::openInMemory();
    if (!registry)
        qFatal("no in-memory registry");
    return registry;
}

// A file that cannot be opened gives the same empty array as an empty file;
// foreignDatabaseMidTransaction uses this to notice a journal that was never made.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if all the bytes were accepted. Truncating leaves nothing of a longer earlier file,
// and the QFile closes on return, so the next reader finds the content in place.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A registry file big enough to span many pages.
QByteArray fullRegistryFile(const QString& scratch) {
    {
        // The inner block ends the connection before the file is read. In write-ahead mode new
        // pages may exist only in the log, and SQLite copies them into the main file when the last
        // connection closes.
        QString error;
        const auto registry = SqliteRegistry::open(scratch, &error);
        if (!registry)
            qFatal("%s", qPrintable(error));
        // Spreads 400 values over 20 keys: entries 7, 27, 47 and so on go to Entries\7. Each value
        // is 100 letters and a zero, so the data alone is 40,400 bytes, nearly ten pages of 4096,
        // which leaves room to damage one page in the middle.
        for (int i = 0; i < 400; ++i)
            registry->writeValue(QStringLiteral("Entries\\%1").arg(i % 20), QString::number(i),
                                 RegValue::fromString(QString(100, u'x')));
    }
    return readFile(scratch);
}

// Gives the bytes of a sound SQLite file whose only table is not one of the registry's. A refusal
// must then come from what the database holds, not from a broken file format.
QByteArray foreignDatabase(const QString& scratch) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(scratch).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('keep me');", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    return readFile(scratch);
}

// Another program's database caught in the middle of a transaction: the file and the
// journal that would roll it back.
QPair<QByteArray, QByteArray> foreignDatabaseMidTransaction(const QString& scratch) {
    // The table holds 500 rows of 300 random bytes, about 150,000 bytes in all, so the update
    // cannot fit in one cached page and SQLite has to write changed pages early.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(scratch).constData(), &db);
    // A one-page cache makes the update spill into the file before it commits.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 1; CREATE TABLE t(x);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                 "INSERT INTO t SELECT randomblob(300) FROM n;"
                 "BEGIN; UPDATE t SET x = randomblob(300);",
                 nullptr, nullptr, nullptr);
    // Both files must be copied while the transaction is open. ROLLBACK puts the old pages back
    // and, in DELETE mode, removes the journal, so a later copy would catch nothing unfinished.
    const QPair<QByteArray, QByteArray> caught{readFile(scratch), readFile(scratch + "-journal")};
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // An empty journal would be taken by damagedFileIsRefusedUntouched for "none beside the file",
    // and its row would quietly test something else.
    if (caught.second.isEmpty())
        qFatal("no journal to test with");
    return caught;
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // m_had is kept apart from the value because a variable that is set but empty must come back
    // as set, while an unset one must be removed again.
    explicit EnvGuard(const char* name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvGuard() {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; a string literal does.
    const char* m_name;
    bool m_had;
    QByteArray m_value;
};

} // namespace

void StoreTest::valueKeepsTypeAndBytes_data() {
    QTest::addColumn<RegValue>("value");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QByteArray>("bytes");
    // Nine characters and the terminating zero make ten bytes. The length is given because a
    // QByteArray built from a bare literal stops at the first zero.
    QTest::newRow("text") << RegValue::fromString("Phone=123") << 1u
                          << QByteArray("Phone=123\0", 10);
    QTest::newRow("empty text") << RegValue::fromString("") << 1u << QByteArray("\0", 1);
    // In UTF-8 the umlaut and the sharp s take two bytes each and the euro sign three, so the
    // eight characters and the zero come to 12 bytes. The literal is split before "e" because that
    // letter would otherwise be read as another digit of the hex escape.
    QTest::newRow("text beyond ASCII") << RegValue::fromString(QStringLiteral("Grüße €")) << 1u
                                       << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                     "e \xE2\x82\xAC\0",
                                                     12);
    // Zeros at both ends show that binary data is kept by length and is neither cut at a zero nor
    // given an extra one.
    QTest::newRow("binary with zeros") << RegValue::fromBinary(QByteArray("\0\x01\xFF\0", 4)) << 3u
                                       << QByteArray("\0\x01\xFF\0", 4);
    QTest::newRow("empty binary") << RegValue::fromBinary({}) << 3u << QByteArray();
    // The lowest byte comes first, so 0x1234560C must be stored as 0C 56 34 12.
    QTest::newRow("dword, little-endian")
        << RegValue::fromDword(0x1234560C) << 4u << QByteArray("\x0C\x56\x34\x12", 4);
}

void StoreTest::valueKeepsTypeAndBytes() {
    QFETCH(RegValue, value);
    QFETCH(uint, type);
    QFETCH(QByteArray, bytes);
    const auto registry = memoryHive();
    // Overwriting replaces the type as well as the bytes.
    QVERIFY(registry->writeValue("Section", "Item", RegValue::fromDword(99)));
    QVERIFY(registry->writeValue("Section", "Item", value));
    const auto stored = registry->readValue("Section", "Item");
    QVERIFY(stored);
    QCOMPARE(stored->type, type);
    QCOMPARE(stored->data, bytes);
}

void StoreTest::dwordReadsFourStoredBytes_data() {
    QTest::addColumn<RegValue>("value");
    QTest::addColumn<qint64>("expected"); // -1: reads as missing
    QTest::newRow("dword") << RegValue::fromDword(12) << qint64(12);
    // As a qint64 this is 4294967295, a positive number, so it cannot be mistaken for the -1 that
    // marks a missing result.
    QTest::newRow("dword all ones") << RegValue::fromDword(0xFFFFFFFF) << qint64(0xFFFFFFFF);
    QTest::newRow("binary of four")
        << RegValue::fromBinary("\x78\x56\x34\x12") << qint64(0x12345678);
    // The bytes 01 00 00 00 give 1; the two FF bytes after them must not count.
    QTest::newRow("binary of six takes the first four")
        << RegValue::fromBinary(QByteArray("\x01\0\0\0\xFF\xFF", 6)) << qint64(1);
    QTest::newRow("binary of three") << RegValue::fromBinary("\x01\x02\x03") << qint64(-1);
    QTest::newRow("empty binary") << RegValue::fromBinary({}) << qint64(-1);
    // These four bytes would read as 12 if only the length mattered; the text type alone must rule
    // them out.
    QTest::newRow("text of four bytes")
        << RegValue{platform::REG_SZ, QByteArray("\x0C\0\0\0", 4)} << qint64(-1);
    QTest::newRow("text of a number") << RegValue::fromString("12") << qint64(-1);
}

void StoreTest::dwordReadsFourStoredBytes() {
    QFETCH(RegValue, value);
    QFETCH(qint64, expected);
    const auto registry = memoryHive();
    QVERIFY(registry->writeValue("Section", "Number", value));
    const auto stored = registry->readValue("Section", "Number");
    QVERIFY(stored);
    const auto number = stored->toDword();
    // For a row with -1 this checks that there is no number, and the comparison below is skipped.
    // The test on the optional also keeps it from being read while empty.
    QCOMPARE(number.has_value(), expected >= 0);
    if (number)
        QCOMPARE(qint64(*number), expected);
}

void StoreTest::textOfValue_data() {
    QTest::addColumn<RegValue>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << RegValue::fromString(QStringLiteral("Grüße"))
                          << QStringLiteral("Grüße");
    QTest::newRow("no terminating zero") << RegValue{platform::REG_SZ, "abc"} << "abc";
    // Six bytes are stored, but the text ends at the zero after "ab", so "cd" must not appear.
    QTest::newRow("stops at the first zero")
        << RegValue{platform::REG_SZ, QByteArray("ab\0cd\0", 6)} << "ab";
    // QString compares a null string and an empty one as equal, so this row and the next accept
    // either from toString().
    QTest::newRow("binary is no text") << RegValue::fromBinary(QByteArray("abc\0", 4)) << QString();
    QTest::newRow("dword is no text") << RegValue::fromDword(0x41414141) << QString();
}

void StoreTest::textOfValue() {
    QFETCH(RegValue, value);
    QFETCH(QString, text);
    QCOMPARE(value.toString(), text);
}

void StoreTest::unstorableWritesAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<RegValue>("value");
    const QString path = QStringLiteral("New\\Key");
    // Three bytes here and five in the next row lie on either side of the only length a dword may
    // have, which is four.
    QTest::newRow("dword of three bytes")
        << path << "n" << RegValue{platform::REG_DWORD, QByteArray(3, '\1')};
    QTest::newRow("dword of five bytes")
        << path << "n" << RegValue{platform::REG_DWORD, QByteArray(5, '\1')};
    QTest::newRow("unknown type 2") << path << "n" << RegValue{2, QByteArray("x\0", 2)};
    QTest::newRow("unknown type 0") << path << "n" << RegValue{0, QByteArray()};
    QTest::newRow("line break in a value name")
        << path << "two\nlines" << RegValue::fromString("x");
    // The zero is added as a QChar because a string made from a plain literal would end there and
    // the name would be just "a".
    QTest::newRow("zero in a value name")
        << path << QString("a") + QChar(0) + "b" << RegValue::fromString("x");
    // The parent "New" is made first; the refused child must take it back.
    QTest::newRow("line break in a key name")
        << QStringLiteral("New\\Bad\rKey") << "n" << RegValue::fromString("x");
}

void StoreTest::unstorableWritesAreRefused() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(RegValue, value);
    const auto registry = memoryHive();
    // The write must fail and also leave no trace. The line "[]" alone is the dump of a hive with
    // nothing but its root, so a leftover key or value anywhere would show, not only one under
    // New.
    QVERIFY(!registry->writeValue(path, name, value));
    QVERIFY(!registry->keyExists("New"));
    QCOMPARE(DumpRegistry(*registry), QStringList{"[]"});
}

void StoreTest::namesIgnoreCaseAndKeepFirstCase_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("other");
    QTest::newRow("ASCII") << "Fernhill Software"
                           << "FERNHILL software";
    // SQLite's own NOCASE folds only the ASCII letters, so this row and the ones after it need
    // Unicode folding. Case differs in both directions here, and the sharp s stays the same.
    QTest::newRow("Latin") << QStringLiteral("Größe Äpfel") << QStringLiteral("GRÖßE äPFEL");
    // The capital sigma lowers to the ordinary small sigma, but the second name ends in the final
    // form of the letter. Plain lower-casing would keep the two names apart; case folding brings
    // them together.
    QTest::newRow("Greek final sigma") << QStringLiteral("ΟΔΟΣ") << QStringLiteral("οδος");
    QTest::newRow("Cyrillic") << QStringLiteral("Настройки") << QStringLiteral("НАСТРОЙКИ");
}

void StoreTest::namesIgnoreCaseAndKeepFirstCase() {
    QFETCH(QString, first);
    QFETCH(QString, other);
    const auto registry = memoryHive();
    QVERIFY(registry->writeValue("Top\\" + first, first, RegValue::fromDword(1)));
    QVERIFY(registry->keyExists("TOP\\" + other));
    // With the other spelling this must reach the existing key and value and turn 1 into 2, not
    // add a second pair beside them.
    QVERIFY(registry->writeValue("top\\" + other, other, RegValue::fromDword(2)));
    QVERIFY(registry->createKey("Top\\" + other + "\\Child"));

    // One subkey and one value name, both as first written, show that the later spelling neither
    // replaced the first nor made a twin.
    QCOMPARE(registry->subkey("Top", 0), first);
    QCOMPARE(registry->subkey("Top", 1), std::nullopt);
    QCOMPARE(registry->valueNames("Top\\" + other), QStringList{first});
    QCOMPARE(registry->readValue("Top\\" + first, first)->toDword(), 2u);
    QCOMPARE(registry->subkey("Top\\" + first, 0), QStringLiteral("Child"));
}

void StoreTest::subkeysEnumerateInCreationOrder() {
    const auto registry = memoryHive();
    // The names are picked so that creation order differs from alphabetical order, with or without
    // regard to case.
    for (const char* name : {"Zulu", "alpha", "Mike"})
        QVERIFY(registry->createKey(QStringLiteral("List\\") + name));
    // A key two levels down must not be counted among the subkeys of List.
    QVERIFY(registry->createKey("List\\alpha\\Inner"));
    // Writing into an existing key does not move it.
    QVERIFY(registry->writeValue("List\\Zulu", "x", RegValue::fromDword(1)));

    QCOMPARE(registry->subkey("List", 0), QStringLiteral("Zulu"));
    QCOMPARE(registry->subkey("List", 1), QStringLiteral("alpha"));
    QCOMPARE(registry->subkey("List", 2), QStringLiteral("Mike"));
    // An index past the end, a negative index and a missing parent all give no name, so a caller
    // can count up from 0 until nothing comes back.
    QCOMPARE(registry->subkey("List", 3), std::nullopt);
    QCOMPARE(registry->subkey("List", -1), std::nullopt);
    QCOMPARE(registry->subkey("Missing", 0), std::nullopt);

    // An index is a position among the keys that exist, not a fixed number. With alpha gone, Mike
    // moves from 2 to 1, and the new key Bravo goes to the end at 2.
    QVERIFY(registry->deleteKey("List\\alpha"));
    QVERIFY(registry->createKey("List\\Bravo"));
    QCOMPARE(registry->subkey("List", 0), QStringLiteral("Zulu"));
    QCOMPARE(registry->subkey("List", 1), QStringLiteral("Mike"));
    QCOMPARE(registry->subkey("List", 2), QStringLiteral("Bravo"));
    QCOMPARE(registry->subkey("List", 3), std::nullopt);
}

void StoreTest::deleteKeyTakesSubtreeOnly() {
    const auto registry = memoryHive();
    const auto one = RegValue::fromDword(1);
    QVERIFY(registry->writeValue("Tree", "top", one));
    QVERIFY(registry->writeValue("Tree\\A", "mid", one));
    QVERIFY(registry->writeValue("Tree\\A\\Deep", "low", one));
    QVERIFY(registry->createKey("Tree\\B"));
    // Tree2 begins with the same letters as the deleted key, and Other\Tree ends with the same
    // name. A delete that matched by text prefix or by last name would take them too.
    QVERIFY(registry->writeValue("Tree2", "sibling", one));
    QVERIFY(registry->writeValue("Other\\Tree", "namesake", one));
    const QStringList untouched =
        DumpRegistry(*registry, "Tree2") + DumpRegistry(*registry, "Other");

    // The lower-case spelling must find the key as well.
    QVERIFY(registry->deleteKey("tree"));
    for (const char* gone : {"Tree", "Tree\\A", "Tree\\A\\Deep", "Tree\\B"})
        QVERIFY2(!registry->keyExists(gone), gone);
    QCOMPARE(DumpRegistry(*registry, "Tree2") + DumpRegistry(*registry, "Other"), untouched);
    // Nothing is left to delete, so the second call reports failure.
    QVERIFY(!registry->deleteKey("Tree"));

    // A key made again under the old name starts empty.
    QVERIFY(registry->createKey("Tree\\A"));
    QCOMPARE(registry->valueNames("Tree\\A"), QStringList());
    QCOMPARE(registry->subkey("Tree\\A", 0), std::nullopt);
    // Making Tree\A also made Tree again on the way, so a value row left behind by the delete
    // could come back to light here.
    QCOMPARE(registry->readValue("Tree", "top"), std::nullopt);
}

void StoreTest::hiveRootCannotBeDeleted() {
    const auto registry = memoryHive();
    QVERIFY(registry->writeValue("", "root value", RegValue::fromDword(1)));
    QVERIFY(registry->createKey("Child"));
    const QStringList before = DumpRegistry(*registry);
    // Both spellings name the root, since a lone backslash holds only empty segments. The root has
    // a value and a child so that a delete which refused only after removing something would
    // change the dump.
    QVERIFY(!registry->deleteKey(""));
    QVERIFY(!registry->deleteKey("\\"));
    QCOMPARE(DumpRegistry(*registry), before);
}

void StoreTest::deleteValue() {
    const auto registry = memoryHive();
    QVERIFY(registry->writeValue("K", "Name", RegValue::fromString("a")));
    // The empty name is a value of its own, which can be listed and deleted like the others.
    QVERIFY(registry->writeValue("K", "", RegValue::fromString("default")));
    QVERIFY(registry->writeValue("K", "Other", RegValue::fromString("b")));

    QVERIFY(registry->deleteValue("k", "NAME"));
    QCOMPARE(registry->readValue("K", "Name"), std::nullopt);
    QVERIFY(!registry->deleteValue("K", "Name"));
    // The extra parentheses are needed because the preprocessor would split the braced list at its
    // comma into two macro arguments.
    QCOMPARE(registry->valueNames("K"), (QStringList{"", "Other"}));

    QVERIFY(registry->deleteValue("K", ""));
    QCOMPARE(registry->valueNames("K"), QStringList{"Other"});
    // A write makes missing keys, but a delete must not: the call fails and Missing stays absent.
    QVERIFY(!registry->deleteValue("Missing", "Other"));
    QVERIFY(!registry->keyExists("Missing"));
}

void StoreTest::emptySegmentsAreIgnored_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("leading") << "\\A\\B";
    QTest::newRow("trailing") << "A\\B\\";
    QTest::newRow("doubled") << "A\\\\B";
    QTest::newRow("all of them") << "\\\\A\\\\B\\\\";
}

void StoreTest::emptySegmentsAreIgnored() {
    QFETCH(QString, path);
    const auto registry = memoryHive();
    QVERIFY(registry->writeValue(path, "v", RegValue::fromDword(7)));
    QVERIFY(registry->writeValue("\\", "at the root", RegValue::fromDword(8)));
    // Every row must end in this same hive: the root with its own value, then A, then A\B. An
    // empty segment treated as a name would add a key line. The value 7 has type 4 and is dumped
    // lowest byte first as 07,00,00,00.
    QCOMPARE(DumpRegistry(*registry), (QStringList{"[]", "\"at the root\" 4 08,00,00,00", "[A]",
                                                   "[A\\B]", "\"v\" 4 07,00,00,00"}));
    QVERIFY(registry->keyExists(path));
    QVERIFY(registry->keyExists(""));
}

void StoreTest::batchIsAllOrNothing() {
    const auto registry = memoryHive();
    auto writeBoth = [&](const QString& key) {
        return registry->writeValue(key, "one", RegValue::fromDword(1)) &&
               registry->writeValue(key + "\\Sub", "two", RegValue::fromDword(2));
    };
    // The writes stand before "&& false" so that they do run and the batch gives up only
    // afterwards; the other way round nothing would be written and there would be nothing to undo.
    QVERIFY(!registry->runInTransaction([&] { return writeBoth("Refused") && false; }));
    QVERIFY(!registry->keyExists("Refused"));

    // The outer batch ignores the result of the inner one and returns true, so Kept must be stored
    // although Inner was undone within the same transaction.
    QVERIFY(registry->runInTransaction([&] {
        // An inner batch that gives up takes back only its own writes.
        registry->runInTransaction([&] { return writeBoth("Inner") && false; });
        return writeBoth("Kept");
    }));
    QVERIFY(!registry->keyExists("Inner"));
    QCOMPARE(registry->readValue("Kept\\Sub", "two")->toDword(), 2u);
}

void StoreTest::failedStepInsideBatchLeavesTheRest() {
    const auto registry = memoryHive();
    // Each refused write has to undo its own partial work without ending the batch. Half is made
    // before its bad child is refused, so it must be gone even though the batch commits. The
    // lambda returns true only if the three writes went as expected, so QVERIFY checks the
    // outcomes and the commit together.
    QVERIFY(registry->runInTransaction([&] {
        const bool good = registry->writeValue("Good", "a", RegValue::fromDword(1));
        const bool badValue = registry->writeValue("Good", "b", {platform::REG_DWORD, "xy"});
        const bool badKey = registry->writeValue("Half\\Bad\nName", "c", RegValue::fromDword(3));
        return good && !badValue && !badKey;
    }));
    QCOMPARE(DumpRegistry(*registry), (QStringList{"[]", "[Good]", "\"a\" 4 01,00,00,00"}));
}

void StoreTest::throwingBatchRollsBack() {
    const auto registry = memoryHive();
    // The batch must undo its write and still let the exception reach the caller. The return type
    // is spelled out because a lambda without a return statement would be taken to return void.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, registry->runInTransaction([&]() -> bool {
        registry->writeValue("Thrown", "a", RegValue::fromDword(1));
        throw std::runtime_error("gave up");
    }));
    QVERIFY(!registry->keyExists("Thrown"));
    // The store is usable afterwards, alone and in a new batch.
    QVERIFY(registry->writeValue("After", "a", RegValue::fromDword(1)));
    QVERIFY(registry->runInTransaction([&] { return registry->createKey("Batch"); }));
    QVERIFY(registry->keyExists("After") && registry->keyExists("Batch"));
}

void StoreTest::threadsShareOneHive() {
    constexpr int kRounds = 300;
    const auto registry = memoryHive();
    std::vector<std::thread> threads;
    // Three threads add to this, so it is atomic. Failures are counted rather than checked on the
    // spot because a QVERIFY in a thread would only leave the lambda.
    std::atomic<int> failures = 0;
    for (const char* writer : {"one", "two", "three"}) {
        // The writer is captured by value because the loop variable changes while the thread runs;
        // the rest is shared by reference and stays alive until the joins below.
        threads.emplace_back([&, writer] {
            for (int round = 0; round < kRounds; ++round)
                failures += AddToSharedCounter(*registry, writer, round) ? 0 : 1;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);

    // Numbers are gathered writer by writer, so they have to be sorted before they can be compared
    // with a plain count.
    std::vector<uint32_t> seen;
    for (const char* writer : {"one", "two", "three"}) {
        const QString key = QStringLiteral("Counter\\") + writer;
        for (const QString& name : registry->valueNames(key))
            seen.push_back(registry->readValue(key, name)->toDword().value());
    }
    std::sort(seen.begin(), seen.end());
    // Three writers with 300 rounds each must have drawn 0 to 899, each number once. If two
    // threads read the same count before either wrote it back, a number would appear twice and the
    // end of the range would be missing.
    std::vector<uint32_t> expected(3 * kRounds);
    std::iota(expected.begin(), expected.end(), 0u);
    QVERIFY(seen == expected);
}

// Readers keep what they read while the stamp stays; a write anywhere must move it.
void StoreTest::changeStampMovesWithEveryWrite() {
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.db");
    QString error;
    auto own = SqliteRegistry::open(file, &error);
    QVERIFY2(own, qPrintable(error));
    auto other = SqliteRegistry::open(file, &error);
    QVERIFY2(other, qPrintable(error));
    // The key and value are made before the first stamp is taken, so the later writes change only
    // a value and the stamp has to move for that alone.
    QVERIFY(own->writeValue("Software\\Test", "Value", RegValue::fromDword(1)));

    const auto start = own->changeStamp();
    QVERIFY(start.has_value());
    QVERIFY(own->readValue("Software\\Test", "Value"));
    QVERIFY(own->subkey("Software", 0));
    // Reads must leave the stamp alone, or nothing that was kept could ever be used again.
    QCOMPARE(own->changeStamp(), start);

    // Own writes and those of another connection are tested apart because they can be noticed in
    // different ways: SQLite's data_version, for one, does not move for commits made on the same
    // connection.
    QVERIFY(own->writeValue("Software\\Test", "Value", RegValue::fromDword(2)));
    const auto afterOwn = own->changeStamp();
    QVERIFY(afterOwn != start);

    // Another connection to the file, as another process has.
    QVERIFY(other->writeValue("Software\\Test", "Value", RegValue::fromDword(3)));
    const auto afterOther = own->changeStamp();
    QVERIFY(afterOther != afterOwn);
    // Comparing with the neighbour is not enough: a stamp that returned to an earlier value would
    // make a reader trust what it kept from that time.
    QVERIFY(afterOther != start);
}

void StoreTest::fileKeepsHiveBetweenOpenings() {
    QTemporaryDir dir;
    // None of these folders exists yet, so open() has to make them.
    const QString file = dir.filePath("made/on/demand/registry.db");
    QString error;
    auto first = SqliteRegistry::open(file, &error);
    QVERIFY2(first, qPrintable(error));
    QVERIFY(first->writeValue("Software\\Test", "Value", RegValue::fromString("kept")));

    // A second opening of the same file sees the write at once.
    auto second = SqliteRegistry::open(file, &error);
    QVERIFY2(second, qPrintable(error));
    QCOMPARE(second->readValue("SOFTWARE\\test", "value")->toString(), QStringLiteral("kept"));
    QVERIFY(second->writeValue("Software\\Test", "Second", RegValue::fromDword(2)));
    QCOMPARE(first->readValue("Software\\Test", "Second")->toDword(), 2u);
    // Both connections are closed first so that the main file is complete when its raw bytes are
    // read.
    first.reset();
    second.reset();

    const QByteArray header = readFile(file).left(20);
    QCOMPARE(header.left(16), QByteArray("SQLite format 3\0", 16));
    QCOMPARE(int(header[18]), 2); // write-ahead log
    // Permissions are a set of flags, so a single read or write right for the group or for others
    // makes the result non-zero and fails the test.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QVERIFY(!(QFile::permissions(file) & others));

    const auto again = SqliteRegistry::open(file, &error);
    QVERIFY2(again, qPrintable(error));
    // Values are listed in the order they were written, across both connections: "kept" as its
    // four letters and a zero, then the dword 2.
    QCOMPARE(DumpRegistry(*again),
             (QStringList{"[]", "[Software]", "[Software\\Test]", "\"Value\" 1 6b,65,70,74,00",
                          "\"Second\" 4 02,00,00,00"}));
}

void StoreTest::damagedFileIsRefusedUntouched_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("journal"); // empty: none beside the file
    QTemporaryDir scratch;
    // The rows hold the bytes themselves, so the scratch folder may vanish at the end of this
    // function, before the first row is run.
    const QByteArray registry = fullRegistryFile(scratch.filePath("full.db"));
    QByteArray damagedPage = registry;
    // Overwrites the fourth page, bytes 12288 to 16383, and leaves the file size and the header in
    // the first page as they were, so a look at the header alone would not reveal the damage.
    damagedPage.replace(3 * 4096, 4096, QByteArray(4096, '\xA5'));
    const auto [caught, journal] = foreignDatabaseMidTransaction(scratch.filePath("caught.db"));

    QTest::newRow("text file") << QByteArray("This is not a registry.\n").repeated(300)
                               << QByteArray();
    // At nine bytes this is shorter than the 100-byte header of an SQLite database.
    QTest::newRow("short text") << QByteArray("REGEDIT4\n") << QByteArray();
    QTest::newRow("another program's database")
        << foreignDatabase(scratch.filePath("other.db")) << QByteArray();
    QTest::newRow("another program's unfinished transaction") << caught << journal;
    QTest::newRow("registry with a damaged page") << damagedPage << QByteArray();
    // The first half still starts with a valid header, but the pages it refers to are no longer
    // all there.
    QTest::newRow("truncated registry") << registry.left(registry.size() / 2) << QByteArray();
}

void StoreTest::damagedFileIsRefusedUntouched() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, journal);
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.db");
    QVERIFY(writeFile(file, bytes));
    // SQLite looks for the journal under exactly this name. Simply reading such a database would
    // play the journal back and delete it, changing the files of another program, so the store has
    // to refuse before that happens.
    if (!journal.isEmpty())
        QVERIFY(writeFile(file + "-journal", journal));

    QString error;
    QVERIFY(!SqliteRegistry::open(file, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
    QCOMPARE(readFile(file), bytes);
    // Asking again changes nothing either.
    QVERIFY(!SqliteRegistry::open(file, &error));
    QCOMPARE(readFile(file), bytes);
    if (!journal.isEmpty())
        QCOMPARE(readFile(file + "-journal"), journal);
}

void StoreTest::pathThatIsNotAFileIsRefused_data() {
    QTest::addColumn<QString>("kind");
    // Looked for inside the error text, so a row may give just the part of the sentence that tells
    // its case from the others.
    QTest::addColumn<QString>("says");
    QTest::newRow("named pipe") << "fifo"
                                << "it is a named pipe (FIFO), not a regular file";
    QTest::newRow("socket") << "socket"
                            << "it is a socket, not a regular file";
    QTest::newRow("dangling link") << "dangling"
                                   << "it is a link to a file that does not exist";
    QTest::newRow("link to a device") << "device"
                                      << "it is a link to a device, not to a regular";
    QTest::newRow("folder") << "folder"
                            << "it is a folder, not a regular file";
    QTest::newRow("named pipe as its log")
        << "fifo-wal"
        << "\"registry.db-wal\" beside it is a named pipe (FIFO)";
}

// Opening a named pipe would wait for a writer for ever; nothing but a regular file is
// opened, and what is there stays as it was.
void StoreTest::pathThatIsNotAFileIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.db");
    const QByteArray name = QFile::encodeName(file);
    QString made = file; // the path that is not a regular file
    if (kind == "fifo") {
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    } else if (kind == "fifo-wal") {
        // A real registry is made and closed at once, so the database itself is sound and only the
        // pipe in place of its log can be the reason for refusal. The log may already be gone, so
        // the result of the removal is not checked.
        QVERIFY(SqliteRegistry::open(file, nullptr));
        made = file + "-wal";
        QFile::remove(made);
        QCOMPARE(mkfifo(QFile::encodeName(made).constData(), 0600), 0);
    } else if (kind == "socket") {
        // Binding is what creates the socket file, and closing the descriptor leaves that file in
        // place. The address starts as zeros and the copy stops one byte short, so the path stays
        // terminated.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath("gone/registry.db"), file));
    } else if (kind == "device") {
        QVERIFY(QFile::link("/dev/null", file));
    } else {
        QVERIFY(QDir().mkdir(file));
    }
    struct stat before {};
    // lstat looks at the link itself; stat would follow it and fail on the dangling one.
    QCOMPARE(lstat(QFile::encodeName(made).constData(), &before), 0);

    // A store that blocked would never give an answer; the pipe is then opened to free it.
    QString error;
    // The opening runs on its own thread so that the wait can have a limit. The lambda writes to
    // error, which must therefore not be read before the future is ready.
    auto opened =
        std::async(std::launch::async, [&] { return SqliteRegistry::open(file, &error); });
    const bool answered = opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!answered) {
        // Opening the write end wakes a reader stuck on the pipe. O_NONBLOCK makes the call fail
        // at once if nobody is reading, where it would otherwise wait too. Without this step
        // opened.wait() could hang for ever.
        const int release = ::open(QFile::encodeName(made).constData(), O_WRONLY | O_NONBLOCK);
        opened.wait();
        close(release);
    }
    QVERIFY2(answered, "the store waited on the path");
    QVERIFY(!opened.get());
    QVERIFY2(error.contains(QDir::toNativeSeparators(file)) && error.contains(says),
             qPrintable(error));
    QVERIFY2(error.endsWith("It was left as it is."), qPrintable(error));
    struct stat after {};
    QCOMPARE(lstat(QFile::encodeName(made).constData(), &after), 0);
    // st_mode holds the kind of file as well as its permissions, so a pipe or link replaced by a
    // regular file would show here.
    QCOMPARE(after.st_mode, before.st_mode);
    // open() makes missing folders for an ordinary path, but it must not do so for the target of a
    // dangling link.
    QVERIFY(!QFile::exists(dir.filePath("gone")));
}

void StoreTest::missingTableIsDamage_data() {
    QTest::addColumn<QByteArray>("change");
    QTest::newRow("values dropped") << QByteArray("DROP TABLE reg_values");
    QTest::newRow("keys dropped") << QByteArray("DROP TABLE reg_keys");
    QTest::newRow("both dropped") << QByteArray("DROP TABLE reg_values; DROP TABLE reg_keys");
    // The table is still there under its own name, so checking table names alone would miss this;
    // it must be reported with the same message as a lost table.
    QTest::newRow("a column renamed")
        << QByteArray("ALTER TABLE reg_values RENAME COLUMN data TO bytes");
}

// Making a lost table again would empty the hive without a word.
void StoreTest::missingTableIsDamage() {
    QFETCH(QByteArray, change);
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.db");
    QString error;
    {
        const auto registry = SqliteRegistry::open(file, &error);
        QVERIFY2(registry, qPrintable(error));
        QVERIFY(registry->writeValue("Software\\Kept", "Value", RegValue::fromDword(7)));
    }
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, change.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection moves the change from the log into the main file, so the bytes
    // read next already include it and a difference later can only come from open().
    sqlite3_close(db);
    const QByteArray bytes = readFile(file);

    QVERIFY(!SqliteRegistry::open(file, &error));
    QVERIFY2(error.contains("it is damaged: a table of the registry is missing"),
             qPrintable(error));
    QCOMPARE(readFile(file), bytes);
}

void StoreTest::defaultPathFollowsXdg_data() {
    QTest::addColumn<QByteArray>("xdg"); // null: unset
    QTest::addColumn<QString>("expected");
    const QString home = QDir::homePath() + "/.config/dialvane95/registry.db";
    QTest::newRow("set") << QByteArray("/srv/cfg") << "/srv/cfg/dialvane95/registry.db";
    QTest::newRow("unset") << QByteArray() << home;
    // An empty QByteArray made from a literal is not null, so this row sets the variable to
    // nothing while the row before it removes it. Both must lead to the home folder.
    QTest::newRow("empty") << QByteArray("") << home;
    // The XDG rules accept only absolute paths in this variable, so a relative one counts as not
    // set.
    QTest::newRow("relative is ignored") << QByteArray("cfg") << home;
}

void StoreTest::defaultPathFollowsXdg() {
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    // Has to be made before the variable is changed. A failed QCOMPARE returns early, and the
    // destructor still restores the old state for the tests that follow.
    const EnvGuard guard("XDG_CONFIG_HOME");
    // The test is for null, not for empty, since an empty value is a row of its own.
    if (xdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdg);
    QCOMPARE(SqliteRegistry::defaultPath(), expected);
}
