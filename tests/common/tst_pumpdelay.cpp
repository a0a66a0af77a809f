/*
 * Checks a wait that keeps events flowing while its window is disabled and a wait cursor is shown.
 * Time is read from a test platform's clock, which moves only when a test advances it, mostly from
 * a short Qt timer that fires inside the wait. The length of a wait can therefore be counted in
 * ticks. Quit requests are posted to the application and caught by an event filter, which shows
 * whether a wait kept them for its caller without ending the test program.
 */
#include "common/PumpDelay.h"
#include "platform/system/TimeScale.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {

// Swallows quit requests so the test program itself keeps running, and counts them.
class CQuitCounter : public QObject {
public:
    CQuitCounter() { qApp->installEventFilter(this); }
    ~CQuitCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    // Returning true keeps a quit request from reaching the application; other events pass
    // through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == qApp) {
            ++count;
            return true;
        }
        return false;
    }
};

// Counting uses the requests up: the filter swallows them as the queue is drained, so a second
// call right after would give 0.
int PendingQuits() {
    CQuitCounter counter;
    QCoreApplication::processEvents();
    return counter.count;
}

void PostQuit() {
    // The event queue takes ownership of the event and deletes it after delivery.
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
}

} // namespace

class TestPumpDelay : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_platform = std::make_unique<TestPlatform>();
        m_window = std::make_unique<QWidget>();
        m_window->show();
    }
    void cleanup() {
        // Reverse of the order in init, so the window never outlives the platform it was created
        // under.
        m_window.reset();
        m_platform.reset();
    }

    // Each tick of the test's timer moves the platform clock 100 ms on, so a one-second wait
    // lasts exactly ten ticks, also when the tick count wraps round during the wait.
    void timersRunWithTheWindowDisabled_data() {
        QTest::addColumn<uint>("startTick");
        QTest::newRow("ordinary") << 1000u;
        // This start lies 256 ms before the wrap. The third tick carries the clock past zero to
        // 44, and the deadline falls at 744, a smaller number than the start.
        QTest::newRow("tick count wraps") << 0xffffff00u;
    }
    void timersRunWithTheWindowDisabled() {
        QFETCH(uint, startTick);
        m_platform->clock().setTick(startTick);
        int ticks = 0;
        bool enabledDuringWait = false;
        bool waitCursorShown = true;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            // Both flags latch: one tick that finds the window enabled, or the wait cursor
            // missing, settles the result for the whole wait.
            enabledDuringWait |= m_window->isEnabled();
            waitCursorShown &= QApplication::overrideCursor() &&
                               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            m_platform->clock().advanceTick(100);
        });
        timer.start(1);

        PumpDelay(m_window.get(), 1000);

        QCOMPARE(ticks, 10);
        QVERIFY(!enabledDuringWait);
        QVERIFY(waitCursorShown);
        QVERIFY(m_window->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
    }

    // A test's time scale shortens the wait by the platform clock, never to nothing.
    void waitFollowsTheTimeScale_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<int>("ticks");
        QTest::newRow("as users have it") << 1.0 << 1000 << 10;
        // 1000 ms at 0.1 is 100 ms, a single tick of the clock; the next row's 2000 ms at 0.2 is
        // 400 ms, or four.
        QTest::newRow("a tenth") << 0.1 << 1000 << 1;
        QTest::newRow("a fifth of two seconds") << 0.2 << 2000 << 4;
        // A negative scale is ignored, so the full 500 ms take five ticks.
        QTest::newRow("not a scale") << -1.0 << 500 << 5;
        // The scaled time would be far below 1 ms and is raised to that minimum, so the wait still
        // lasts until the first tick.
        QTest::newRow("never below a millisecond") << 1e-9 << 1000 << 1;
    }
    void waitFollowsTheTimeScale() {
        QFETCH(double, scale);
        QFETCH(int, milliseconds);
        QFETCH(int, ticks);
        const platform::ScopedTimeScale scaled(scale);
        int seen = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            ++seen;
            m_platform->clock().advanceTick(100);
        });
        timer.start(1);

        PumpDelay(m_window.get(), milliseconds);

        QCOMPARE(seen, ticks);
    }

    void postedEventsArriveDuringTheWait() {
        bool delivered = false;
        QTimer::singleShot(0, [&] {
            // Posted from inside the wait, since the single shot fires only once PumpDelay
            // processes events.
            QMetaObject::invokeMethod(
                m_window.get(), [&] { delivered = true; }, Qt::QueuedConnection);
        });
        QTimer clockMover;
        connect(&clockMover, &QTimer::timeout, [&] {
            // The clock stands still until the call has arrived, so the wait cannot reach its
            // deadline first.
            if (delivered) {
                m_platform->clock().advanceTick(1000);
            }
        });
        clockMover.start(1);
        PumpDelay(m_window.get(), 500);
        QVERIFY(delivered);
    }

    // The wait runs to its deadline and the quit request is still there afterwards.
    void quitRequestWaitsForTheDeadline() {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            // The request comes on the third tick, and seven more must follow before the deadline.
            if (++ticks == 3) {
                PostQuit();
            }
            m_platform->clock().advanceTick(100);
        });
        timer.start(1);

        PumpDelay(m_window.get(), 1000);
        // Stopped here so that the event processing in PendingQuits does not fire it again.
        timer.stop();

        QCOMPARE(ticks, 10);
        QCOMPARE(PendingQuits(), 1);
    }

    void nestedWaitsHandBackOneQuitRequest() {
        QTimer clockMover;
        connect(&clockMover, &QTimer::timeout, [&] { m_platform->clock().advanceTick(100); });
        clockMover.start(1);
        bool outerStillDisabled = false;
        QTimer::singleShot(0, [&] {
            PostQuit();
            // Runs within the outer wait's event processing, so the two waits are nested. The
            // inner one must not enable the window when it ends, because the outer one still needs
            // it disabled.
            PumpDelay(m_window.get(), 300);
            outerStillDisabled = !m_window->isEnabled();
        });
        PumpDelay(m_window.get(), 1000);
        clockMover.stop();
        QVERIFY(outerStillDisabled);
        QVERIFY(m_window->isEnabled());
        // Both waits meet the same request, yet only one may be left afterwards.
        QCOMPARE(PendingQuits(), 1);
    }

    void windowDeletedDuringTheWait() {
        // Turns null when the window is deleted, so the test can check that without touching a
        // dead object.
        QPointer<QWidget> watched(m_window.get());
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            // Deletes the window while PumpDelay is still using it. The later reset in cleanup
            // then finds an empty pointer and does nothing.
            m_window.reset();
            m_platform->clock().advanceTick(1000);
        });
        timer.start(1);
        PumpDelay(watched.data(), 500);
        QVERIFY(!watched);
        QVERIFY(!QApplication::overrideCursor());
    }

    void nothingToWaitFor_data() {
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -20;
    }
    void nothingToWaitFor() {
        QFETCH(int, milliseconds);
        // No timer moves the clock here, so the call has to return without waiting for it.
        PumpDelay(m_window.get(), milliseconds);
        QVERIFY(m_window->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
    }

    void pumpMessagesReportsAQuitRequest() {
        bool delivered = false;
        QMetaObject::invokeMethod(
            m_window.get(), [&] { delivered = true; }, Qt::QueuedConnection);
        QVERIFY(PumpMessages());
        QVERIFY(delivered);

        PostQuit();
        // False reports the quit request, which must still be queued for the count that follows.
        QVERIFY(!PumpMessages());
        QCOMPARE(PendingQuits(), 1);
    }

private:
    std::unique_ptr<TestPlatform> m_platform;
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestPumpDelay)
#include "tst_pumpdelay.moc"
