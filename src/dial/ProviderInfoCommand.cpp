/*
 * Runs the provider dialog modally for the selected entry and writes the name back through the
 * view only when the dialog is accepted. A small adapter lets the dialog read the tree's provider
 * figures without holding the tree itself.
 */
#include "dial/ProviderInfoCommand.h"

#include "billing/CProviderInfoDlg.h"
#include "common/TreeObj.h"
#include "dial/CRASTreeView.h"

namespace {

// Forwards both queries unchanged to the view, so the answers reflect the tree at the moment of
// the call.
class CTreeProviderEntries : public IProviderEntries {
public:
    explicit CTreeProviderEntries(const CRASTreeView& view) : m_view(view) {}

    uint16_t CountProviderEntries(const QString& providerName) const override {
        return m_view.CountProviderEntries(providerName);
    }
    void SumProviderStatistics(const QString& providerName, QString& drops, QString& attempts,
                               QString& connects) const override {
        m_view.SumProviderStatistics(providerName, drops, attempts, connects);
    }

private:
    // Not owned: the view must outlive the adapter, which lives only as long as the modal dialog.
    const CRASTreeView& m_view;
};

} // namespace

void OpenProviderInfo(CRASTreeView& view, QComboBox* selector) {
    const CTreeObj* top = view.GetItemRecord(view.GetSelectedEntryItem());
    if (top == nullptr || top->m_entry == nullptr)
        return;
    const CTreeProviderEntries entries(view);
    CProviderInfoDlg dialog(entries, selector, top->m_entry->m_providerName, view.window());
    if (dialog.exec() == QDialog::Accepted)
        view.AssignProvider(dialog.ProviderName());
}

bool OpensProviderInfo(const CRASTreeView& view, QTreeWidgetItem* item) {
    const CTreeObj* record = view.GetItemRecord(item);
    return record != nullptr &&
           (record->m_kind == ITEM_LAST_ELAPSED || record->m_kind == ITEM_LAST_COST ||
            record->m_kind == ITEM_PROVIDER);
}
