#pragma once

#include "common/CommandTarget.h"

#include <QWidget>

class CDialvaneDoc;
class IMainFrame;
class QTreeWidgetItem;

// The phonebook tree pane: one top item per phonebook entry, with the entry's provider and
// call statistics below it.
class CRASTreeView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    CRASTreeView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent);
    ~CRASTreeView() override;

    bool RefreshEntries(bool load);
    bool SaveStatistics();
    void ProviderDial(QTreeWidgetItem* start);

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;

private:
    IMainFrame* m_frame;
    CDialvaneDoc* m_doc;
};
