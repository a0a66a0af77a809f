/*
 * Wraps one UDP socket, which Open must create and bind before SendTo can use it and which the
 * destructor closes, even after a failed bind.
 */
#include "peer/ChatSendSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

CChatSendSocket::~CChatSendSocket() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

bool CChatSendSocket::Open(uint32_t localAddress) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(localAddress);
    // The port is still 0, which makes the system pick a free one.
    return ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

long CChatSendSocket::SendTo(const CSockAddrIn& destination, std::span<const uint8_t> datagram) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // CSockAddrIn answers in host order, so both values go back to network order.
    target.sin_port = htons(destination.GetPort());
    target.sin_addr.s_addr = htonl(destination.GetIPv4());
    return ::sendto(m_socket, datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target);
}
