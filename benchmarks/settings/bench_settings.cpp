/*
 * Times one integer read and one string write through the settings helpers, which reach the
 * registry through the installed platform services. Each benchmark sets up its own registry file
 * before the timed loop and reports an error instead of timing when that fails.
 */
#include "common/Settings.h"
#include "common/StringIds.h"
#include "platform/registry/SqliteRegistry.h"
#include "platform/services/PlatformServices.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// A registry file in a fresh folder, installed as the only platform service settings need.
class CFileRegistry {
public:
    CFileRegistry() {
        QString error;
        m_registry = platform::SqliteRegistry::open(m_dir.filePath("registry.db"), &error);
        platform::Services services;
        services.registry = m_registry.get();
        platform::install(services);
    }
    // Runs before the members are destroyed, so the services stop pointing at the registry while
    // it still exists.
    ~CFileRegistry() { platform::install({}); }
    bool Ready() const { return m_dir.isValid() && m_registry; }

private:
    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the registry goes before its folder is
    // removed.
    std::unique_ptr<platform::SqliteRegistry> m_registry;
};

void ReadBusyDelay(benchmark::State& state) {
    CFileRegistry registry;
    if (!registry.Ready()) {
        state.SkipWithError("no registry file");
        return;
    }
    // Stored as 4 so that it differs from the fallback of 3 used in the loop.
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            IntervalSeconds(GetSettingInt(IDS_SECTION_GENERAL, IDS_BUSY_DELAY, 3)));
    }
}
BENCHMARK(ReadBusyDelay);

void WriteChatHandle(benchmark::State& state) {
    CFileRegistry registry;
    if (!registry.Ready()) {
        state.SkipWithError("no registry file");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            WriteSettingString(IDS_SECTION_GENERAL, IDS_CHAT_HANDLE, QString::number(++round)));
    }
}
BENCHMARK(WriteChatHandle);

} // namespace

BENCHMARK_MAIN();
