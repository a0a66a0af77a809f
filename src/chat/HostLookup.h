#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Looks a host name up as an IPv4 address (host order); false when it has none.
using HostLookupFunction = std::function<bool(const std::string& host, uint32_t& address)>;

// The resolver's own lookup, which may take as long as the resolver likes.
bool LookUpIPv4(const std::string& host, uint32_t& address);
// A dotted IPv4 address needs no lookup.
bool ParseDottedIPv4(const std::string& text, uint32_t& address);

// One host-name lookup on a thread of its own. Nobody ever waits for that thread: whoever
// asked looks in now and then, and a lookup nobody wants any more finishes on its own.
class CHostLookup {
public:
    static std::shared_ptr<CHostLookup> Start(const std::string& host, HostLookupFunction lookUp);

    // True once the lookup has finished; found tells whether it gave an address.
    bool Finished(bool& found, uint32_t& address) const;

private:
    mutable std::mutex m_mutex;
    bool m_finished = false;
    bool m_found = false;
    uint32_t m_address = 0;
};
