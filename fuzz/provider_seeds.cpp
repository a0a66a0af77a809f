// Writes the seed corpus of the provider reader fuzzer: the file of a new provider and one
// that uses every record class.

#include "billing/ProviderFile.h"
#include "billing/ProviderObj.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// True only when the provider could be stored and the file took all its bytes. Storing is checked
// before the file is opened, so a provider that fails to store neither creates nor truncates a
// file.
bool WriteSeed(const QDir& directory, const QString& name, CProviderObj& provider) {
    QFile file(directory.filePath(name));
    const CProviderBytes stored = StoreProvider(provider);
    return stored.cause == 0 && file.open(QIODevice::WriteOnly) &&
           file.write(stored.bytes) == stored.bytes.size();
}

CProviderObj ProviderWithEveryRecord() {
    CProviderObj provider;
    provider.m_cycleCost = 3.25f;
    for (int i = 0; i < 3; ++i) {
        CBillHistoryObj& event = provider.m_history.emplace_back();
        event.m_when = 852076800 + i * 60;
        // The three events get kinds 0, 1 and 2, at 0, 60 and 120 seconds from the first.
        event.m_kind = static_cast<uint8_t>(i);
        event.m_entryName.Set(QStringLiteral("Home ISP"));
        event.m_description.Set(QStringLiteral("Connected at 28800 bps"));
    }
    auto item = std::make_unique<CLaunchObj>();
    item->m_application.Set(QStringLiteral("mail"));
    item->m_windowTitle.Set(QStringLiteral("Mail"));
    // The list takes ownership and item is null afterwards, so its fields are filled in before
    // this.
    provider.m_launchItems.push_back(std::move(item));
    return provider;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: provider_seeds DIRECTORY\n");
        return 2;
    }
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    // Creates the named directory itself with any missing parents, and succeeds when it already
    // exists.
    if (!directory.mkpath(QStringLiteral(".")))
        return 1;
    CProviderObj fresh;
    CProviderObj full = ProviderWithEveryRecord();
    // A failure on the first seed skips the second; either failure gives exit code 1.
    return WriteSeed(directory, QStringLiteral("new.provider"), fresh) &&
                   WriteSeed(directory, QStringLiteral("full.provider"), full)
               ? 0
               : 1;
}
