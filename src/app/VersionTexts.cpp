/*
 * Builds the version text and the two About box lines from plain strings, keeping no state.
 */
#include "app/VersionTexts.h"

#include <QStringList>

namespace {

QString WithoutLeadingBlanks(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) {
        ++start;
    }
    return text.mid(start);
}

} // namespace

QString FormatVersionText(const QString& productVersion) {
    const QStringList pieces = productVersion.split(QLatin1Char(','));
    const auto piece = [&pieces](qsizetype index) {
        return index < pieces.size() ? WithoutLeadingBlanks(pieces.at(index)) : QString();
    };
    // One arg call fills all four places in a single pass, so a "%" inside a piece is not expanded
    // again. "1, 2" gives "1.2 BETA , build ".
    return QStringLiteral("%1.%2 BETA %3, build %4").arg(piece(0), piece(1), piece(2), piece(3));
}

QString AboutTitleLine(const CVersionTexts& texts) {
    return texts.productName + QStringLiteral(" Ver. ") + texts.versionText;
}

QString AboutNoticeLine(const CVersionTexts& texts) {
    return texts.legalNotice + QLatin1Char(' ') + texts.companyName;
}
