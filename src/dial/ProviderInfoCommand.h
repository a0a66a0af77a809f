#pragma once

class CRASTreeView;
class QComboBox;
class QTreeWidgetItem;

// Opens the provider dialog for the selected entry and, when it ends with OK, assigns the
// entry to the provider chosen there. Nothing happens without a selected entry.
void OpenProviderInfo(CRASTreeView& view, QComboBox* selector);
// A double click opens the dialog only on the entry's provider and billing items.
bool OpensProviderInfo(const CRASTreeView& view, QTreeWidgetItem* item);
