// One billing update after the program was away for 30 days with the connection up, on a
// provider with ten rates. It runs on the user-interface thread, so it has to stay well
// under 10 ms.

#include "billing/ProviderObj.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// from and to each hold an hour and a minute. The end minute belongs to the span, so {7, 59} is
// followed by {8, 0} without a gap.
struct CRateSpan {
    uint16_t from[2];
    uint16_t to[2];
    float rate;
    std::array<uint8_t, 7> days;
};

constexpr std::array<uint8_t, 7> kWeekdays{1, 1, 1, 1, 1, 0, 0};
constexpr std::array<uint8_t, 7> kWeekend{0, 0, 0, 0, 0, 1, 1};
constexpr std::array<uint8_t, 7> kEveryDay{1, 1, 1, 1, 1, 1, 1};

// The six weekday spans cover 0:00 to 23:59 without a gap, and so do the three weekend ones. The
// last entry overlaps both sets from 9:00 to 9:29, so there two rates match the same minute.
constexpr std::array<CRateSpan, 10> kRates{{
    {{0, 0}, {7, 59}, 0.02f, kWeekdays},
    {{8, 0}, {11, 59}, 0.10f, kWeekdays},
    {{12, 0}, {12, 59}, 0.08f, kWeekdays},
    {{13, 0}, {17, 59}, 0.10f, kWeekdays},
    {{18, 0}, {19, 59}, 0.06f, kWeekdays},
    {{20, 0}, {23, 59}, 0.03f, kWeekdays},
    {{0, 0}, {9, 59}, 0.02f, kWeekend},
    {{10, 0}, {21, 59}, 0.04f, kWeekend},
    {{22, 0}, {23, 59}, 0.02f, kWeekend},
    {{9, 0}, {9, 29}, 0.01f, kEveryDay},
}};

std::unique_ptr<CProviderObj> ProviderWithTenRates() {
    auto provider = std::make_unique<CProviderObj>();
    // Drops whatever rates a new provider starts with, so that exactly ten remain.
    provider->m_rates.clear();
    for (const CRateSpan& span : kRates) {
        auto rate = std::make_unique<CDailyBreakdownObj>();
        rate->m_fromHour = span.from[0];
        rate->m_fromMinute = span.from[1];
        rate->m_toHour = span.to[0];
        rate->m_toMinute = span.to[1];
        rate->m_rate = span.rate;
        rate->m_days = span.days;
        provider->m_rates.push_back(std::move(rate));
    }
    return provider;
}

void BM_UpdateAfterThirtyDays(benchmark::State& state) {
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the TZ value just set, before local times are worked out from
    // it.
    tzset();
    const int32_t connect = 1709542830; // 2024-03-04 09:00:30 in Berlin
    const int32_t lastBilled = connect + 3600;
    auto provider = ProviderWithTenRates();
    for (auto _ : state) {
        state.PauseTiming();
        // UpdateBilling works on this same provider in every round, so its state is put back
        // outside the timed part. Otherwise later rounds would not start from the same 30-day gap
        // and an empty history.
        provider->m_history.clear();
        provider->m_lastBilled = lastBilled;
        // Matches the weekday span from 8:00 to 11:59, in which lastBilled falls. The cycle time
        // of 3600 equals the hour from connect to lastBilled.
        provider->m_currentRate = 0.10f;
        provider->m_cycleTime = 3600;
        // The gap is 2,592,017 seconds. It runs into April and so crosses the change to summer
        // time in Berlin.
        provider->m_now = lastBilled + 30 * 24 * 3600 + 17;
        state.ResumeTiming();
        provider->UpdateBilling(connect, "Home ISP", BILLING_UPDATE, "28800");
    }
    // The history is cleared at the start of each round, so this is the count of the last round
    // alone, not a sum.
    state.counters["rate_changes"] = static_cast<double>(provider->m_history.size());
}

} // namespace

BENCHMARK(BM_UpdateAfterThirtyDays)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
