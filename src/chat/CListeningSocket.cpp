/*
 * Forwards the socket's readyRead signal to the document; no datagram is read here.
 */
#include "chat/CListeningSocket.h"

#include "chat/CDialvaneDoc.h"

CListeningSocket::CListeningSocket(CDialvaneDoc* doc) : m_doc(doc) {
    connect(this, &QUdpSocket::readyRead, this, &CListeningSocket::OnReceive);
}

void CListeningSocket::OnReceive() {
    m_doc->OnChatReceive();
}
