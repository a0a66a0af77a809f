#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <thread>

// What one lookup found: this computer's host name and, when it was resolved, the dotted
// IPv4 address of the last address it resolved to.
struct CHostLookupResult {
    bool found = false;
    QByteArray hostName;
    QByteArray ipAddress;
};

// The lookup itself, safe to call from any thread; resolve says whether to resolve the
// name to an address as well.
using HostLookupFunction = std::function<CHostLookupResult(bool resolve)>;
CHostLookupResult LookUpThisHost(bool resolve);

// One lookup on a thread of its own. The result is handed to done on the receiver's
// thread, so whatever done writes is only ever touched there. Destruction waits for the
// thread, without time-out; once it is gone done is not called.
class CHostNameLookup {
public:
    CHostNameLookup(QObject* receiver, const HostLookupFunction& lookup, bool resolve,
                    std::function<void(const CHostLookupResult&)> done);
    ~CHostNameLookup();
    CHostNameLookup(const CHostNameLookup&) = delete;
    CHostNameLookup& operator=(const CHostNameLookup&) = delete;

private:
    std::thread m_thread;
};
