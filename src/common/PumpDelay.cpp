#include "common/PumpDelay.h"

#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"
#include "platform/system/TimeScale.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Holds back the quit request while a pump round runs, so a nested wait never ends the
// program halfway through a dial or a hang-up.
class CQuitCatcher : public QObject {
public:
    CQuitCatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~CQuitCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool QuitSeen() const { return m_quitSeen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            m_quitSeen = true;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_quitSeen = false;
};

// Milliseconds still to wait; negative once the deadline has passed, also across the wrap
// of the tick count.
int32_t Remaining(uint32_t deadline) {
    return static_cast<int32_t>(deadline - platform::services().clock->tickCount());
}

void PostQuitAgain() {
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

} // namespace

bool PumpMessages() {
    CQuitCatcher catcher;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (catcher.QuitSeen()) {
        PostQuitAgain();
    }
    return !catcher.QuitSeen();
}

void PumpDelay(QWidget* mainWindow, int milliseconds) {
    const uint32_t deadline =
        platform::services().clock->tickCount() +
        static_cast<uint32_t>(std::max(platform::TimeScale::scaled(milliseconds), 0));
    QPointer<QWidget> window(mainWindow);
    // A wait nested in another one must leave the window disabled for the outer one.
    const bool wasEnabled = window && window->isEnabled();
    if (window) {
        window->setEnabled(false);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // One catcher for the whole wait: a quit request posted again at once would wake every
    // round straight away and turn the wait into a busy loop.
    auto catcher = std::make_unique<CQuitCatcher>();
    // The tick count comes from the platform clock, which need not follow the event loop's
    // own timers, so wake up often enough to look at it again.
    constexpr int32_t longestNap = 50;
    QTimer wake;
    wake.setSingleShot(true);
    for (int32_t left = Remaining(deadline); left > 0; left = Remaining(deadline)) {
        wake.start(std::min(left, longestNap));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const bool quitSeen = catcher->QuitSeen();
    catcher.reset();
    if (quitSeen) {
        PostQuitAgain();
    }
    QApplication::restoreOverrideCursor();
    if (window) {
        window->setEnabled(wasEnabled);
    }
}

namespace {
// User-interface thread only.
int g_exclusiveWaits = 0;
} // namespace

CExclusiveWait::CExclusiveWait(QWidget* mainWindow)
    : m_window(mainWindow), m_wasEnabled(mainWindow != nullptr && mainWindow->isEnabled()) {
    ++g_exclusiveWaits;
    if (m_window)
        m_window->setEnabled(false);
}

CExclusiveWait::~CExclusiveWait() {
    --g_exclusiveWaits;
    if (m_window)
        m_window->setEnabled(m_wasEnabled);
}

bool CExclusiveWait::Active() {
    return g_exclusiveWaits > 0;
}
