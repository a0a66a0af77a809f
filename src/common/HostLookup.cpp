/*
 * Finds IPv4 addresses for peers and for this computer. StartPeerLookup hands a peer lookup to a
 * CHostLookup, whose thread runs it and keeps the CPeerAddress for the asker; the other functions
 * work on the calling thread and may block in the resolver. Peer addresses come out as host-order
 * integers, this computer's as dotted text.
 */
#include "common/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr std::size_t kHostNameBuffer = 255;
}

bool ParseDottedIPv4(const std::string& text, uint32_t& address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        return false;
    }
    address = ntohl(parsed.s_addr);
    return true;
}

bool LookUpPeerIPv4(const std::string& host, uint32_t& address) {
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

std::unique_ptr<CHostLookup<CPeerAddress>> StartPeerLookup(const std::string& host,
                                                           const PeerLookupFunction& lookUp) {
    // Both are captured by value, since the thread may still need them after the caller's
    // references are gone.
    return std::make_unique<CHostLookup<CPeerAddress>>([host, lookUp] {
        CPeerAddress peer;
        peer.found = lookUp(host, peer.address);
        return peer;
    });
}

CHostLookupResult LookUpThisHost(bool resolve) {
    CHostLookupResult result;
    // The array is zeroed and gethostname is told one byte less than its size, so a name cut
    // without a terminator still ends in 0.
    char name[kHostNameBuffer + 1] = {};
    if (gethostname(name, kHostNameBuffer) != 0) {
        return result;
    }
    result.found = true;
    result.hostName = QByteArray(name);
    if (!resolve) {
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    // A failed resolve leaves found true: the name is known, only ipAddress stays empty.
    if (getaddrinfo(name, nullptr, &hints, &addresses) != 0) {
        return result;
    }
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        char dotted[INET_ADDRSTRLEN] = {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address->ai_addr);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, dotted, sizeof dotted) != nullptr) {
            result.ipAddress = QByteArray(dotted);
        }
    }
    freeaddrinfo(addresses);
    return result;
}
