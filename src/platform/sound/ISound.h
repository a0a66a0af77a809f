#pragma once

#include <QString>

namespace platform {

// Without a sound device both calls do nothing and say nothing.
class ISound {
public:
    virtual ~ISound() = default;
    // Starts playing a .wav file and returns at once.
    virtual void playWav(const QString& path) = 0;
    virtual void beep() = 0;
};

} // namespace platform
