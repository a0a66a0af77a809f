#pragma once

#include "peer/ChatPacket.h"

#include <cstdint>
#include <span>

// The sending UDP socket. It is opened on the main thread but only the sender thread sends
// on it, so it is a plain socket without any event-loop ties.
class CChatSendSocket {
public:
    CChatSendSocket() = default;
    ~CChatSendSocket();
    CChatSendSocket(const CChatSendSocket&) = delete;
    CChatSendSocket& operator=(const CChatSendSocket&) = delete;

    // Bound to any free port on the local IPv4 address (host order; 0: all of them).
    bool Open(uint32_t localAddress);
    // The number of bytes sent, or -1.
    long SendTo(const CSockAddrIn& destination, std::span<const uint8_t> datagram);

private:
    int m_socket = -1;
};
