/*
 * Turns peer host text into IPv4 addresses in host order, either by parsing it directly or by
 * asking the resolver. CPeerLookup runs such a lookup on a detached thread, and the caller polls
 * Finished for the outcome. Both sides share the result object and its mutex.
 */
#include "peer/PeerLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <system_error>
#include <thread>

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
    // The hints admit IPv4 only, which is what makes the cast to sockaddr_in below valid. The
    // first address found is taken.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

std::shared_ptr<CPeerLookup> CPeerLookup::Start(const std::string& host,
                                                PeerLookupFunction lookUp) {
    auto lookup = std::make_shared<CPeerLookup>();
    // Sets all three fields under one lock, so a reader that sees m_finished also sees the
    // matching address.
    auto finish = [lookup](bool found, uint32_t address) {
        const std::lock_guard<std::mutex> hold(lookup->m_mutex);
        lookup->m_found = found;
        lookup->m_address = address;
        lookup->m_finished = true;
    };
    try {
        // The thread holds its own share of the result, so it may outlive everybody else.
        std::thread([finish, host, lookUp = std::move(lookUp)] {
            uint32_t address = 0;
            const bool found = lookUp(host, address);
            finish(found, address);
        }).detach();
    } catch (const std::system_error&) {
        // If no thread can be started, the lookup counts as finished without an address; otherwise
        // the caller would poll forever.
        finish(false, 0);
    }
    return lookup;
}

bool CPeerLookup::Finished(bool& found, uint32_t& address) const {
    const std::lock_guard<std::mutex> hold(m_mutex);
    found = m_found;
    address = m_address;
    return m_finished;
}
