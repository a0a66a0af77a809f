/*
 * Asks a supplied function for the connection record on each query, so an unset source simply
 * reads as no connection. IsConnected() requires the handle, the window flag and the completion
 * flag together.
 */
#include "chat/CDialvaneDoc.h"

#include "common/ConnectObj.h"

CDialvaneDoc::CDialvaneDoc(QObject* parent) : QObject(parent) {}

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

void CDialvaneDoc::SendChatMessage(const QString& text) {
    (void)text;
}

void CDialvaneDoc::StopChat() {}
