// Opening the usage window on the longest history a provider file holds (32,756 records)
// with a history archive of 1,000,000 records beside it: the user waits for this, so it has
// to stay under 200 ms.

#include "billing/Archive.h"
#include "billing/CUsageDlg.h"
#include "billing/HistoryArchive.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "platform/registry/SqliteRegistry.h"
#include "platform/services/PlatformServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kLongestHistory = 32756;
constexpr int kArchived = 1000000;
constexpr int kArchiveChunk = 100000;
constexpr int32_t kStart = 1704067200; // 2024-01-01

// A call of an hour every four hours: connect, one rate change, disconnect.
void AppendCalls(CProviderObj& provider, int records, int32_t& when) {
    for (int index = 0; index < records; ++index) {
        CBillHistoryObj& record = provider.m_history.emplace_back();
        record.m_kind = index % 3 == 0   ? BILL_CONNECT
                        : index % 3 == 1 ? BILL_RATE_CHANGE
                                         : BILL_DISCONNECT;
        record.m_when = when;
        record.m_entryName.Set(QStringLiteral("Home Line"));
        if (record.m_kind != BILL_CONNECT) {
            record.m_segmentTime = 1800;
            record.m_oldRate = 0.05f;
            record.m_segmentCost = 1.5f;
        }
        if (record.m_kind == BILL_CONNECT)
            record.m_description.Set(QStringLiteral("Connect @ 28800 bps"));
        when += record.m_kind == BILL_DISCONNECT ? 3 * 3600 : 1800;
    }
}

// The archive first, then the history that is left in the provider.
void WriteArchive(CProviderObj& provider, const QString& path, int32_t& when) {
    for (int written = 0; written < kArchived; written += kArchiveChunk) {
        const int fill = CArchive::MaxNumberedItems - ProviderItemCount(provider) - 1;
        AppendCalls(provider, fill + kArchiveChunk, when);
        ArchiveOldHistory(provider, {path});
        provider.m_history.clear();
    }
}

void BM_OpenUsageWindow(benchmark::State& state) {
    QTemporaryDir folder;
    const std::unique_ptr<platform::SqliteRegistry> registry =
        platform::SqliteRegistry::openInMemory();
    platform::Services services;
    services.registry = registry.get();
    platform::install(services);

    int32_t when = kStart;
    auto provider = std::make_unique<CProviderObj>();
    WriteArchive(*provider, QDir(folder.path()).filePath(HistoryArchiveFileName("Home")), when);
    AppendCalls(*provider, kLongestHistory, when);
    QComboBox selector;
    AddProvider(&selector, QStringLiteral("Home"), std::move(provider));

    for (auto _ : state) {
        CUsageDlg window(&selector, folder.path());
        window.show();
        benchmark::DoNotOptimize(window.grab());
    }
    ReleaseProviders(&selector);
}
BENCHMARK(BM_OpenUsageWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
