/*
 * Checks the REGEDIT4 text form in both directions: what an import accepts and applies, what an
 * export writes, and that one undoes the other. The tests work on hives in memory and compare them
 * through DumpRegistry, which lists keys and values in enumeration order, so a changed order fails
 * as well as a changed value. Imports are expected to be all or nothing: refused text names the
 * faulty line and leaves the hive as it was. The last test covers turning full key names into
 * paths within the hive.
 */
#include "tst_registry.h"

#include "RegistryDump.h"
#include "platform/registry/Regedit4.h"
#include "platform/registry/SqliteRegistry.h"

#include <QTest>
#include <QThread>

using platform::RegValue;
using platform::SqliteRegistry;

namespace {

const QString kGeneral = QStringLiteral("Software\\Fernhill Software\\Dialvane 95\\General");

// Every call gives a separate, empty hive, which the tests that import into a copy depend on.
// Failure ends the run, so callers need no null check.
std::unique_ptr<SqliteRegistry> memoryHive() {
    auto registry = SqliteRegistry::openInMemory();
    if (!registry)
        qFatal("no in-memory registry");
    return registry;
}

// Everything the text form has to carry: names that need escapes, text that cannot be
// written in quotes, values wider than a line, empty keys and a creation order that is not
// alphabetical.
void fillAwkwardHive(SqliteRegistry& registry) {
    // The empty path is the hive itself, so this value has to appear under the bare
    // HKEY_CURRENT_USER line.
    registry.writeValue("", "at the root", RegValue::fromDword(5));
    // The text form writes the default value as a bare @, so a value really named "@" must come
    // out in quotes to stay a different one.
    registry.writeValue("Zeta", "", RegValue::fromString("default of Zeta"));
    registry.writeValue("Zeta", "@", RegValue::fromString("not the default"));
    // Neither key has values. They survive only if the export writes a key line for them as well.
    registry.createKey("Alpha\\Empty\\Leaf");
    // The text ends in a backslash, which unescaped would swallow the closing quote.
    registry.writeValue(kGeneral, "Say \"hi\" \\ there", RegValue::fromString("C:\\Dir\\\"x\"\\"));
    registry.writeValue(kGeneral, "Busy Delay", RegValue::fromDword(0xC0FFEE));
    registry.writeValue(kGeneral, QStringLiteral("Größe Ω"), RegValue::fromString("ΟΔΟΣ €"));
    QByteArray wide;
    // 100 bytes need about 300 characters of hex, which forces continuation lines. The values wrap
    // past 255, for example 37 * 7 = 259 becomes 3, so high and low bytes are both covered.
    for (int i = 0; i < 100; ++i)
        wide.append(char(i * 7));
    registry.writeValue(kGeneral, "Wide", RegValue::fromBinary(wide));
    registry.writeValue(kGeneral, "Nothing", RegValue::fromBinary({}));
    registry.writeValue(kGeneral, "Two lines", RegValue::fromString("one\r\ntwo"));
    // The length is given because the data contains a zero byte, where a plain literal would end.
    registry.writeValue(kGeneral, "Not UTF-8", {platform::REG_SZ, QByteArray("\xFF\xFE\0", 3)});
    // Text normally ends in a zero byte. Quotes cannot show that it is absent, so this has to
    // travel as hex to come back with exactly three bytes.
    registry.writeValue(kGeneral, "Unterminated", {platform::REG_SZ, "abc"});
    registry.writeValue(kGeneral, "Zero inside", {platform::REG_SZ, QByteArray("a\0b\0", 4)});
    registry.writeValue(kGeneral, "No bytes", {platform::REG_SZ, QByteArray()});
    registry.writeValue(kGeneral, "Short binary", RegValue::fromBinary("\x01\x02"));
    // The key and value names use characters that have a meaning at the start or end of a line:
    // brackets, a dash, a semicolon and a leading blank.
    registry.writeValue(" Bracket] \\;Semi\\-Dash", "; not a comment", RegValue::fromString(""));
}

} // namespace

void Regedit4Test::importAppliesEveryForm() {
    const auto registry = memoryHive();
    // The first four values give the deletions in the text something to remove and something next
    // to it that must stay.
    registry->writeValue("Old\\Gone\\Deeper", "x", RegValue::fromDword(1));
    registry->writeValue("Old", "stays", RegValue::fromDword(1));
    registry->writeValue("Keep", "Drop", RegValue::fromDword(1));
    registry->writeValue("Keep", "Stay", RegValue::fromDword(1));
    // Line ends are mixed on purpose, and the last line has none, so both kinds of line end and an
    // unfinished last line must be read.
    const QByteArray text =
        "REGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "   ; an indented comment\n"
        "[HKEY_CURRENT_USER\\Software\\Fernhill Software\\Dialvane 95\\General]\n"
        "\"Chat handle\"=\"Bob \\\"the\\\" builder C:\\\\dir\\\\\"\n"
        "@=\"the default\"\n"
        "\"Busy Delay\"=dword:9\n"
        "\"Big\"=dword:FFFFFFFF\n"
        "\"Blob\"=hex:00,01,\\\n"
        "  02,FF\n"
        "\"Empty\"=hex:\n"
        "\"Typed text\"=hex(1):41,42,00\n"
        "\"Typed dword\"=hex(4):0c,00,00,00\n"
        "\"Spaced\" = \"around the equals sign\"   \n"
        "\n"
        "[-HKEY_CURRENT_USER\\Old\\Gone]\n"
        "[hkey_current_user\\Keep]\n"
        "\"DROP\"=-\n"
        "\"Never there\"=-\n"
        "[-HKEY_CURRENT_USER\\Never\\There]\n"
        "[HKEY_CURRENT_USER\\Empty key]";
    QString error;
    QVERIFY2(platform::ImportRegedit4(*registry, text, &error), qPrintable(error));

    // Values are listed in the order the text created them. The default value, under its empty
    // name, takes its place among them.
    QCOMPARE(registry->valueNames(kGeneral),
             (QStringList{"Chat handle", "", "Busy Delay", "Big", "Blob", "Empty", "Typed text",
                          "Typed dword", "Spaced"}));
    // value() throws if the name is missing, so a value that was not imported cannot pass as an
    // empty one.
    auto value = [&](const QString& name) { return registry->readValue(kGeneral, name).value(); };
    QCOMPARE(value("Chat handle").toString(), QStringLiteral("Bob \"the\" builder C:\\dir\\"));
    QCOMPARE(value("").toString(), QStringLiteral("the default"));
    QCOMPARE(value("Busy Delay").type, uint32_t(platform::REG_DWORD));
    QCOMPARE(value("Busy Delay").toDword(), 9u);
    QCOMPARE(value("Big").toDword(), 0xFFFFFFFFu);
    QCOMPARE(value("Blob").type, uint32_t(platform::REG_BINARY));
    // The two continued lines join into one value; the backslash, the line end and the indentation
    // leave nothing in it.
    QCOMPARE(value("Blob").data, QByteArray("\x00\x01\x02\xFF", 4));
    QCOMPARE(value("Empty").type, uint32_t(platform::REG_BINARY));
    QCOMPARE(value("Empty").data, QByteArray());
    QCOMPARE(value("Typed text").type, uint32_t(platform::REG_SZ));
    QCOMPARE(value("Typed text").data, QByteArray("AB\0", 3));
    QCOMPARE(value("Typed dword").type, uint32_t(platform::REG_DWORD));
    // The bytes 0c,00,00,00 are in little-endian order, so the number is 12.
    QCOMPARE(value("Typed dword").toDword(), 12u);
    QCOMPARE(value("Spaced").toString(), QStringLiteral("around the equals sign"));

    // The deletion takes Deeper along with its parent, while Old and its value remain.
    QVERIFY(!registry->keyExists("Old\\Gone"));
    QCOMPARE(registry->valueNames("Old"), QStringList{"stays"});
    // "DROP" in the text removes the stored "Drop", so names match in any case. Removing a name
    // that does not exist is no error.
    QCOMPARE(registry->valueNames("Keep"), QStringList{"Stay"});
    // Deleting a missing key must not create its parents on the way.
    QVERIFY(!registry->keyExists("Never"));
    QVERIFY(registry->keyExists("Empty key"));
}

void Regedit4Test::exportImportsBackToSameHive() {
    const auto original = memoryHive();
    fillAwkwardHive(*original);
    const auto text = platform::ExportRegedit4(*original);
    QVERIFY(text);
    QVERIFY2(text->contains(",\\\n  "), "a wide value is written over several lines");

    const auto copy = memoryHive();
    QString error;
    QVERIFY2(platform::ImportRegedit4(*copy, *text, &error), qPrintable(error));
    QCOMPARE(DumpRegistry(*copy), DumpRegistry(*original));
    // The same text again shows that order and spelling survived, beyond what the dump compares.
    QCOMPARE(platform::ExportRegedit4(*copy), text);

    // A key exported alone brings only its own part of the hive.
    const auto part = platform::ExportRegedit4(*original, kGeneral);
    QVERIFY(part);
    const auto partCopy = memoryHive();
    QVERIFY2(platform::ImportRegedit4(*partCopy, *part, &error), qPrintable(error));
    QCOMPARE(DumpRegistry(*partCopy, kGeneral), DumpRegistry(*original, kGeneral));
    QVERIFY(!partCopy->keyExists("Zeta"));
    // The value at the root of the original must not have come along either.
    QCOMPARE(partCopy->valueNames(""), QStringList());
}

void Regedit4Test::exportOfKeyUsesStoredNames() {
    const auto registry = memoryHive();
    registry->writeValue(kGeneral, "Busy Delay", RegValue::fromDword(3));
    registry->writeValue(kGeneral, "Chat handle", RegValue::fromString("??"));
    registry->writeValue("Software\\Other", "x", RegValue::fromDword(1));
    // Asks in another case and with a trailing separator. The output must use the stored spelling,
    // list the keys below it by full name, and leave out Software\Other, which lies outside the
    // key.
    const auto text = platform::ExportRegedit4(*registry, "software\\FERNHILL software\\");
    QCOMPARE(text,
             QByteArray("REGEDIT4\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software\\Fernhill Software]\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software\\Fernhill Software\\Dialvane 95]\n"
                        "\n"
                        "[HKEY_CURRENT_USER\\Software\\Fernhill Software\\Dialvane 95\\General]\n"
                        "\"Busy Delay\"=dword:00000003\n"
                        "\"Chat handle\"=\"??\"\n"
                        "\n"));
}

void Regedit4Test::exportOfMissingKeyIsNothing() {
    const auto registry = memoryHive();
    // Software exists, so the second lookup fails only at its last step.
    registry->createKey("Software");
    QCOMPARE(platform::ExportRegedit4(*registry, "Missing"), std::nullopt);
    QCOMPARE(platform::ExportRegedit4(*registry, "Software\\Missing"), std::nullopt);
}

// A key nested thousands of levels deep goes out and back in on a thread with a small
// stack: neither direction may need stack in proportion to the depth.
void Regedit4Test::deepKeyNeedsNoDeepStack() {
    // 256 KiB shared by 4000 levels leaves about 65 bytes for each, too little for a call per
    // level, so a recursive import or export would overflow the stack.
    constexpr int kLevels = 4000;
    constexpr uint kStackBytes = 256 * 1024;
    QByteArray text = "REGEDIT4\n\n";
    QByteArray path = "HKEY_CURRENT_USER";
    for (int level = 0; level < kLevels; ++level) {
        path += level % 2 ? "\\Odd" : "\\even";
        // Written exactly as the export writes it, with eight hex digits and a blank line after
        // each key, so that the whole text can be compared below.
        text += '[' + path +
                "]\n\"level\"=dword:" + QByteArray::number(level, 16).rightJustified(8, '0') +
                "\n\n";
    }
    const auto original = memoryHive();
    const auto copy = memoryHive();
    bool imported = false;
    std::optional<QByteArray> exported;
    bool importedBack = false;
    QString error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        imported = platform::ImportRegedit4(*original, text, &error);
        exported = platform::ExportRegedit4(*original);
        importedBack = exported && platform::ImportRegedit4(*copy, *exported, &error);
    }));
    // Takes effect only if set before the thread starts.
    thread->setStackSize(kStackBytes);
    thread->start();
    // The results are locals filled in by the thread, so they may be read only after it has ended.
    QVERIFY(thread->wait(QDeadlineTimer(120000)));
    QVERIFY2(imported && importedBack, qPrintable(error));
    // mid(10) skips the header and its two line ends, 8 + 2 characters. The export also writes a
    // line for the hive itself, which the text built above does not have.
    QCOMPARE(exported, QByteArray("REGEDIT4\n\n[HKEY_CURRENT_USER]\n\n") + text.mid(10));
    QCOMPARE(platform::ExportRegedit4(*copy), exported);
}

void Regedit4Test::badTextIsRefusedWithLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    // Four good lines that would change the hive if anything were applied.
    const QByteArray good = "REGEDIT4\n"
                            "[-HKEY_CURRENT_USER\\Doomed]\n"
                            "[HKEY_CURRENT_USER\\Keep]\n"
                            "\"Keep\"=dword:2\n";
    QTest::newRow("empty text") << QByteArray() << 1;
    QTest::newRow("no header") << good.mid(9) << 1;
    QTest::newRow("other header") << QByteArray("REGEDIT5\n[HKEY_CURRENT_USER\\Keep]\n") << 1;
    QTest::newRow("version 5 header")
        << QByteArray("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Keep]\n") << 1;
    QTest::newRow("other hive") << good + "[HKEY_LOCAL_MACHINE\\Software]\n" << 5;
    QTest::newRow("deleting in other hive") << good + "[-HKEY_USERS\\Software]\n" << 5;
    QTest::newRow("longer hive name") << good + "[HKEY_CURRENT_USERS\\x]\n" << 5;
    QTest::newRow("deleting the hive") << good + "[-HKEY_CURRENT_USER]\n" << 5;
    QTest::newRow("key line not closed") << good + "[HKEY_CURRENT_USER\\Keep\n" << 5;
    QTest::newRow("value before any key") << QByteArray("REGEDIT4\n; c\n\"a\"=\"b\"\n") << 3;
    QTest::newRow("value under a deleted key")
        << good + "[-HKEY_CURRENT_USER\\Other]\n\"a\"=\"b\"\n"
        << 6;
    QTest::newRow("name not closed") << good + "\"abc=dword:1\n" << 5;
    QTest::newRow("text not closed") << good + "\"a\"=\"abc\n" << 5;
    // The backslash before "P" is not doubled, and only known escapes are accepted.
    QTest::newRow("unknown escape") << good + "\"a\"=\"C:\\Program Files\"\n" << 5;
    QTest::newRow("no equals sign") << good + "\"a\" \"b\"\n" << 5;
    QTest::newRow("text after the value") << good + "\"a\"=\"b\" trailing\n" << 5;
    QTest::newRow("dword of nine digits") << good + "\"a\"=dword:123456789\n" << 5;
    QTest::newRow("dword not hex") << good + "\"a\"=dword:12g4\n" << 5;
    QTest::newRow("dword empty") << good + "\"a\"=dword:\n" << 5;
    QTest::newRow("hex byte of three digits") << good + "\"a\"=hex:01,234\n" << 5;
    QTest::newRow("hex not hex") << good + "\"a\"=hex:01,zz\n" << 5;
    QTest::newRow("hex with empty item") << good + "\"a\"=hex:01,,02\n" << 5;
    // The value goes on to the next line without a comma between the bytes, and the error names
    // that second line.
    QTest::newRow("continued without comma") << good + "\"a\"=hex:01,02\\\n  03\n" << 6;
    // The text ends where a continuation should follow, so the line that asked for it is named.
    QTest::newRow("continued past the end") << good + "\"a\"=hex:01,\\\n" << 5;
    QTest::newRow("unsupported hex type") << good + "\"a\"=hex(7):00,00\n" << 5;
    QTest::newRow("malformed hex type") << good + "\"a\"=hex(x):00\n" << 5;
    // A dword has to be exactly four bytes.
    QTest::newRow("hex dword of three bytes") << good + "\"a\"=hex(4):01,02,03\n" << 5;
    QTest::newRow("unknown type") << good + "\"a\"=qword:1\n" << 5;
    QTest::newRow("bare word") << good + "Keep=1\n" << 5;
    QTest::newRow("not UTF-8") << good + "\"a\"=\"\xFF\xFE\"\n" << 5;
    QTest::newRow("zero in a name") << good + QByteArray("\"a\0b\"=\"c\"\n", 11) << 5;
    // Blank lines and comments count: two blank lines are 5 and 6, the comment is 7, "b" is 8 and
    // the bad value is 9.
    QTest::newRow("after blank, comment and good lines")
        << good + "\n\n; fine\n\"b\"=\"fine\"\n\"c\"=bogus\n"
        << 9;
    QTest::newRow("CRLF lines") << QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Keep]\r\n"
                                              "\"Keep\"=dword:2\r\n\"a\"=oops\r\n")
                                << 5;
}

void Regedit4Test::badTextIsRefusedWithLine() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    const auto registry = memoryHive();
    // The good lines would delete Doomed and set Keep to 2. With both in place beforehand, any
    // part of a refused import that was applied shows up in the dump.
    registry->writeValue("Keep", "Keep", RegValue::fromDword(1));
    registry->createKey("Doomed\\Child");
    const QStringList before = DumpRegistry(*registry);

    QString error;
    QVERIFY(!platform::ImportRegedit4(*registry, text, &error));
    QVERIFY2(error.startsWith(QStringLiteral("line %1: ").arg(line)), qPrintable(error));
    QCOMPARE(DumpRegistry(*registry), before);
}

void Regedit4Test::hiveRelativePath_data() {
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("relative"); // null: refused
    QTest::newRow("hive") << "HKEY_CURRENT_USER" << QStringLiteral("");
    QTest::newRow("key") << "HKEY_CURRENT_USER\\Software\\X"
                         << "Software\\X";
    QTest::newRow("any case") << "hkey_Current_User\\A"
                              << "A";
    QTest::newRow("extra separators") << "HKEY_CURRENT_USER\\\\A\\"
                                      << "A";
    QTest::newRow("other hive") << "HKEY_LOCAL_MACHINE\\A" << QString();
    QTest::newRow("longer name") << "HKEY_CURRENT_USERS" << QString();
    QTest::newRow("relative path") << "Software\\X" << QString();
}

void Regedit4Test::hiveRelativePath() {
    QFETCH(QString, full);
    QFETCH(QString, relative);
    const auto path = platform::HiveRelativePath(full);
    // An empty path is a valid answer and means the hive itself, so refusal is marked by a null
    // QString, which isNull() tells apart from an empty one.
    QCOMPARE(path.has_value(), !relative.isNull());
    if (path)
        QCOMPARE(*path, relative);
}
