/*
 * Turns the text of a phonebook entry into name and value pairs and back, with one table giving
 * the order, defaults and checks of the known properties. Reading is lenient: fromText keeps
 * unknown names and bad values, and outcome, stepMs and dropAfterSeconds deal with a bad value
 * when they meet it. Changing is strict: assign splits its text and hands it to set, which refuses
 * what the table does not allow. A password that goes through set is kept as a salted hash, which
 * passwordMatches computes again to compare.
 */
#include "platform/ras/RasEntry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace platform {

namespace {

const QString kPassword = QStringLiteral("Password");
const QString kHashPrefix = QStringLiteral("sha256$");

// Code units below 32 include the line feed and carriage return, so an accepted value stays on its
// own line in toText and comes back whole from fromText.
bool IsPlainText(const QString& value) {
    return std::none_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 32; });
}

// Plain decimal digits only: no sign, no blanks, no exponent.
bool IsNumberIn(const QString& value, qint64 low, qint64 high) {
    // Ten digits are enough for 4294967295, the largest limit used here, and cannot overflow a
    // qint64. Leading zeros count towards the ten.
    if (value.isEmpty() || value.size() > 10 ||
        !std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    const qint64 number = value.toLongLong();
    return number >= low && number <= high;
}

bool IsIpv4(const QString& value) {
    const QStringList parts = value.split(u'.');
    // An empty part, as in 1..2.3, fails in IsNumberIn. The length limit lets 001 pass but refuses
    // 0001.
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
               return part.size() <= 3 && IsNumberIn(part, 0, 255);
           });
}

bool IsIpOrEmpty(const QString& value) {
    return value.isEmpty() || IsIpv4(value);
}

// The words of Outcomes: separated by commas, blanks or both.
QStringList OutcomeWords(const QString& value) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    // Empty parts are skipped, so "busy, busy connect," gives three words and the trailing comma
    // adds none.
    return value.split(separators, Qt::SkipEmptyParts);
}

bool IsOutcomeList(const QString& value) {
    const QStringList words = OutcomeWords(value);
    return !words.isEmpty() && std::all_of(words.begin(), words.end(), [](const QString& word) {
        return OutcomeCode(word).has_value();
    });
}

bool FitsIpx(const QString& value) {
    // The size is counted in UTF-8 bytes and must stay below the field width, which includes the
    // terminating zero: 21 bytes fit, 22 do not.
    return IsPlainText(value) && !value.contains(u' ') && value.toUtf8().size() < RAS_IpxAddressLen;
}

bool FitsNetBios(const QString& value) {
    return IsPlainText(value) && value.toUtf8().size() < RAS_NetBiosNameLen;
}

bool IsLana(const QString& value) {
    return IsNumberIn(value, 0, 255);
}
bool IsStepMs(const QString& value) {
    return IsNumberIn(value, 0, 60000);
}
bool IsDropAfter(const QString& value) {
    // The upper limit is the largest int, so toInt in dropAfterSeconds cannot fail on an accepted
    // value.
    return IsNumberIn(value, 0, 0x7fffffff);
}

struct Property {
    const char* name;
    const char* defaultValue;
    bool (*valid)(const QString&);
};

// The order of the rows is the order toText writes. Defaults are handed out without being checked,
// and stepMs converts its own directly, so a changed default must pass the check in its row.
const std::array kProperties{
    Property{"Phone", "", IsPlainText},
    Property{"Device", "Simulated Modem", IsPlainText},
    Property{"DeviceType", "modem", IsPlainText},
    Property{"Outcomes", "connect", IsOutcomeList},
    Property{"Speed", "28800", IsPlainText},
    Property{"Ip", "127.0.0.1", IsIpOrEmpty},
    Property{"ServerIp", "127.0.0.1", IsIpOrEmpty},
    Property{"Ipx", "", FitsIpx},
    Property{"NetBEUI", "", FitsNetBios},
    Property{"Lana", "0", IsLana},
    Property{"Framing", "PPP: Internet", IsPlainText},
    Property{"StepMs", "150", IsStepMs},
    Property{"DropAfter", "0", IsDropAfter},
    Property{"Password", "", IsPlainText},
};

const Property* FindProperty(const QString& name) {
    const auto found = std::find_if(kProperties.begin(), kProperties.end(), [&](const Property& p) {
        return name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0;
    });
    return found == kProperties.end() ? nullptr : &*found;
}

// The digest covers the raw salt bytes followed by the UTF-8 password; the result is the prefix,
// the salt in hex, a dollar sign and the digest in hex. passwordMatches compares this whole text,
// so a change of layout makes stored passwords stop matching.
QString HashPassword(const QByteArray& salt, const QString& password) {
    const QByteArray hash =
        QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
    return kHashPrefix + QString::fromLatin1(salt.toHex()) + u'$' +
           QString::fromLatin1(hash.toHex());
}

QString NewPasswordHash(const QString& password) {
    std::array<quint32, 4> salt;
    // Sixteen fresh random bytes each time, so setting the same password twice stores two
    // different texts.
    QRandomGenerator::system()->fillRange(salt.data(), salt.size());
    return HashPassword(QByteArray(reinterpret_cast<const char*>(salt.data()), sizeof salt),
                        password);
}

} // namespace

std::optional<DWORD> OutcomeCode(const QString& word) {
    static const std::array<std::pair<const char*, DWORD>, 8> words{{
        {"connect", RAS_SUCCESS},
        {"busy", ERROR_LINE_BUSY},
        {"noanswer", ERROR_NO_ANSWER},
        {"nocarrier", ERROR_NO_CARRIER},
        {"voice", ERROR_VOICE_ANSWER},
        {"remote", ERROR_REMOTE_DISCONNECTION},
        {"hardware", ERROR_HARDWARE_FAILURE},
        {"auth", ERROR_AUTHENTICATION_FAILURE},
    }};
    for (const auto& [name, code] : words) {
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return code;
    }
    // Digits stand for the code itself: "busy" and "676" both give 676, and "0" means the same as
    // "connect". A sign or a number above 4294967295 gives nothing.
    if (IsNumberIn(word, 0, 0xffffffffLL))
        return DWORD(word.toULongLong());
    return std::nullopt;
}

const QStringList& RasEntry::propertyNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const Property& p : kProperties)
            list << QLatin1String(p.name);
        return list;
    }();
    return names;
}

QString RasEntry::defaultValue(const QString& property) {
    const Property* p = FindProperty(property);
    return p ? QLatin1String(p->defaultValue) : QString();
}

std::optional<QString> RasEntry::canonicalName(const QString& property) {
    const Property* p = FindProperty(property);
    if (!p)
        return std::nullopt;
    return QLatin1String(p->name);
}

QString RasEntry::checkEntryName(const QString& name) {
    if (name.trimmed().isEmpty())
        return QCoreApplication::translate("RasEntry", "The entry name is empty.");
    if (name.trimmed() != name)
        return QCoreApplication::translate("RasEntry",
                                           "The entry name must not begin or end with a blank.");
    if (!IsPlainText(name))
        return QCoreApplication::translate("RasEntry",
                                           "The entry name must not contain control characters.");
    // Programs keep what they know of an entry under a registry key of its name.
    if (name.contains(u'\\'))
        return QCoreApplication::translate("RasEntry",
                                           "The entry name must not contain a backslash (\\).");
    // Counted in bytes, not characters, because the name must fit szEntryName with its terminating
    // zero: 256 bytes pass, 257 are refused.
    if (name.toUtf8().size() >= RAS_EntryNameLen)
        return QCoreApplication::translate("RasEntry", "The entry name is longer than %1 bytes.")
            .arg(RAS_EntryNameLen - 1);
    return {};
}

RasEntry RasEntry::fromText(const QString& text) {
    RasEntry entry;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Only the first equals sign splits the line, so "Phone=1=2" has the value "1=2". A line
        // without one, or with nothing before it, is dropped.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        // Known names are stored in the table's spelling because value and set compare them
        // exactly; unknown names keep their own. The value is not trimmed.
        entry.m_values.emplace_back(canonicalName(name).value_or(name), value);
    }
    return entry;
}

QString RasEntry::toText() const {
    QStringList lines;
    // Every known property is written, with its default if it was left out, and repeated lines
    // shrink to the last one.
    for (const QString& name : propertyNames())
        lines << name + u'=' + value(name);
    // Unknown names follow in the order they were read, so saving an entry does not lose them.
    for (const auto& [name, value] : m_values) {
        if (!FindProperty(name))
            lines << name + u'=' + value;
    }
    return lines.join(u'\n');
}

QString RasEntry::value(const QString& property) const {
    const QString name = canonicalName(property).value_or(property);
    // The last line wins, as it would for a value written twice.
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return defaultValue(name);
}

std::optional<QString> RasEntry::set(const QString& property, const QString& value) {
    const Property* p = FindProperty(property);
    if (!p)
        return QCoreApplication::translate("RasEntry", "unknown property: %1").arg(property);
    const QString name = QLatin1String(p->name);
    if (!p->valid(value)) {
        // Never echo a password.
        if (name == kPassword)
            return QCoreApplication::translate("RasEntry", "bad value for %1").arg(name);
        return QCoreApplication::translate("RasEntry", "bad value for %1: %2").arg(name, value);
    }
    // Removes all earlier pairs of this name, so lines repeated in the text cannot pile up.
    std::erase_if(m_values, [&](const auto& pair) { return pair.first == name; });
    // An empty password is stored as it is, not hashed; otherwise hasPassword would report one.
    m_values.emplace_back(name,
                          name == kPassword && !value.isEmpty() ? NewPasswordHash(value) : value);
    return std::nullopt;
}

std::optional<QString> RasEntry::assign(const QString& assignment) {
    const qsizetype equals = assignment.indexOf(u'=');
    if (equals <= 0)
        return QCoreApplication::translate("RasEntry", "expected PROPERTY=VALUE: %1")
            .arg(assignment);
    // The name is not trimmed here, unlike in fromText: "Phone =1" is refused as an unknown
    // property.
    return set(assignment.left(equals), assignment.mid(equals + 1));
}

bool RasEntry::passwordMatches(const QString& password) const {
    const QString stored = value(kPassword);
    const QStringList parts = stored.split(u'$');
    if (!stored.startsWith(kHashPrefix) || parts.size() != 3)
        return stored == password; // written by hand, in the clear
    // The salt is taken from the middle part of the stored text, so the same password leads to the
    // same text again.
    return HashPassword(QByteArray::fromHex(parts[1].toLatin1()), password) == stored;
}

DWORD RasEntry::outcome(int attempt) const {
    const QStringList words = OutcomeWords(value(QStringLiteral("Outcomes")));
    if (words.isEmpty())
        return RAS_SUCCESS;
    // Attempts past the end repeat the last word: with "busy,connect", attempt 0 gives 676 and
    // attempts 1, 2 and 3 give 0. The attempt must not be negative.
    const QString& word = words[std::min<qsizetype>(attempt, words.size() - 1)];
    return OutcomeCode(word).value_or(ERROR_INVALID_PARAMETER);
}

int RasEntry::stepMs() const {
    const QString text = value(QStringLiteral("StepMs"));
    return IsStepMs(text) ? text.toInt() : defaultValue(QStringLiteral("StepMs")).toInt();
}

int RasEntry::dropAfterSeconds() const {
    const QString text = value(QStringLiteral("DropAfter"));
    // A bad value counts as 0, which stateAt takes as no timed drop.
    return IsDropAfter(text) ? text.toInt() : 0;
}

} // namespace platform
