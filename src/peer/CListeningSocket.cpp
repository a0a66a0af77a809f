/*
 * Hands Qt's readyRead signal to the callback given at construction; reading the datagrams is left
 * to that callback.
 */
#include "peer/CListeningSocket.h"

#include <utility>

CListeningSocket::CListeningSocket(std::function<void()> onReceive)
    : m_onReceive(std::move(onReceive)) {
    connect(this, &QUdpSocket::readyRead, this, &CListeningSocket::OnReceive);
}

void CListeningSocket::OnReceive() {
    m_onReceive();
}
