// The sound device, through Qt Multimedia: built as the module the sound service loads at the
// first sound.

#include "platform/sound/SoundDevice.h"

#include <QApplication>
#include <QAudioDevice>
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

bool HasSoundDevice() {
    return SoundServerReachable() && !QMediaDevices::audioOutputs().isEmpty();
}

class MultimediaSound : public ISound {
public:
    // A new sound cuts off the one still playing.
    void playWav(const QString& path) override {
        if (!HasSoundDevice())
            return;
        m_playing = std::make_unique<QSoundEffect>();
        m_playing->setSource(QUrl::fromLocalFile(path));
        m_playing->play();
    }

    void beep() override {
        if (HasSoundDevice())
            QApplication::beep();
    }

private:
    std::unique_ptr<QSoundEffect> m_playing;
};

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT void dvCreateSoundDevice(std::unique_ptr<platform::ISound>* device) {
    *device = std::make_unique<platform::MultimediaSound>();
}
