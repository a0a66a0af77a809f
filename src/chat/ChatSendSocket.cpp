/*
 * Sends chat datagrams over one IPv4 UDP socket. Open creates and binds it, and both SendTo forms
 * end in SendToAddress, which takes address and port in host order; the form with a host name
 * first resolves it on the calling thread. The descriptor stays in m_socket until the destructor
 * closes it, so Open has to succeed before anything can be sent.
 */
#include "chat/ChatSendSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

long SendToAddress(int socket, uint32_t address, uint16_t port, std::span<const uint8_t> datagram) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(address);
    return ::sendto(socket, datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

bool LookUpIPv4(const std::string& host, uint32_t& address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        address = ntohl(parsed.s_addr);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

} // namespace

CChatSendSocket::~CChatSendSocket() {
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

bool CChatSendSocket::Open() {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return false;
    }
    sockaddr_in any{};
    // The port stays 0 from the initialization, which makes bind pick a free one.
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(m_socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
}

long CChatSendSocket::SendTo(const CSockAddrIn& destination, std::span<const uint8_t> datagram) {
    return SendToAddress(m_socket, destination.GetIPv4(), destination.GetPort(), datagram);
}

long CChatSendSocket::SendTo(const std::string& host, uint16_t port,
                             std::span<const uint8_t> datagram) {
    uint32_t address = 0;
    if (!LookUpIPv4(host, address)) {
        return -1;
    }
    return SendToAddress(m_socket, address, port, datagram);
}
