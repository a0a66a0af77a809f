/*
 * Reads and writes provider files and clears away temporary files left by interrupted saves. A
 * save serializes the provider in memory, writes it to a temporary file under a lock, syncs it and
 * renames it over the old file. The cleanup tries to take that same lock, which tells an abandoned
 * file from one still being written. Archive exceptions are turned into cause codes here, with 0
 * for success.
 */
#include "billing/ProviderFile.h"

#include "billing/Archive.h"
#include "billing/ProviderObj.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A null object in the archive gives an empty result without a cause; an archive exception gives
// its cause and no provider.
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

namespace {

int StoreInto(CArchive& archive, CProviderObj& provider) {
    try {
        archive.WriteObject(&provider);
    } catch (const CArchiveException& failure) {
        return failure.m_cause;
    }
    return 0;
}

} // namespace

// The bytes are copied out because the archive that holds them ends with this function.
CProviderBytes StoreProvider(CProviderObj& provider) {
    CArchive archive;
    if (const int cause = StoreInto(archive, provider))
        return {{}, cause};
    return {archive.Stored().toByteArray(), 0};
}

QString ProviderFileName(const QString& name) {
    return name + QStringLiteral(".provider");
}

namespace {

// Control characters break the file name and the registry key; bidirectional overrides and
// isolates make a name read as something else in file lists and dialogs.
bool IsHiddenOrControl(QChar ch) {
    const char16_t code = ch.unicode();
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

} // namespace

// The name becomes part of a file path, where a slash would lead into another folder.
bool IsStorableProviderName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) &&
           std::none_of(name.begin(), name.end(), IsHiddenOrControl);
}

QString ProviderNameRefusal() {
    return QCoreApplication::translate(
               "ProviderFile", "A provider name cannot contain / or be longer than %1 characters.")
        .arg(kMaxProviderNameBytes);
}

std::optional<QString> ProviderFilePath(const QString& startDirectory, const QString& name) {
    if (!IsStorableProviderName(name))
        return std::nullopt;
    return QDir(startDirectory).absoluteFilePath(ProviderFileName(name));
}

namespace {

// The rename is only durable once the directory entry is on disk.
void SyncDirectory(const QString& path) {
    // A failure here is not reported: the new file is already in place under its name.
    const int descriptor = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// A save that was only just created may not hold its lock yet.
constexpr qint64 kFreshSaveFileMs = 2000;

int Failed(const QFileDevice& file, int cause, QString* errorText) {
    if (errorText)
        *errorText = file.errorString();
    return cause;
}

// Removes the file only if it is a regular file whose lock is free and the path still names the
// very file that was opened. A save takes its lock before it writes, so an unlocked file with
// content is abandoned. An empty one may be just about to be locked: at 500 ms old it stays, at
// 3000 ms it goes.
void RemoveIfStale(const QString& path) {
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat opened {};
    struct stat named {};
    // Whoever still writes the file holds its lock; the system drops it when they die.
    const bool stale = ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                       ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
                       named.st_ino == opened.st_ino && named.st_dev == opened.st_dev &&
                       (opened.st_size > 0 || QFileInfo(path).lastModified().msecsTo(
                                                  QDateTime::currentDateTime()) > kFreshSaveFileMs);
    if (stale)
        ::unlink(QFile::encodeName(path).constData());
    ::close(descriptor);
}

} // namespace

namespace {

QString KindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return QStringLiteral("it is a symbolic link");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device");
    return QStringLiteral("it is not a regular file");
}

} // namespace

std::optional<QString> NotARegularFile(const QString& path) {
    struct stat status {};
    // lstat looks at a link itself, not its target. A path that cannot be examined, such as one
    // not there yet, also gives no objection, and the caller's own open reports any error.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return std::nullopt;
    return KindOf(status.st_mode);
}

// Links are followed here, so a provider file may be a link to a regular file, although
// WriteProviderFile refuses to save over one.
bool OpenProviderFile(QFile& file, QString* why) {
    const QByteArray path = QFile::encodeName(file.fileName());
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Checked before the open, since merely opening a device can have effects.
    if (!S_ISREG(status.st_mode)) {
        *why = KindOf(status.st_mode);
        return false;
    }
    // Replaced by a pipe since: the open must still not wait for a writer.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        *why = KindOf(status.st_mode);
        ::close(descriptor);
        return false;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // On success the QFile owns the descriptor and closes it. Waiting was switched back on just
    // before, as it was only unwanted for the open.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *why = file.errorString();
        ::close(descriptor);
        return false;
    }
    return true;
}

// Returns 0, an archive cause or a QFileDevice error; an archive cause leaves errorText untouched.
int WriteProviderFile(CProviderObj& provider, const QString& path, QString* errorText) {
    // Written from the archive's own bytes: a copy of a long history costs as much as its write.
    CArchive archive;
    // Serializing comes first, so a provider that cannot be stored never touches the disk.
    if (const int cause = StoreInto(archive, provider))
        return cause;
    // A view into the archive's memory, so the archive must live until the write is done.
    const QByteArrayView stored = archive.Stored();
    // The save would land on what a link points at, or could not replace the thing there.
    if (const std::optional<QString> why = NotARegularFile(path)) {
        if (errorText)
            *errorText = *why;
        return QFileDevice::OpenError;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failed(file, file.error(), errorText);
    // Tells a later start that this temporary file is still being written.
    ::flock(file.handle(), LOCK_EX | LOCK_NB);
    // flush passes Qt's buffer to the system and fsync brings it to the disk. Both must come
    // before the rename, or a crash could leave the provider's name on incomplete content.
    if (file.write(stored.data(), stored.size()) != stored.size() || !file.flush() ||
        ::fsync(file.handle()) != 0) {
        // A failed fsync is unknown to the QSaveFile, which then still reports no error, so a
        // write error is returned for it.
        const int cause =
            file.error() != QFileDevice::NoError ? file.error() : QFileDevice::WriteError;
        Failed(file, cause, errorText);
        file.cancelWriting();
        return cause;
    }
    if (!file.commit())
        return Failed(file, file.error(), errorText);
    SyncDirectory(path);
    return 0;
}

void RemoveStaleSaveFiles(const QString& startDirectory) {
    // The wildcard below accepts any six characters at the end; this narrows them to letters and
    // digits, as QSaveFile appends. Home.provider.aB3x9Z passes, Home.provider.a-b_c1 does not.
    static const QRegularExpression pattern(QStringLiteral("^.+\\.provider\\.[A-Za-z0-9]{6}$"));
    const QDir directory(startDirectory);
    const QStringList candidates = directory.entryList({QStringLiteral("*.provider.??????")},
                                                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates) {
        if (pattern.match(name).hasMatch())
            RemoveIfStale(directory.filePath(name));
    }
}
