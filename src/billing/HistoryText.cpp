/*
 * Turns one billing record into the texts of its columns, used alike on screen and in the
 * archive's rows. The column number picks the text, and the record's kind decides which columns
 * stay blank and how the description is worded. Changing a text here also changes the rows that
 * archiving compares with those already on file.
 */
#include "billing/HistoryText.h"

#include "billing/BillHistoryObj.h"
#include "billing/CBillHistoryDlg.h"
#include "common/Format.h"

#include <QLocale>

namespace {

// Only a connect shows its stored description; the others are worded from the record's amounts,
// and an unknown kind gives an empty text.
QString Description(const CBillHistoryObj& record) {
    switch (record.m_kind) {
    case BILL_CONNECT:
        return record.m_description.Text();
    case BILL_RATE_CHANGE:
        return QStringLiteral("Rate changed to %1/min").arg(CurrencyText(record.m_newRate));
    case BILL_DISCONNECT:
        return QStringLiteral("Normal disconnect, %1").arg(CurrencyText(record.m_callCost));
    case BILL_DROPPED:
        return QStringLiteral("Dropped! %1").arg(CurrencyText(record.m_callCost));
    case BILL_EXIT_WHILE_CONNECTED:
        return QStringLiteral("Exit Dialvane 95, still connected");
    default:
        return {};
    }
}

} // namespace

QString HistoryColumnHeader(int column) {
    switch (column) {
    case CBillHistoryDlg::COL_WHEN:
        return QStringLiteral("Event occurred");
    case CBillHistoryDlg::COL_ELAPSED:
        return QStringLiteral("Elapsed");
    case CBillHistoryDlg::COL_RATE:
        // The symbol follows the system's locale, so the header can differ between machines.
        return QStringLiteral("%1/min").arg(QLocale::system().currencySymbol());
    case CBillHistoryDlg::COL_CHARGE:
        return QStringLiteral("Charge");
    case CBillHistoryDlg::COL_ENTRY:
        return QStringLiteral("RAS Entry");
    default:
        return QStringLiteral("Description");
    }
}

QString HistoryColumnText(const CBillHistoryObj& record, int column) {
    // A connect has no segment behind it yet.
    const bool hasSegment = record.m_kind != BILL_CONNECT;
    switch (column) {
    case CBillHistoryDlg::COL_WHEN:
        return FormatLocalTime(record.m_when, "%y/%m/%d %H:%M:%S %a");
    case CBillHistoryDlg::COL_ELAPSED:
        return hasSegment ? FormatSpan(record.m_segmentTime) : QString();
    case CBillHistoryDlg::COL_RATE:
        // This is the rate the finished segment was charged at; after a rate change the new one
        // appears in the description.
        return hasSegment ? CurrencyText(record.m_oldRate) : QString();
    case CBillHistoryDlg::COL_CHARGE:
        return hasSegment ? CurrencyText(record.m_segmentCost) : QString();
    case CBillHistoryDlg::COL_ENTRY:
        return record.m_entryName.Text();
    default:
        return Description(record);
    }
}
