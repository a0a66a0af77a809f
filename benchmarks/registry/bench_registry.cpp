// One value read and written in a file hive shaped like the program's settings, and the
// REGEDIT4 export and import of wide and deep hives, whose time per key must not grow with
// the number of keys.
#include "platform/registry/Regedit4.h"
#include "platform/registry/SqliteRegistry.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString kGeneral = QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95\\General");

std::unique_ptr<platform::SqliteRegistry> fileHive(const QTemporaryDir& dir,
                                                   const QString& name = "registry.db") {
    QString error;
    return platform::SqliteRegistry::open(dir.filePath(name), &error);
}

std::unique_ptr<platform::SqliteRegistry> settingsHive(const QTemporaryDir& dir) {
    auto registry = fileHive(dir);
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

// A first start: the file, its tables and its write-ahead log made from nothing.
void OpenNewFile(benchmark::State& state) {
    const QTemporaryDir dir;
    int made = 0;
    for (auto _ : state) {
        const auto registry = fileHive(dir, QStringLiteral("new%1/registry.db").arg(++made));
        if (!registry) {
            state.SkipWithError("no registry");
            return;
        }
    }
}
BENCHMARK(OpenNewFile)->Unit(benchmark::kMillisecond);

// REGEDIT4 text of a hive of keys side by side below one key, one value each.
QByteArray siblingsText(int keys) {
    QByteArray text = "REGEDIT4\n\n";
    for (int key = 0; key < keys; ++key)
        text += "[HKEY_CURRENT_USER\\Wide\\Key " + QByteArray::number(key) +
                "]\n\"Value\"=dword:" + QByteArray::number(key, 16).rightJustified(8, '0') + "\n\n";
    return text;
}

// REGEDIT4 text of one key nested levels deep, each level with one value.
QByteArray deepText(int levels) {
    QByteArray text = "REGEDIT4\n\n";
    QByteArray path = "HKEY_CURRENT_USER";
    for (int level = 0; level < levels; ++level) {
        path += "\\k";
        text += '[' + path + "]\n\"v\"=dword:00000001\n\n";
    }
    return text;
}

QByteArray shapedText(bool deep, int keys) {
    return deep ? deepText(keys) : siblingsText(keys);
}

// Time per key, and the rate in bytes of REGEDIT4 text: each key's line names its whole path,
// so the text of a deep key grows with the square of its depth.
void reportPerKey(benchmark::State& state, int keys, qsizetype textBytes) {
    state.counters["per key"] = benchmark::Counter(
        keys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * textBytes);
}

// The whole hive exported as the simulated system's tool does it.
void Export(benchmark::State& state, bool deep) {
    const int keys = int(state.range(0));
    const QTemporaryDir dir;
    const auto registry = fileHive(dir);
    QString error;
    if (!registry || !platform::ImportRegedit4(*registry, shapedText(deep, keys), &error)) {
        state.SkipWithError("no hive to export");
        return;
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> text = platform::ExportRegedit4(*registry);
        benchmark::DoNotOptimize(text);
        bytes = text ? text->size() : 0;
    }
    reportPerKey(state, keys, bytes);
}

void Import(benchmark::State& state, bool deep) {
    const int keys = int(state.range(0));
    const QByteArray text = shapedText(deep, keys);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QTemporaryDir dir;
        const auto registry = fileHive(dir, QStringLiteral("import%1.db").arg(++round));
        state.ResumeTiming();
        QString error;
        if (!registry || !platform::ImportRegedit4(*registry, text, &error)) {
            state.SkipWithError("import failed");
            return;
        }
    }
    reportPerKey(state, keys, text.size());
}

void ExportSiblings(benchmark::State& state) {
    Export(state, false);
}
void ImportSiblings(benchmark::State& state) {
    Import(state, false);
}
void ExportDeepKey(benchmark::State& state) {
    Export(state, true);
}
void ImportDeepKey(benchmark::State& state) {
    Import(state, true);
}
BENCHMARK(ExportSiblings)->RangeMultiplier(2)->Range(25000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportSiblings)->RangeMultiplier(2)->Range(25000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportDeepKey)->RangeMultiplier(2)->Range(2500, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportDeepKey)->RangeMultiplier(2)->Range(2500, 10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
