#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

// One blocking lookup on a thread of its own. Nobody has to wait for that thread: the asker
// looks in now and then (Finished), is told on its own thread (done), or waits (Wait). A
// lookup whose handle is gone finishes on its own and tells nobody.
template <typename Result> class CHostLookup {
public:
    // done, when given, runs on receiver's thread once the result is in, unless this handle
    // or the receiver is gone by then. The receiver must outlive the handle.
    explicit CHostLookup(std::function<Result()> lookUp, QObject* receiver = nullptr,
                         std::function<void(const Result&)> done = {})
        : m_state(std::make_shared<CState>()) {
        if (receiver != nullptr && done) {
            m_state->done = [receiver, done = std::move(done)](const Result& result) {
                QMetaObject::invokeMethod(
                    receiver, [done, result] { done(result); }, Qt::QueuedConnection);
            };
        }
        try {
            // The thread holds its own share of the state, so it may outlive the handle.
            std::thread([state = m_state, lookUp = std::move(lookUp)] {
                state->Finish(lookUp());
            }).detach();
        } catch (const std::system_error&) {
            m_state->Finish(Result{});
        }
    }
    ~CHostLookup() {
        const std::lock_guard<std::mutex> hold(m_state->mutex);
        m_state->done = nullptr;
    }
    CHostLookup(const CHostLookup&) = delete;
    CHostLookup& operator=(const CHostLookup&) = delete;

    // The result once the lookup has ended.
    std::optional<Result> Finished() const {
        const std::lock_guard<std::mutex> hold(m_state->mutex);
        return m_state->result;
    }

    // Blocks, without time-out, until the lookup has ended.
    void Wait() const {
        std::unique_lock<std::mutex> hold(m_state->mutex);
        m_state->ended.wait(hold, [this] { return m_state->result.has_value(); });
    }

private:
    struct CState {
        void Finish(Result found) {
            const std::lock_guard<std::mutex> hold(mutex);
            result = std::move(found);
            if (done) {
                done(*result);
            }
            ended.notify_all();
        }
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<Result> result;
        std::function<void(const Result&)> done;
    };
    std::shared_ptr<CState> m_state;
};

// --- a peer's address ----------------------------------------------------------------------

// Looks a host name up as an IPv4 address (host order); false when it has none.
using PeerLookupFunction = std::function<bool(const std::string& host, uint32_t& address)>;

// The resolver's own lookup, which may take as long as the resolver likes.
bool LookUpPeerIPv4(const std::string& host, uint32_t& address);
// A dotted IPv4 address needs no lookup.
bool ParseDottedIPv4(const std::string& text, uint32_t& address);

struct CPeerAddress {
    bool found = false;
    uint32_t address = 0;
};

std::unique_ptr<CHostLookup<CPeerAddress>> StartPeerLookup(const std::string& host,
                                                           const PeerLookupFunction& lookUp);

// --- this computer's name ------------------------------------------------------------------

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
