#pragma once

#include "common/CommandTarget.h"
#include "doc/ChatPanes.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

class CChatEdit;
class CDialvaneDoc;
class CPaneHeader;
class QMenu;

// The discussion / dialing-trace pane: one read-only text with two contents that take
// turns. Texts use "\r\n" line ends; the 28000-character limit counts both characters.
class CChatRoomView : public QWidget, public CCmdTarget, public IChatRoom {
    Q_OBJECT
public:
    enum DisplayMode : int32_t { MODE_TRACE = 0, MODE_CHAT = 1 };

    CChatRoomView(CDialvaneDoc* doc, QWidget* parent = nullptr);
    ~CChatRoomView() override;

    void ShowTrace();
    void ShowChat() override;
    void AppendTrace(const QString& text);
    void AppendChat(const QString& name, const QString& text, bool withTime) override;
    void ClearPane();

    int32_t DisplayMode() const { return m_displayMode; }
    // The displayed text with "\r\n" line ends.
    QString DisplayedText() const;
    QString StoredTrace() const { return m_storedTrace; }
    QString StoredDiscussion() const { return m_storedDiscussion; }
    bool TraceEnabled() const { return m_traceEnabled != 0; }
    bool LockWhenScrolledBack() const { return m_lockScroll != 0; }
    CChatEdit* Edit() const { return m_edit; }
    CPaneHeader* Header() const { return m_header; }

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;
    // The "WORKEDIT" menu with its items' states as they are now.
    std::unique_ptr<QMenu> CreateContextMenu();

private:
    void ShowContextMenu(const QPoint& screenPos);
    void ResetIfOverLimit();
    void SetDisplayedText(const QString& text);
    void InsertAtEnd(const QString& text);
    int DisplayedLength() const;

    CDialvaneDoc* m_doc;
    int32_t m_traceEnabled;
    int32_t m_displayMode;
    QString m_storedTrace;
    QString m_storedDiscussion;
    CPaneHeader* m_header;
    CChatEdit* m_edit;
    int32_t m_lockScroll;
};
