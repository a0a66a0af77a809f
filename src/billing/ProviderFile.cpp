#include "billing/ProviderFile.h"

#include "billing/Archive.h"
#include "billing/ProviderObj.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

CProviderReadResult ReadProvider(QIODevice& source) {
    CArchive archive(&source);
    try {
        std::unique_ptr<CRecordRoot> object = archive.ReadObject();
        if (object == nullptr)
            return {};
        return {CArchive::TakeAs<CProviderObj>(std::move(object)), 0};
    } catch (const CArchiveException& failure) {
        return {nullptr, failure.m_cause};
    }
}

CProviderBytes StoreProvider(CProviderObj& provider) {
    CArchive archive;
    try {
        archive.WriteObject(&provider);
    } catch (const CArchiveException& failure) {
        return {{}, failure.m_cause};
    }
    return {archive.Stored(), 0};
}

QString ProviderFileName(const QString& name) {
    return name + QStringLiteral(".provider");
}

bool IsStorableProviderName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<QString> ProviderFilePath(const QString& startDirectory, const QString& name) {
    if (!IsStorableProviderName(name))
        return std::nullopt;
    return QDir(startDirectory).absoluteFilePath(ProviderFileName(name));
}

namespace {

// The rename is only durable once the directory entry is on disk.
void SyncDirectory(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

int WriteProviderFile(CProviderObj& provider, const QString& path) {
    const CProviderBytes stored = StoreProvider(provider);
    if (stored.cause != 0)
        return stored.cause;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.error();
    if (file.write(stored.bytes) != stored.bytes.size() || !file.flush() ||
        ::fsync(file.handle()) != 0) {
        const int cause =
            file.error() != QFileDevice::NoError ? file.error() : QFileDevice::WriteError;
        file.cancelWriting();
        return cause;
    }
    if (!file.commit())
        return file.error();
    SyncDirectory(path);
    return 0;
}
