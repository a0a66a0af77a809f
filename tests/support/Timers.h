#pragma once

#include <QAbstractEventDispatcher>
#include <QObject>

// The interval a timer of the object runs at, or -1 when no such timer is registered.
inline int TimerInterval(QObject* object, int timerId) {
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(object);
    for (const auto& timer : timers) {
        if (timer.timerId == timerId)
            return timer.interval;
    }
    return -1;
}
