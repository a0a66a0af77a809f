#include "platform/sound/QtSound.h"

#include "platform/sound/SoundFiles.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <unistd.h>

namespace platform {

namespace {

// The audio backend complains on the console when it finds no sound server, so look for
// the server's socket before asking it for devices.
bool SoundServerReachable() {
    if (qEnvironmentVariableIsSet("PULSE_SERVER"))
        return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    return QFileInfo::exists(runtime + QStringLiteral("/pulse/native"));
}

// The player warns about files it cannot read; only wave files go to it.
bool IsWaveFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(12);
    return header.size() == 12 && header.startsWith("RIFF") && header.endsWith("WAVE");
}

bool HasSoundDevice() {
    return SoundServerReachable() && !QMediaDevices::audioOutputs().isEmpty();
}

} // namespace

QtSound::QtSound() = default;

QtSound::~QtSound() = default;

void QtSound::playWav(const QString& name) {
    const QString path = ResolveSoundFile(name);
    if (!IsWaveFile(path))
        return;
    RecordSound(QStringLiteral("play ") + path);
    if (!HasSoundDevice())
        return;
    m_playing = std::make_unique<QSoundEffect>();
    m_playing->setSource(QUrl::fromLocalFile(path));
    m_playing->play();
}

void QtSound::beep() {
    RecordSound(QStringLiteral("beep"));
    if (HasSoundDevice())
        QApplication::beep();
}

} // namespace platform
