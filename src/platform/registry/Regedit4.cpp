/*
 * Translates between REGEDIT4 text and registry changes. An import has two stages: the whole text
 * becomes a list of changes, and only then is that list applied inside one transaction, so text
 * that fails to parse changes nothing. The parsing helpers share one LineReader, whose position
 * also supplies the line number for messages, and they report trouble by throwing LineError, which
 * ParseRegedit4 turns into its error text. Export walks the keys and picks a quoted, dword or hex
 * form for each value from its type and bytes.
 */
#include "platform/registry/Regedit4.h"

#include "platform/registry/SqliteRegistry.h"

#include <QStringDecoder>

#include <algorithm>

namespace platform {

namespace {

const QString kHive = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kHeader = QByteArrayLiteral("REGEDIT4");
constexpr int kWrapColumn = 76;

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end, such as a lone C3 byte, count as an error
    // instead of being held back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// A problem found on one line; parsing stops at the first one.
struct LineError {
    QString message;
};

// The text's lines, decoded and trimmed, with their numbers for messages.
class LineReader {
public:
    explicit LineReader(const QByteArray& text) : m_lines(text.split('\n')) {
        // Text ending in a newline splits into one extra empty piece. Dropping it lets a final
        // line that ends in a backslash be reported as running past the end.
        if (m_lines.size() > 1 && m_lines.last().isEmpty())
            m_lines.removeLast();
        if (!m_lines.isEmpty() && m_lines.first().startsWith("\xEF\xBB\xBF"))
            m_lines.first().remove(0, 3);
    }

    bool atEnd() const { return m_next >= m_lines.size(); }
    // The number of the line read last; an empty text has a line 1 all the same.
    int number() const { return std::max(1, int(m_next)); }

    // Callers check atEnd() first, since the index is not tested here. It moves on before
    // decoding, so when the third line is bad m_next is already 3 and number() names that line.
    // Trimming also removes the carriage return of CRLF text.
    QString next() {
        const auto line = decodeUtf8(m_lines[m_next++]);
        if (!line)
            throw LineError{QStringLiteral("the text is not valid UTF-8")};
        return line->trimmed();
    }

private:
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
};

// Stricter than toUInt(), which would take a "0x" prefix. With at most eight digits the later
// conversion cannot overflow 32 bits.
bool isHexDigits(QStringView text, qsizetype maxDigits) {
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// RegValue::toString() stops at the first zero, so a text holding one would read back cut short.
QString checkedName(const QString& name) {
    if (name.contains(QChar(0)))
        throw LineError{QStringLiteral("a name or text holds a zero character")};
    return name;
}

// A text in double quotes starting at pos; "\\" and "\"" are its only escapes.
QString readQuoted(QStringView line, qsizetype& pos) {
    QString text;
    // pos comes in on the opening quote and leaves just past the closing one, so the caller can
    // check what follows. For "a\"b"= the result is a"b and pos stands on the equals sign.
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == u'"') {
            ++pos;
            return checkedName(text);
        }
        if (c == u'\\') {
            if (++pos == line.size())
                break;
            if (line[pos] != u'\\' && line[pos] != u'"')
                throw LineError{QStringLiteral("unknown escape \\%1").arg(line[pos])};
        }
        text.append(line[pos]);
    }
    throw LineError{QStringLiteral("a text in double quotes is not closed")};
}

QByteArray parseHexBytes(const QString& list) {
    QByteArray bytes;
    // An empty list is a valid value of no bytes. Without this test split() would return one empty
    // item, which is refused below, as is the one after a trailing comma.
    if (list.trimmed().isEmpty())
        return bytes;
    for (const QString& item : list.split(u',')) {
        const QString digits = item.trimmed();
        if (!isHexDigits(digits, 2))
            throw LineError{QStringLiteral("\"%1\" is not a hex byte").arg(digits)};
        bytes.append(char(digits.toUInt(nullptr, 16)));
    }
    return bytes;
}

// hex: and hex(N): lists may go on over lines ending with a backslash.
QString joinContinuedLines(QString rest, LineReader& lines) {
    // next() trims, so indentation is gone and the backslash test works despite trailing spaces:
    // "01,\" followed by "  02" gives "01,02". The lines taken here are consumed, so parseLines()
    // resumes after the value.
    while (rest.endsWith(u'\\')) {
        rest.chop(1);
        if (lines.atEnd())
            throw LineError{QStringLiteral("the value goes on past the end of the text")};
        rest += lines.next();
    }
    return rest;
}

uint32_t hexTypeOf(QStringView typeText) {
    if (typeText == u"hex")
        return REG_BINARY;
    const bool shaped = typeText.startsWith(u"hex(") && typeText.endsWith(u')');
    // For "hex(1)" this takes one character from index 4. "hex()" gives an empty view, which the
    // digit check refuses. The caller has already lowered the letter case.
    const QStringView digits = shaped ? typeText.sliced(4, typeText.size() - 5) : QStringView();
    if (!isHexDigits(digits, 8))
        throw LineError{QStringLiteral("unknown value type %1").arg(typeText)};
    const uint32_t type = digits.toUInt(nullptr, 16);
    if (type != REG_SZ && type != REG_BINARY && type != REG_DWORD)
        throw LineError{QStringLiteral("value type %1 is not supported").arg(typeText)};
    return type;
}

RegValue parseData(QStringView data, LineReader& lines) {
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        const QString text = readQuoted(data, pos);
        if (pos != data.size())
            throw LineError{QStringLiteral("unexpected text after the value")};
        return RegValue::fromString(text);
    }
    // Without a colon the index is -1 and kind becomes the whole text, so the colon > 0 tests are
    // what send a bare "dword" to the last error.
    const qsizetype colon = data.indexOf(u':');
    const QString kind = data.left(colon).toString().toLower();
    const QString rest = data.mid(colon + 1).toString().trimmed();
    if (colon > 0 && kind == QLatin1String("dword")) {
        if (!isHexDigits(rest, 8))
            throw LineError{QStringLiteral("a dword needs one to eight hex digits")};
        return RegValue::fromDword(rest.toUInt(nullptr, 16));
    }
    if (colon > 0 && kind.startsWith(QLatin1String("hex"))) {
        // Braces evaluate from left to right, so a bad type is reported before continuation lines
        // are read and the message names the line it stands on.
        const RegValue value{hexTypeOf(kind), parseHexBytes(joinContinuedLines(rest, lines))};
        // hex(4):1f,00,00,00 is the same value as dword:1f, lowest byte first.
        if (value.type == REG_DWORD && value.data.size() != 4)
            throw LineError{QStringLiteral("a dword needs exactly four bytes")};
        return value;
    }
    throw LineError{QStringLiteral("unknown value type")};
}

Regedit4Change parseValueLine(const QString& key, const QString& line, LineReader& lines) {
    Regedit4Change change{Regedit4Change::WriteValue, key, {}, {}};
    qsizetype pos = 0;
    if (line.startsWith(u'@'))
        pos = 1;
    else
        change.name = readQuoted(line, pos);
    const QStringView rest = QStringView(line).mid(pos).trimmed();
    if (!rest.startsWith(u'='))
        throw LineError{QStringLiteral("\"=\" expected after the value name")};
    const QStringView data = rest.mid(1).trimmed();
    // Only a bare minus deletes; "-" in quotes is ordinary text and goes to parseData().
    if (data == u"-")
        change.kind = Regedit4Change::DeleteValue;
    else
        change.value = parseData(data, lines);
    return change;
}

Regedit4Change parseSectionLine(const QString& line) {
    if (!line.endsWith(u']'))
        throw LineError{QStringLiteral("a key line must end with \"]\"")};
    QString name = line.mid(1, line.size() - 2);
    const bool remove = name.startsWith(u'-');
    if (remove)
        name.remove(0, 1);
    const auto path = HiveRelativePath(checkedName(name));
    if (!path)
        throw LineError{QStringLiteral("only HKEY_CURRENT_USER is supported")};
    // An empty path stands for the hive's root. It may be opened as a section for values but not
    // removed.
    if (remove && path->isEmpty())
        throw LineError{QStringLiteral("HKEY_CURRENT_USER itself cannot be deleted")};
    return {remove ? Regedit4Change::DeleteKey : Regedit4Change::CreateKey, *path, {}, {}};
}

QList<Regedit4Change> parseLines(LineReader& lines) {
    if (lines.atEnd() || lines.next() != QLatin1String(kHeader))
        throw LineError{QStringLiteral("the text does not begin with REGEDIT4")};
    QList<Regedit4Change> changes;
    std::optional<QString> section; // the key that value lines write to
    while (!lines.atEnd()) {
        const QString line = lines.next();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            changes.append(parseSectionLine(line));
            // After a deleted key no section is open, so value lines there are refused. Otherwise
            // they would land in the previous key, or recreate the deleted one, since writeValue()
            // creates missing keys.
            section.reset();
            if (changes.last().kind == Regedit4Change::CreateKey)
                section = changes.last().key;
        } else if (line.startsWith(u'"') || line.startsWith(u'@')) {
            if (!section)
                throw LineError{QStringLiteral("a value outside a key section")};
            changes.append(parseValueLine(*section, line, lines));
        } else {
            throw LineError{QStringLiteral("unexpected text")};
        }
    }
    return changes;
}

// One false result undoes the whole import, which is why deleting an absent key or value has to
// count as success.
bool apply(SqliteRegistry& registry, const Regedit4Change& change) {
    switch (change.kind) {
    case Regedit4Change::CreateKey:
        return registry.createKey(change.key);
    case Regedit4Change::DeleteKey:
        // Deleting what is not there already gives the state asked for.
        return !registry.keyExists(change.key) || registry.deleteKey(change.key);
    case Regedit4Change::WriteValue:
        return registry.writeValue(change.key, change.name, change.value);
    case Regedit4Change::DeleteValue:
        return !registry.readValue(change.key, change.name) ||
               registry.deleteValue(change.key, change.name);
    }
    return false;
}

QByteArray quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return '"' + escaped.toUtf8() + '"';
}

// A text that "..." gives back exactly: valid UTF-8, one terminating zero, on one line.
bool isPlainText(const RegValue& value) {
    // Reading a quoted text adds exactly one zero, so data without it, or with another inside,
    // goes out as hex(1) to keep its bytes.
    if (value.type != REG_SZ || !value.data.endsWith('\0'))
        return false;
    const QByteArray body = value.data.chopped(1);
    return !body.contains('\0') && !body.contains('\n') && !body.contains('\r') &&
           decodeUtf8(body).has_value();
}

QByteArray hexList(QByteArray line, const QByteArray& bytes) {
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        line += bytes.mid(i, 1).toHex();
        // The last byte gets no comma, because parseHexBytes() refuses an empty item.
        if (i + 1 == bytes.size())
            break;
        line += ',';
        // Lines break only after a comma. A continuation line starts with two spaces and grows by
        // three characters a byte, so it breaks after 25 bytes, at 77 characters plus the
        // backslash.
        if (line.size() > kWrapColumn) {
            out += line + "\\\n";
            line = "  ";
        }
    }
    return out + line;
}

QByteArray valueLine(const QString& name, const RegValue& value) {
    const QByteArray prefix = (name.isEmpty() ? QByteArray("@") : quoted(name)) + '=';
    if (isPlainText(value))
        return prefix + quoted(value.toString());
    // The type and size tested here are what toDword() needs, so the dereference has a value. The
    // number 31 is written as dword:0000001f.
    if (value.type == REG_DWORD && value.data.size() == 4)
        return prefix + "dword:" + QByteArray::number(*value.toDword(), 16).rightJustified(8, '0');
    const QByteArray kind =
        value.type == REG_BINARY ? "hex:" : "hex(" + QByteArray::number(value.type, 16) + "):";
    return hexList(prefix + kind, value.data);
}

void exportKey(const QString& path, const QList<RegNamedValue>& values, QByteArray& out) {
    // The key line is written even when there are no values, so empty keys are recreated on
    // import. The root has no backslash after the hive name.
    out += '[' + kHive.toUtf8() + (path.isEmpty() ? QByteArray() : '\\' + path.toUtf8()) + "]\n";
    for (const auto& [name, value] : values)
        out += valueLine(name, value) + '\n';
    out += '\n';
}

} // namespace

std::optional<QString> HiveRelativePath(const QString& fullName) {
    if (!fullName.startsWith(kHive, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = QStringView(fullName).mid(kHive.size());
    // The prefix must end at a backslash or at the end of the name, or HKEY_CURRENT_USERS would
    // pass as this hive.
    if (!rest.isEmpty() && !rest.startsWith(u'\\'))
        return std::nullopt;
    // Empty names between backslashes go; one pass, for paths thousands of keys deep.
    QString path;
    path.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] != u'\\')
            path.append(rest[i]);
        else if (!path.isEmpty() && i + 1 < rest.size() && rest[i + 1] != u'\\')
            path.append(u'\\');
    }
    return path;
}

std::optional<QList<Regedit4Change>> ParseRegedit4(const QByteArray& text, QString* error) {
    // Declared outside the try block so that the handler can still ask for the line number.
    LineReader lines(text);
    try {
        return parseLines(lines);
    } catch (const LineError& problem) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lines.number()).arg(problem.message);
        return std::nullopt;
    }
}

bool ApplyRegedit4(SqliteRegistry& registry, const QList<Regedit4Change>& changes, QString* error) {
    const bool done = registry.runInTransaction([&] {
        // Changes run in the order of the text, so deleting a key and then creating it leaves it
        // fresh. all_of stops at the first failure, and its false result rolls back the earlier
        // ones.
        return std::all_of(changes.begin(), changes.end(),
                           [&](const Regedit4Change& change) { return apply(registry, change); });
    });
    if (!done && error)
        *error = QStringLiteral("the registry could not be written");
    return done;
}

bool ImportRegedit4(SqliteRegistry& registry, const QByteArray& text, QString* error) {
    const auto changes = ParseRegedit4(text, error);
    // Text with only the header parses to an empty list, which still counts as parsed. Whichever
    // stage fails fills in error.
    return changes && ApplyRegedit4(registry, *changes, error);
}

std::optional<QByteArray> ExportRegedit4(SqliteRegistry& registry, const QString& key) {
    QByteArray out = kHeader + "\n\n";
    // When the walk fails, whatever was gathered in out is dropped, so a caller does not get
    // partial text.
    if (!registry.walkTree(key, [&](const QString& path, const QList<RegNamedValue>& values) {
            exportKey(path, values, out);
        }))
        return std::nullopt;
    return out;
}

} // namespace platform
