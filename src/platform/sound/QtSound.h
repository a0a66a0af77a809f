#pragma once

#include "platform/sound/ISound.h"

#include <memory>

class QSoundEffect;

namespace platform {

class QtSound : public ISound {
public:
    QtSound();
    ~QtSound() override;

    // A new sound cuts off the one still playing.
    void playWav(const QString& name) override;
    void beep() override;

private:
    std::unique_ptr<QSoundEffect> m_playing;
};

} // namespace platform
