/*
 * Builds the input for an archive test and brings both sides of its comparison into one form. The
 * settings text and the provider bytes set the run up. Afterwards RecordText renders a record and
 * ArchiveRows parses CSV, both joining columns with '|', so their strings compare directly.
 */
#include "ArchiveFixture.h"

#include "ProgramRun.h"

#include "billing/CBillHistoryDlg.h"
#include "billing/HistoryText.h"
#include "billing/ProviderFile.h"

#include <memory>

QString ArchiveSettings() {
    return "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\Providers\\" + kArchiveProvider +
           "]\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\General]\n\"Active provider\"=\"" +
           kArchiveProvider + "\"\n\n[HKEY_CURRENT_USER\\" + kProductKey + "\\RAS Entries\\" +
           kArchiveEntry + "]\n\"Provider\"=\"" + kArchiveProvider + "\"\n";
}

QByteArray FullProviderFile() {
    CProviderObj provider;
    for (int index = 0; index < kFullHistory; ++index) {
        CBillHistoryObj& record = provider.m_history.emplace_back();
        // Times rise with the index, from 1000000000 to 1000032755, so the records run oldest
        // first and no two share a time.
        record.m_when = 1000000000 + index;
        record.m_kind = BILL_DISCONNECT;
        record.m_entryName.Set(kArchiveEntry);
    }
    return StoreProvider(provider).bytes;
}

QString RecordText(const CBillHistoryObj& record) {
    QStringList columns;
    for (int column = 0; column < CBillHistoryDlg::COLUMN_COUNT; ++column)
        columns << HistoryColumnText(record, column);
    return columns.join(u'|');
}

QStringList ArchiveRows(const QByteArray& bytes) {
    QStringList rows;
    QStringList fields;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(bytes);
    // A row is stored only at its line feed, so text after the last one yields no row.
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar ch = text.at(at);
        if (quoted) {
            // A doubled quote inside quotes stands for one: "a ""b""",c becomes a "b"|c.
            if (ch == u'"' && at + 1 < text.size() && text.at(at + 1) == u'"')
                field += text.at(++at);
            else if (ch == u'"')
                quoted = false;
            else
                field += ch;
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == u',') {
            fields << field;
            field.clear();
        } else if (ch == u'\n') {
            fields << field;
            field.clear();
            rows << fields.join(u'|');
            fields.clear();
        } else if (ch != u'\r') {
            field += ch;
        }
    }
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}
