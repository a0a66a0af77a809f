#pragma once

#include "platform/system/ISystem.h"

// A clock the test sets and moves by hand.
class FakeClock : public platform::IClock {
public:
    // 1998-03-14 12:00:00 UTC, a Saturday.
    static constexpr int32_t kDefaultNow = 889876800;

    int32_t now() override { return m_now; }
    uint32_t tickCount() override;

    void setNow(int32_t secondsSince1970) { m_now = secondsSince1970; }
    void setTick(uint32_t milliseconds) { m_tick = milliseconds; }
    // Moves the time and the tick count on together.
    void advance(int32_t seconds);
    void advanceTick(uint32_t milliseconds) { m_tick += milliseconds; }
    // Each read of the tick count moves it on by this much, so that code waiting for the
    // tick count to pass a deadline comes to an end.
    void setTickStep(uint32_t milliseconds) { m_tickStep = milliseconds; }

private:
    int32_t m_now = kDefaultNow;
    uint32_t m_tick = 1000;
    uint32_t m_tickStep = 0;
};
