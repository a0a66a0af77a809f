#pragma once

#include <QString>

class CBillHistoryObj;

// The six columns of the Billing History dialog (CBillHistoryDlg::Column), as the dialog
// shows them and as the history archive keeps them.
QString HistoryColumnHeader(int column);
QString HistoryColumnText(const CBillHistoryObj& record, int column);
