#include "billing/HistoryArchive.h"

#include "billing/Archive.h"
#include "billing/BillHistoryObj.h"
#include "billing/CBillHistoryDlg.h"
#include "billing/HistoryText.h"
#include "billing/ProviderObj.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <unistd.h>

namespace {

// A list takes its class once it has elements, and one number per element.
template <class List> int ListItems(const List& list) {
    return list.empty() ? 0 : 1 + static_cast<int>(list.size());
}

// The provider's class and object, the list class, and the three lists themselves.
constexpr int kFixedItems = 6;

QString CsvField(QString text, bool fromOutside) {
    // Names and descriptions come from users and peers; a spreadsheet must not take one
    // for a formula.
    if (fromOutside && !text.isEmpty() && QStringLiteral("=+-@").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
        text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')))
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return text;
}

QByteArray CsvRow(const QStringList& fields) {
    return (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray HeaderRow() {
    QStringList fields;
    for (int column = 0; column < CBillHistoryDlg::COLUMN_COUNT; ++column)
        fields.append(CsvField(HistoryColumnHeader(column), false));
    return CsvRow(fields);
}

QByteArray RecordRow(const CBillHistoryObj& record) {
    QStringList fields;
    for (int column = 0; column < CBillHistoryDlg::COLUMN_COUNT; ++column) {
        const bool fromOutside =
            column == CBillHistoryDlg::COL_ENTRY || column == CBillHistoryDlg::COL_DESCRIPTION;
        fields.append(CsvField(HistoryColumnText(record, column), fromOutside));
    }
    return CsvRow(fields);
}

// All rows or none: a failed append is cut back to where it began.
bool AppendRows(const QString& path, const QByteArray& rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    const qint64 start = file.size();
    const QByteArray bytes = start == 0 ? HeaderRow() + rows : rows;
    if (file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0)
        return true;
    file.resize(start);
    return false;
}

} // namespace

int ProviderItemCount(const CProviderObj& provider) {
    return kFixedItems + ListItems(provider.m_rates) + ListItems(provider.m_history) +
           ListItems(provider.m_launchItems);
}

QString HistoryArchiveFileName(const QString& providerName) {
    return providerName + QStringLiteral(".history.csv");
}

CHistoryArchiveResult ArchiveOldHistory(CProviderObj& provider, const QString& csvPath) {
    const int excess = ProviderItemCount(provider) - CArchive::MaxNumberedItems;
    if (excess <= 0 || provider.m_history.empty())
        return {};
    const int moved = std::min(excess, static_cast<int>(provider.m_history.size()));
    QByteArray rows;
    for (int index = 0; index < moved; ++index)
        rows += RecordRow(*provider.m_history[static_cast<std::size_t>(index)]);
    if (!AppendRows(csvPath, rows))
        return {0, true};
    provider.m_history.erase(provider.m_history.begin(), provider.m_history.begin() + moved);
    return {moved, false};
}

bool ExportHistory(const CProviderObj& provider, const QString& archivePath,
                   const QString& destination) {
    QByteArray bytes;
    QFile archive(archivePath);
    if (archive.open(QIODevice::ReadOnly)) {
        bytes = archive.readAll();
        if (archive.error() != QFileDevice::NoError)
            return false;
    }
    if (bytes.isEmpty())
        bytes = HeaderRow();
    else if (!bytes.endsWith('\n'))
        bytes += "\r\n"; // an append cut short must not join two rows
    for (const auto& record : provider.m_history)
        bytes += RecordRow(*record);
    QSaveFile file(destination);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
