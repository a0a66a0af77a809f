#include "dial/CRASTreeView.h"

CRASTreeView::CRASTreeView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_doc(doc) {}

CRASTreeView::~CRASTreeView() = default;

bool CRASTreeView::RefreshEntries(bool load) {
    (void)load;
    return true;
}

bool CRASTreeView::SaveStatistics() { return true; }

void CRASTreeView::ProviderDial(QTreeWidgetItem* start) { (void)start; }

bool CRASTreeView::OnUpdateCommand(CCmdUI& ui) { return CCmdTarget::OnUpdateCommand(ui); }

bool CRASTreeView::OnCommand(int id) { return CCmdTarget::OnCommand(id); }
