/*
 * Turns sound names into paths and appends sound events to an optional trace file, neither needing
 * a sound device.
 */
#include "platform/sound/SoundFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

// share/dialvane95/sounds below the program's prefix.
QString InstalledSoundsFolder() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(DV_SOUNDS_FROM_BINDIR)));
}

} // namespace

QString ResolveSoundFile(const QString& name) {
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    const QFileInfo here(name);
    if (here.exists())
        return here.absoluteFilePath();
    const QFileInfo installed(QDir(InstalledSoundsFolder()).filePath(name));
    // A name found in neither place comes back as its path in the current directory, so the caller
    // must still check the file, as QtSound::playWav does by reading its header.
    return installed.exists() ? installed.absoluteFilePath() : here.absoluteFilePath();
}

void RecordSound(const QString& what) {
    const QString log = qEnvironmentVariable("DIALVANE_SOUND_LOG");
    if (log.isEmpty())
        return;
    QFile file(log);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(what.toUtf8() + '\n');
}

} // namespace platform
