#pragma once

#include "chat/ChatPacket.h"

#include <cstdint>
#include <span>
#include <string>

// The sending UDP socket. It is opened on the main thread but only the sender thread sends
// on it, so it is a plain socket without any event-loop ties.
class CChatSendSocket {
public:
    CChatSendSocket() = default;
    ~CChatSendSocket();
    CChatSendSocket(const CChatSendSocket&) = delete;
    CChatSendSocket& operator=(const CChatSendSocket&) = delete;

    // Bound to any free port on all local addresses.
    bool Open();
    // The number of bytes sent, or -1.
    long SendTo(const CSockAddrIn& destination, std::span<const uint8_t> datagram);
    // host is a dotted IPv4 address or else a host name to look up; a failed lookup is a
    // failed send.
    long SendTo(const std::string& host, uint16_t port, std::span<const uint8_t> datagram);

private:
    int m_socket = -1;
};
