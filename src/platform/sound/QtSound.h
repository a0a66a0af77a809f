#pragma once

#include "platform/sound/ISound.h"

#include <QLibrary>
#include <memory>

namespace platform {

// Finds and checks the sound files and records what is played; the sound device itself is
// reached through a module loaded at the first sound (see SoundDevice.h).
class QtSound : public ISound {
public:
    // module: the device module's file; by default the one installed beside the program.
    explicit QtSound(const QString& module = InstalledSoundModule());
    ~QtSound() override;

    // A new sound cuts off the one still playing.
    void playWav(const QString& name) override;
    void beep() override;

    static QString InstalledSoundModule();

private:
    ISound& Device();

    QLibrary m_module;
    // Made from the module, so it goes before the module could.
    std::unique_ptr<ISound> m_device;
};

} // namespace platform
