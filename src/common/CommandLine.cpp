#include "common/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

// Upper-cases one unit at a time so that every position still matches the line as typed
// (QString::toUpper may turn one character into two).
QString UpperCopy(const QString& text) {
    QString upper = text;
    for (QChar& c : upper) {
        c = c.toUpper();
    }
    return upper;
}

// The value after the switch at its first occurrence. When a "/" follows, the one character
// before it is taken to be the separating blank and dropped, whatever it is.
std::optional<QString> SwitchValue(const QString& tail, const QString& upper,
                                   const QString& switchText) {
    const qsizetype found = upper.indexOf(switchText);
    if (found < 0) {
        return std::nullopt;
    }
    const qsizetype start = found + switchText.size();
    const qsizetype slash = upper.indexOf(QLatin1Char('/'), start);
    if (slash < 0) {
        return tail.mid(start);
    }
    return tail.mid(start, std::max<qsizetype>(0, slash - 1 - start));
}

// Leading blanks skipped, a decimal number with an optional fraction, anything that is not a
// number giving 0.
float ParseMinutes(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::string_view rest(bytes.constData(), static_cast<size_t>(bytes.size()));
    while (!rest.empty() &&
           (rest.front() == ' ' || (rest.front() >= '\t' && rest.front() <= '\r'))) {
        rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
    }
    // from_chars ignores the locale, so "2.5" means two and a half wherever the user lives.
    float minutes = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), minutes);
    return result.ec == std::errc() ? minutes : 0.0f;
}

} // namespace

CCommandLineSwitches ParseCommandLine(const QString& tail,
                                      const std::function<void(const QString&)>& trace) {
    const QString upper = UpperCopy(tail);
    CCommandLineSwitches switches;
    switches.provider = SwitchValue(tail, upper, QStringLiteral("/PROVIDER:"));
    if (switches.provider) {
        trace(QStringLiteral("Provider startup parameter set to '%1'").arg(*switches.provider));
    }
    if (const auto minutes = SwitchValue(tail, upper, QStringLiteral("/DISCONNECT:"))) {
        switches.disconnectMinutes = ParseMinutes(*minutes);
        trace(QStringLiteral("Launch disconnect time set to '%1' minutes after launch")
                  .arg(*minutes));
    }
    return switches;
}
