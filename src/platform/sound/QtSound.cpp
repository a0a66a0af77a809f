#include "platform/sound/QtSound.h"

#include "platform/sound/SoundDevice.h"
#include "platform/sound/SoundFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace platform {

namespace {

// The player warns about files it cannot read; only wave files go to it.
bool IsWaveFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(12);
    return header.size() == 12 && header.startsWith("RIFF") && header.endsWith("WAVE");
}

// Where the module is missing or broken, the program goes on without sound.
class NoSoundDevice : public ISound {
public:
    void playWav(const QString&) override {}
    void beep() override {}
};

} // namespace

QtSound::QtSound(const QString& module) : m_module(module) {}

QtSound::~QtSound() = default;

QString QtSound::InstalledSoundModule() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(DV_SOUND_MODULE_FROM_BINDIR)));
}

ISound& QtSound::Device() {
    if (m_device)
        return *m_device;
    const auto create = reinterpret_cast<CreateSoundDevice>(m_module.resolve(kCreateSoundDevice));
    if (create != nullptr)
        create(&m_device, &RecordSound);
    if (!m_device) {
        // Said once: the installation is at fault, not the sound the user asked for.
        const QString reason = QStringLiteral("no sound module (%1)").arg(m_module.errorString());
        RecordSound(reason);
        std::fprintf(stderr, "Dialvane 95 plays no sounds: %s\n", qPrintable(reason));
        m_device = std::make_unique<NoSoundDevice>();
    }
    return *m_device;
}

void QtSound::playWav(const QString& name) {
    const QString path = ResolveSoundFile(name);
    if (!IsWaveFile(path))
        return;
    RecordSound(QStringLiteral("play ") + path);
    Device().playWav(path);
}

void QtSound::beep() {
    RecordSound(QStringLiteral("beep"));
    Device().beep();
}

} // namespace platform
