/*
 * Runs a lookup on a background thread and checks both ways of getting its result: asking the
 * handle, or a callback on the receiver's thread. A promise keeps the worker inside its function
 * until the test releases it, so the outcome does not hang on timing. A shared pointer inside the
 * result shows when the last copy is gone. The last test passes a substitute resolver to the
 * host-to-address wrapper.
 */
#include "tst_common.h"

#include "common/HostLookup.h"

#include <QTest>
#include <QThread>
#include <future>

namespace {

// A result whose last copy can be seen going away.
struct CTokenResult {
    std::shared_ptr<int> token;
};

// A lookup that returns only when the test lets it.
struct CHeld {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    std::function<CTokenResult()> Function(std::shared_ptr<int> token) {
        // The lambda holds its own copies of the future and the token, so the worker can still use
        // both after the test's locals are gone.
        return [future = released, token] {
            future.wait();
            return CTokenResult{token};
        };
    }
};

} // namespace

void HostLookupTest::resultIsThereOnceTheLookupEnds() {
    CHeld held;
    auto token = std::make_shared<int>(7);
    CHostLookup<CTokenResult> lookup(held.Function(token));
    QVERIFY(!lookup.Finished().has_value());
    held.release.set_value();
    lookup.Wait();
    const std::optional<CTokenResult> result = lookup.Finished();
    QVERIFY(result.has_value());
    QCOMPARE(result->token, token);
}

void HostLookupTest::doneRunsOnTheReceiversThread() {
    CHeld held;
    QObject receiver;
    QThread* ranOn = nullptr;
    int calls = 0;
    CHostLookup<CTokenResult> lookup(held.Function(std::make_shared<int>(1)), &receiver,
                                     [&](const CTokenResult&) {
                                         ranOn = QThread::currentThread();
                                         ++calls;
                                     });
    held.release.set_value();
    // The callback is due on the thread that is waiting here, so the wait has to process events
    // while it polls.
    QTRY_COMPARE(calls, 1);
    QCOMPARE(ranOn, receiver.thread());
}

void HostLookupTest::droppedHandleTellsNobody() {
    CHeld held;
    QObject receiver;
    int calls = 0;
    std::weak_ptr<int> watched;
    {
        // The token is local to this block; a copy outside it would keep watched from ever
        // expiring.
        auto token = std::make_shared<int>(2);
        watched = token;
        CHostLookup<CTokenResult> lookup(held.Function(token), &receiver,
                                         [&calls](const CTokenResult&) { ++calls; });
    }
    held.release.set_value();
    // The last copy of the result goes with the thread's state, or with a call wrongly
    // queued to the receiver, which the wait below would deliver.
    QTRY_VERIFY(watched.expired());
    QCOMPARE(calls, 0);
}

void HostLookupTest::peerLookupPassesTheHostAndItsAnswer() {
    auto lookup = StartPeerLookup("near.example", [](const std::string& host, uint32_t& address) {
        address = 0x7F000009;
        // True only if the host name came through unchanged.
        return host == "near.example";
    });
    lookup->Wait();
    QCOMPARE(lookup->Finished()->found, true);
    QCOMPARE(lookup->Finished()->address, 0x7F000009u);

    auto unknown =
        StartPeerLookup("gone.example", [](const std::string&, uint32_t&) { return false; });
    unknown->Wait();
    QCOMPARE(unknown->Finished()->found, false);
}
