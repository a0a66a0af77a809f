#pragma once

#include "platform/sound/ISound.h"

#include <memory>

namespace platform {

// The part of the sound service that talks to the sound device lives in a module of its own,
// loaded at the first sound: the media libraries behind it take longer to load than all the
// rest of start-up before the window shows. Its playWav gets a resolved wave file.
using CreateSoundDevice = void (*)(std::unique_ptr<ISound>* device);

// The module's one exported function, of type CreateSoundDevice.
inline constexpr char kCreateSoundDevice[] = "dvCreateSoundDevice";

} // namespace platform
