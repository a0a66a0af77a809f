#pragma once

#include <QtGlobal>
#include <cmath>

namespace platform {

// How much of the program's own waits (deferred actions, busy and redial delays, pump waits)
// is really waited. Always 1 for users; a test sets it, in its own process or for a program
// it starts through DIALVANE_TIME_SCALE, so a two-second deferral need not take two seconds
// nor be late on a busy machine.
class TimeScale {
public:
    static double factor() { return storage(); }
    static void setFactor(double factor) { storage() = usable(factor) ? factor : 1.0; }

    // At least a millisecond for a wait the program asked for, so the order of waits stays.
    static int scaled(int milliseconds) {
        if (milliseconds <= 0 || storage() == 1.0)
            return milliseconds;
        return qMax(1, static_cast<int>(std::lround(milliseconds * storage())));
    }

private:
    static bool usable(double factor) { return std::isfinite(factor) && factor > 0.0; }

    static double fromEnvironment() {
        bool ok = false;
        const double factor = qEnvironmentVariable("DIALVANE_TIME_SCALE").toDouble(&ok);
        return ok && usable(factor) ? factor : 1.0;
    }

    static double& storage() {
        static double factor = fromEnvironment();
        return factor;
    }
};

// Holds a factor for a test's scope and puts the previous one back.
class ScopedTimeScale {
public:
    explicit ScopedTimeScale(double factor) : m_previous(TimeScale::factor()) {
        TimeScale::setFactor(factor);
    }
    ~ScopedTimeScale() { TimeScale::setFactor(m_previous); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    double m_previous;
};

} // namespace platform
