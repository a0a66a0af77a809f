#pragma once

#include <QString>
#include <memory>

class CChatInPacket;
class CChatInfoBody;
class CThreadObList;

// What the document asks of the member list pane. The pane lives above the document, so
// the document knows it only through this.
class IChatMemberList {
public:
    virtual ~IChatMemberList() = default;
    // Takes the packet as the record of a new member; false (packet left with the caller)
    // when its sender is listed already.
    virtual bool AddMember(std::unique_ptr<CChatInPacket>& packet) = 0;
    virtual void ForwardHello(CThreadObList& queue, const CChatInPacket& hello) = 0;
    virtual void PollMembers(CThreadObList& queue) = 0;
    // Counts the misses waiting in the engine's missed queue; immediate drops at once.
    virtual void ProcessMissed(bool immediate) = 0;
    // GOODBYE to every member; true if any member record was read.
    virtual bool LeaveAll(CThreadObList& queue) = 0;
    virtual void SendToAll(CThreadObList& queue, const QString& text) = 0;
    virtual void HailSelected(CThreadObList& queue) = 0;
    // Fills the Chat Info dialog while it is open; dropped otherwise.
    virtual void ShowInfoReply(const CChatInfoBody& body) = 0;
    virtual bool HasSelection() const = 0;
    virtual int MemberCount() const = 0;
};

// What the document asks of the discussion / trace pane.
class IChatRoom {
public:
    virtual ~IChatRoom() = default;
    // Switches the pane to the discussion.
    virtual void ShowChat() = 0;
    virtual void AppendChat(const QString& name, const QString& text, bool withTime) = 0;
};
