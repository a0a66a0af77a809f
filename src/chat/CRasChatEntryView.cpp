/*
 * Stacks a title strip over a text edit and passes what the user types to the document. Enter in
 * the edit leads to SendInput, which hands over the whole text and empties the edit. A right click
 * builds a context menu whose commands use the same OnUpdateCommand and OnCommand pair as any
 * other caller; both return false for an id this pane does not handle.
 */
#include "chat/CRasChatEntryView.h"

#include "chat/CChatEdit.h"
#include "chat/CPaneHeader.h"
#include "common/ChatCommands.h"
#include "common/Commands.h"
#include "common/PaneMenu.h"
#include "doc/CDialvaneDoc.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

CRasChatEntryView::CRasChatEntryView(CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_header(new CPaneHeader(QStringLiteral("Chat input"), this)),
      m_edit(new CChatEdit(this)) {
    // Header and edit cover the whole pane, with no margins or spacing, so Qt need not erase the
    // background first. A gap added to the layout would have to be painted here.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_edit->SetLimitText(kInputLimit);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_edit);
    setFocusProxy(m_edit);
    connect(m_edit, &CChatEdit::EnterPressed, this, &CRasChatEntryView::SendInput);
    connect(m_edit, &CChatEdit::RightClicked, this, &CRasChatEntryView::ShowContextMenu);
}

void CRasChatEntryView::SendInput() {
    // The edit separates lines with a bare line feed, while the message carries CR LF: "a\nb" goes
    // out as "a\r\nb", one character longer for each line break.
    const QString text = m_edit->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (m_doc != nullptr) {
        m_doc->SendChatMessage(text);
    }
    // Clearing also drops the undo history, so Undo does not bring a sent message back.
    m_edit->clear();
}

bool CRasChatEntryView::HasSelection() const {
    return m_edit->textCursor().hasSelection();
}

bool CRasChatEntryView::OnUpdateCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_ENTRY_CLEAR:
        ui.enabled = HasSelection();
        return true;
    case ID_EDIT_PASTE: {
        // The clipboard may offer no data object at all, hence the null test before asking for
        // text.
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        ui.enabled = clip != nullptr && clip->hasText();
        return true;
    }
    case ID_EDIT_UNDO:
        ui.enabled = m_edit->document()->isUndoAvailable();
        return true;
    case ID_ENTRY_SAVE:
    case ID_ENTRY_SAVE_AS:
    case ID_ENTRY_CHANGE_FONT:
        ui.enabled = false;
        return true;
    default:
        return false;
    }
}

bool CRasChatEntryView::OnCommand(int id) {
    switch (id) {
    case ID_EDIT_CUT:
        m_edit->cut();
        return true;
    case ID_EDIT_COPY:
        m_edit->copy();
        return true;
    case ID_EDIT_PASTE:
        m_edit->paste();
        return true;
    case ID_EDIT_UNDO:
        m_edit->undo();
        return true;
    case ID_ENTRY_CLEAR:
        m_edit->clear();
        return true;
    default:
        return false;
    }
}

std::unique_ptr<QMenu> CRasChatEntryView::CreateContextMenu() {
    return CreatePaneMenu(*this, "CHATENTRY",
                          {
                              {"Cu&t", ID_EDIT_CUT},
                              {"&Copy", ID_EDIT_COPY},
                              {"&Paste", ID_EDIT_PASTE},
                              {"Clea&r", ID_ENTRY_CLEAR},
                              {"&Save", ID_ENTRY_SAVE},
                              {"Save &As...", ID_ENTRY_SAVE_AS},
                              {"&Change font...", ID_ENTRY_CHANGE_FONT},
                          });
}

void CRasChatEntryView::ShowContextMenu(const QPoint& screenPos) {
    // The menu is owned here and destroyed on return, so nothing may keep a pointer to it or its
    // actions.
    const std::unique_ptr<QMenu> menu = CreateContextMenu();
    RunPaneMenu(*this, *menu, screenPos);
}
