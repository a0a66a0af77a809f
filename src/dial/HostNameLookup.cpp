/*
 * Finds this computer's host name, and on request its IPv4 address, on a separate thread so that a
 * slow name service does not hold up the caller. The result travels back as a queued call on the
 * receiver's thread.
 */
#include "dial/HostNameLookup.h"

#include <QMetaObject>
#include <QPointer>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr std::size_t kHostNameBuffer = 255;
}

CHostLookupResult LookUpThisHost(bool resolve) {
    CHostLookupResult result;
    char name[kHostNameBuffer + 1] = {};
    // The zeroed buffer is one byte longer than the size passed, so a name that fills it still
    // ends in a zero.
    if (gethostname(name, kHostNameBuffer) != 0) {
        return result;
    }
    // Set as soon as the name is known; a failed resolution leaves found true and ipAddress empty.
    result.found = true;
    result.hostName = QByteArray(name);
    if (!resolve) {
        return result;
    }
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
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

CHostNameLookup::CHostNameLookup(QObject* receiver, const HostLookupFunction& lookup, bool resolve,
                                 std::function<void(const CHostLookupResult&)> done) {
    m_thread = std::thread([receiver, lookup, resolve, done = std::move(done)]() {
        const CHostLookupResult result = lookup(resolve);
        // Queued to the receiver: the owner joins this thread before the receiver dies, and
        // a call still queued then is dropped with the receiver's posted events.
        QMetaObject::invokeMethod(
            receiver, [done, result]() { done(result); }, Qt::QueuedConnection);
    });
}

CHostNameLookup::~CHostNameLookup() {
    if (m_thread.joinable()) {
        // Destroying a std::thread that is still joinable would terminate the program.
        m_thread.join();
    }
}
