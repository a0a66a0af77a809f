/*
 * Ties the chat engine to the connection record, the panes and the main window, none of which the
 * document owns. Each of them is reached through an accessor that answers null when there is none,
 * so callers test the result first. Hails and chat messages go to the member list pane, which is
 * handed the engine's send queue; stopping, announcing and nudging go straight to the engine.
 */
#include "doc/CDialvaneDoc.h"

#include "doc/ChatPanes.h"

#include "common/ChatCommands.h"
#include "common/ConnectObj.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "platform/services/PlatformServices.h"
#include "platform/sound/ISound.h"

#include <QDir>

CDialvaneDoc::CDialvaneDoc(QObject* parent) : QObject(parent), m_chat(*this) {}

CDialvaneDoc::~CDialvaneDoc() = default;

void CDialvaneDoc::SetConnectionSource(std::function<const CConnectObj*()> source) {
    m_connectionSource = std::move(source);
}

const CConnectObj* CDialvaneDoc::ConnectionRecord() const {
    return m_connectionSource ? m_connectionSource() : nullptr;
}

bool CDialvaneDoc::IsConnected() const {
    const CConnectObj* record = ConnectionRecord();
    return record != nullptr && record->m_hRasConn != 0 && record->m_connectedWindow &&
           record->m_complete != 0;
}

void CDialvaneDoc::SetMainFrame(IMainFrame* frame) {
    // The interface pointer cannot tell when its object dies, so a QPointer to the window is kept
    // beside it and Frame() tests that one. The two panes are paired with a lifetime object in the
    // same way.
    m_frame = frame;
    m_frameWindow = frame != nullptr ? frame->Window() : nullptr;
}

IMainFrame* CDialvaneDoc::Frame() const {
    return m_frameWindow ? m_frame : nullptr;
}

void CDialvaneDoc::AttachMemberList(IChatMemberList* memberList, QObject* lifetime) {
    m_memberList = memberList;
    m_memberListLifetime = lifetime;
}

void CDialvaneDoc::AttachChatRoom(IChatRoom* chatRoom, QObject* lifetime) {
    m_chatRoom = chatRoom;
    m_chatRoomLifetime = lifetime;
}

IChatMemberList* CDialvaneDoc::MemberList() const {
    return m_memberListLifetime ? m_memberList : nullptr;
}

IChatRoom* CDialvaneDoc::ChatRoom() const {
    return m_chatRoomLifetime ? m_chatRoom : nullptr;
}

void CDialvaneDoc::ReportProblem(const QString& text) {
    if (IMainFrame* frame = Frame()) {
        frame->LogTrace(QStringLiteral("*** PROBLEM: ") + text);
    }
}

void CDialvaneDoc::PlayChatSound(const QString& fileName) {
    if (IMainFrame* frame = Frame()) {
        // Lets a relative file name resolve. It moves the current directory of the whole process,
        // and without a frame the directory stays as it is.
        QDir::setCurrent(frame->StartDirectory());
    }
    platform::services().sound->playWav(fileName);
}

QString CDialvaneDoc::GetChatHandle() {
    if (!IsConnected()) {
        return QStringLiteral("??");
    }
    QString handle = GetSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QStringLiteral("??"));
    const QString hostName = BufferText(ConnectionRecord()->m_hostName);
    if ((handle == QLatin1String("??") || handle.isEmpty()) && !hostName.isEmpty()) {
        handle = hostName;
        WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, handle);
    }
    return handle;
}

void CDialvaneDoc::StopChat() {
    m_chat.StopChat();
}

void CDialvaneDoc::Announce() {
    m_chat.Announce();
}

void CDialvaneDoc::NudgeChat() {
    m_chat.NudgeChat();
}

void CDialvaneDoc::SendChatMessage(const QString& text) {
    if (MemberList()) {
        MemberList()->SendToAll(m_chat.SendQueue(), text);
    }
}

bool CDialvaneDoc::OnUpdateCommand(CCmdUI& ui) {
    if (ui.id != ID_CHAT_HAIL) {
        return false;
    }
    ui.enabled = m_chat.IsRunning() && MemberList() && MemberList()->HasSelection();
    return true;
}

bool CDialvaneDoc::OnCommand(int id) {
    if (id != ID_CHAT_HAIL) {
        return false;
    }
    if (MemberList()) {
        MemberList()->HailSelected(m_chat.SendQueue());
    }
    return true;
}
