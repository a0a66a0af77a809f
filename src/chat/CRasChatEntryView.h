#pragma once

#include "common/CommandTarget.h"

#include <QWidget>
#include <memory>

class CChatEdit;
class CDialvaneDoc;
class CPaneHeader;
class QMenu;

// The chat input line: Enter sends the whole input to all members.
class CRasChatEntryView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr int kInputLimit = 700;

    CRasChatEntryView(CDialvaneDoc* doc, QWidget* parent = nullptr);

    CChatEdit* Edit() const { return m_edit; }
    CPaneHeader* Header() const { return m_header; }

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;
    // The "CHATENTRY" menu with its items' states as they are now.
    std::unique_ptr<QMenu> CreateContextMenu();

private:
    void SendInput();
    void ShowContextMenu(const QPoint& screenPos);
    bool HasSelection() const;

    CDialvaneDoc* m_doc;
    CPaneHeader* m_header;
    CChatEdit* m_edit;
};
