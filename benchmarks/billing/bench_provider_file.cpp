// Loading and saving a provider with a long history, next to plain file I/O of the same
// bytes. The archive holds at most 32,765 numbered items, so the longest history a file can
// carry is 32,756 records (the provider, its lists, its classes and the default rate take
// the other nine).

#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int LongestHistory = 32756;

std::unique_ptr<CProviderObj> ProviderWithHistory(int records) {
    auto provider = std::make_unique<CProviderObj>();
    for (int i = 0; i < records; ++i) {
        CBillHistoryObj& event = provider->m_history.emplace_back();
        event.m_when = 852076800 + i * 60;
        event.m_segmentTime = 60;
        event.m_oldRate = 0.05f;
        event.m_newRate = 0.1f;
        event.m_segmentCost = 3.0f;
        event.m_callCost = 3.0f;
        event.m_kind = static_cast<uint8_t>(i % 4);
        event.m_entryName.Set(QStringLiteral("Home ISP, second number"));
        event.m_description.Set(QStringLiteral("Connected at 28800 bps"));
    }
    return provider;
}

struct Fixture {
    explicit Fixture(int records)
        : provider(ProviderWithHistory(records)),
          path(directory.filePath(QStringLiteral("Home ISP.provider"))),
          bytes(StoreProvider(*provider).bytes) {
        WriteProviderFile(*provider, path);
    }
    QTemporaryDir directory;
    std::unique_ptr<CProviderObj> provider;
    QString path;
    QByteArray bytes;
};

void SetCounters(benchmark::State& state, const Fixture& fixture) {
    state.SetBytesProcessed(state.iterations() * fixture.bytes.size());
    state.counters["file_bytes"] = static_cast<double>(fixture.bytes.size());
}

void BM_LoadProvider(benchmark::State& state) {
    const Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QFile file(fixture.path);
        file.open(QIODevice::ReadOnly);
        CProviderReadResult read = ReadProvider(file);
        benchmark::DoNotOptimize(read.provider.get());
    }
    SetCounters(state, fixture);
}

void BM_LoadPlainBytes(benchmark::State& state) {
    const Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QFile file(fixture.path);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(bytes.data());
    }
    SetCounters(state, fixture);
}

void BM_SaveProvider(benchmark::State& state) {
    const Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteProviderFile(*fixture.provider, fixture.path));
    SetCounters(state, fixture);
}

// The same bytes written in place and flushed to disk, without the replace-as-one-step.
void BM_SavePlainBytes(benchmark::State& state) {
    const Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QFile file(fixture.path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(fixture.bytes);
        file.flush();
        benchmark::DoNotOptimize(::fsync(file.handle()));
    }
    SetCounters(state, fixture);
}

} // namespace

BENCHMARK(BM_LoadProvider)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(LongestHistory)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPlainBytes)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(LongestHistory)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProvider)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(LongestHistory)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePlainBytes)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(LongestHistory)
    ->Unit(benchmark::kMillisecond);

namespace {

// Keeps the mean time of each run besides printing it, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                m_times[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Ratio(const std::string& run, const std::string& floor) const {
        const auto a = m_times.find(run);
        const auto b = m_times.find(floor);
        return a == m_times.end() || b == m_times.end() || b->second <= 0 ? 0.0
                                                                          : a->second / b->second;
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

// The ratios to plain file I/O of the same bytes, for the longest history; the load's comes
// last.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Appended rather than added to a literal: GCC 12 at -O3 warns falsely on the latter.
    const std::string records = std::string(1, '/').append(std::to_string(LongestHistory));
    std::printf("save / plain write with fsync, %d records: %.2fx\n", LongestHistory,
                reporter.Ratio("BM_SaveProvider" + records, "BM_SavePlainBytes" + records));
    std::printf("load / reading the bytes, %d records: %.2fx\n", LongestHistory,
                reporter.Ratio("BM_LoadProvider" + records, "BM_LoadPlainBytes" + records));
    return 0;
}
