#pragma once

#include <QString>

// The product texts the program shows about itself.
struct CVersionTexts {
    QString companyName;
    QString productName;
    QString versionText;
    QString legalNotice;
};

// "a, b, c, d" becomes "a.b BETA c, build d"; leading blanks of each piece are dropped and a
// missing piece stays empty.
QString FormatVersionText(const QString& productVersion);

// The first line of the About box: product name, " Ver. " and the version text.
QString AboutTitleLine(const CVersionTexts& texts);
// The second line: the legal notice, a blank and the company name.
QString AboutNoticeLine(const CVersionTexts& texts);
