#pragma once

#include "common/CommandTarget.h"
#include "doc/CChatEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class CConnectObj;
class IChatMemberList;
class IChatRoom;
class IMainFrame;

// The application's document: the one connection's state, and the chat engine it owns.
class CDialvaneDoc : public QObject, public CCmdTarget {
    Q_OBJECT
public:
    explicit CDialvaneDoc(QObject* parent = nullptr);
    ~CDialvaneDoc() override;

    // The connection pane owns the record; the document only looks at it.
    void SetConnectionSource(std::function<const CConnectObj*()> source);
    const CConnectObj* ConnectionRecord() const;
    // True while the connection record reports a complete connection.
    bool IsConnected() const;

    // What the engine needs of the rest of the program. The panes attach themselves.
    void SetMainFrame(IMainFrame* frame);
    void SetVersionText(const QString& versionText) { m_chat.SetVersionText(versionText); }
    // lifetime: the pane's object; the document forgets the pane when it goes.
    void AttachMemberList(IChatMemberList* memberList, QObject* lifetime);
    void AttachChatRoom(IChatRoom* chatRoom, QObject* lifetime);
    IChatMemberList* MemberList() const;
    IChatRoom* ChatRoom() const;
    // The main window, while it lives.
    IMainFrame* Frame() const;

    CChatEngine& Chat() { return m_chat; }
    const CChatEngine& Chat() const { return m_chat; }
    // GOODBYE to every member has left when this returns; the sockets are closed.
    virtual void StopChat();
    void Announce();
    void NudgeChat();
    virtual void SendChatMessage(const QString& text);
    QString GetChatHandle();
    void ReportProblem(const QString& text);
    // Plays a sound file named relative to the main window's start directory.
    void PlayChatSound(const QString& fileName);

    // True from the start of a dial until it ends, connected or given up.
    bool IsDialing() const { return m_bDialing; }
    void SetDialing(bool dialing) { m_bDialing = dialing; }

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;

private:
    bool m_bDialing = false;
    std::function<const CConnectObj*()> m_connectionSource;
    IMainFrame* m_frame = nullptr;
    QPointer<QWidget> m_frameWindow;
    IChatMemberList* m_memberList = nullptr;
    QPointer<QObject> m_memberListLifetime;
    IChatRoom* m_chatRoom = nullptr;
    QPointer<QObject> m_chatRoomLifetime;
    // Last, so that it stops while the panes it says goodbye through are still known.
    CChatEngine m_chat;
};
