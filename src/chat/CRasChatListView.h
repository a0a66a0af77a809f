#pragma once

#include "common/CommandTarget.h"
#include "doc/ChatPanes.h"

#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class CChatInPacket;
class CChatInfoBody;
class CChatInfoDlg;
class CDialvaneDoc;
class CPaneHeader;
class CSockAddrIn;
class CThreadObList;
class QListWidget;
class QListWidgetItem;
class QMenu;

// The chat member list pane. It decides who is a member: a station, known by the IPv4
// address of its origin, whose first packet is kept as its record while it stays listed.
class CRasChatListView : public QWidget, public CCmdTarget, public IChatMemberList {
    Q_OBJECT
public:
    // Horizontal scrolling extent of the list, in pixels.
    static constexpr int kHorizontalExtent = 150;
    // A member goes at the miss after this many.
    static constexpr int kMissesKept = 3;
    // Every origin address would otherwise become a member, spoofed ones too: beyond this
    // many, new stations are not listed until members leave.
    static constexpr int kMaxMembers = 2000;

    CRasChatListView(CDialvaneDoc* doc, QWidget* parent = nullptr);
    ~CRasChatListView() override;

    // Takes the packet as the record of a new member; false (packet left with the caller)
    // when its sender is listed already.
    bool AddMember(std::unique_ptr<CChatInPacket>& packet) override;
    void ForwardHello(CThreadObList& queue, const CChatInPacket& hello) override;
    void PollMembers(CThreadObList& queue) override;
    // Counts the misses waiting in the engine's missed queue; immediate drops at once.
    void ProcessMissed(bool immediate) override;
    // GOODBYE to every member; true if any member record was read.
    bool LeaveAll(CThreadObList& queue) override;
    void SendToAll(CThreadObList& queue, const QString& text) override;
    void HailSelected(CThreadObList& queue) override;
    // Fills the Chat Info dialog while it is open; dropped otherwise.
    void ShowInfoReply(const CChatInfoBody& body) override;
    // Asks the selected member for its details and shows them.
    void RequestInfo();

    bool HasSelection() const override;
    int MemberCount() const override;
    // The record of the item at index, or none.
    const CChatInPacket* MemberRecord(int index) const;

    QListWidget* List() const { return m_list; }
    CPaneHeader* Header() const { return m_header; }
    // Made when first asked for: its buttons cost more than the rest of the pane at start-up.
    CChatInfoDlg* InfoDialog();

    bool OnUpdateCommand(CCmdUI& ui) override;
    bool OnCommand(int id) override;
    // The "CHATLIST" menu with its items' states as they are now.
    std::unique_ptr<QMenu> CreateContextMenu();

signals:
    // "&Properties...": the main window opens the chat properties sheet.
    void propertiesRequested();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class RecordState { Unreadable, Missing, Present };

    // The title as the header paints it; the most members seen is raised first.
    QString HeaderTitle();
    RecordState ItemRecord(int index, CChatInPacket*& record) const;
    int FindMember(const CSockAddrIn& address) const;
    // Whether the station at the address is listed already; for a list whose items all hold
    // readable records.
    bool IsListed(const CSockAddrIn& address) const;
    // The linear search of a list that holds items without readable records.
    bool SearchItems(const CSockAddrIn& address, bool& listed) const;
    bool HasRoom();
    void RemoveMember(int index);
    void AddItem(std::unique_ptr<CChatInPacket> packet);
    void NewMemberSignal();
    void RedrawNow();
    // A packet in this station's name to a member, with the own handle unless told.
    void QueueToMember(CThreadObList& queue, const CChatInPacket& member, uint16_t type,
                       bool tracked, const std::string& handle);
    int SelectedIndex() const;
    bool ChatRunning() const;

    CDialvaneDoc* m_doc;
    QListWidget* m_list;
    CPaneHeader* m_header;
    uint16_t m_mostMembers = 0;
    CChatInfoDlg* m_infoDlg = nullptr;
    // The items name their records; an item whose record is not here cannot be read.
    std::map<const CChatInPacket*, std::unique_ptr<CChatInPacket>> m_records;
    // The members by their IPv4 address, so that a flood of packets finds them at once.
    std::unordered_map<uint32_t, QListWidgetItem*> m_byAddress;
    // The full list has been reported since it last had room.
    bool m_fullReported = false;
};
