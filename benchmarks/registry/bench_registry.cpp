// One value read and written in a file hive shaped like the program's settings.
#include "platform/registry/SqliteRegistry.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString kGeneral = QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95\\General");

std::unique_ptr<platform::SqliteRegistry> settingsHive(const QTemporaryDir& dir) {
    QString error;
    auto registry = platform::SqliteRegistry::open(dir.filePath("registry.db"), &error);
    for (int entry = 0; registry && entry < 50; ++entry) {
        const QString key = QStringLiteral("Software\\Fernhill Software\\Dialvane 95\\RAS Entries\\"
                                           "Entry %1")
                                .arg(entry);
        for (const char* name : {"Attempts", "Connects", "Drops", "Last call elapsed"})
            registry->writeValue(key, name, platform::RegValue::fromDword(uint32_t(entry)));
    }
    if (registry)
        registry->writeValue(kGeneral, "Busy Delay", platform::RegValue::fromDword(3));
    return registry;
}

void ReadOneValue(benchmark::State& state) {
    const QTemporaryDir dir;
    const auto registry = settingsHive(dir);
    if (!registry) {
        state.SkipWithError("no registry");
        return;
    }
    const QString name = QStringLiteral("busy delay");
    for (auto _ : state)
        benchmark::DoNotOptimize(registry->readValue(kGeneral, name));
}
BENCHMARK(ReadOneValue);

void WriteOneValue(benchmark::State& state) {
    const QTemporaryDir dir;
    const auto registry = settingsHive(dir);
    if (!registry) {
        state.SkipWithError("no registry");
        return;
    }
    uint32_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            registry->writeValue(kGeneral, "Busy Delay", platform::RegValue::fromDword(++value)));
}
BENCHMARK(WriteOneValue);

} // namespace

BENCHMARK_MAIN();
