#pragma once

#include "common/CommandTarget.h"

#include <QWidget>
#include <cstdint>

class CDialvaneDoc;
class CPaneHeader;
class QListWidget;

// The chat member list pane.
class CRasChatListView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    CRasChatListView(CDialvaneDoc* doc, QWidget* parent = nullptr);

    QListWidget* List() const { return m_list; }
    CPaneHeader* Header() const { return m_header; }

private:
    // The title as the header paints it; the most members seen is raised first.
    QString HeaderTitle();

    CDialvaneDoc* m_doc;
    QListWidget* m_list;
    CPaneHeader* m_header;
    uint16_t m_mostMembers = 0;
};
