#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Looks a host name up as an IPv4 address (host order); false when it has none.
using PeerLookupFunction = std::function<bool(const std::string& host, uint32_t& address)>;

// The resolver's own lookup, which may take as long as the resolver likes.
bool LookUpPeerIPv4(const std::string& host, uint32_t& address);
// A dotted IPv4 address needs no lookup.
bool ParseDottedIPv4(const std::string& text, uint32_t& address);

// One host-name lookup on a thread of its own. Nobody ever waits for that thread: whoever
// asked looks in now and then, and a lookup nobody wants any more finishes on its own.
class CPeerLookup {
public:
    static std::shared_ptr<CPeerLookup> Start(const std::string& host, PeerLookupFunction lookUp);

    // True once the lookup has finished; found tells whether it gave an address.
    bool Finished(bool& found, uint32_t& address) const;

private:
    mutable std::mutex m_mutex;
    bool m_finished = false;
    bool m_found = false;
    uint32_t m_address = 0;
};
