#include "platform/system/SystemClock.h"

#include <QDateTime>

namespace platform {

SystemClock::SystemClock() {
    m_sinceStart.start();
}

int32_t SystemClock::now() {
    return int32_t(QDateTime::currentSecsSinceEpoch());
}

// Wraps after 49 days, as callers comparing tick counts expect.
uint32_t SystemClock::tickCount() {
    return uint32_t(m_sinceStart.elapsed());
}

} // namespace platform
