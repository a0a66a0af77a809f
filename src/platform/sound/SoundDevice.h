#pragma once

#include "platform/sound/ISound.h"

#include <memory>

namespace platform {

// The part of the sound service that talks to the sound device lives in a module of its own,
// loaded at the first sound: the sound libraries behind it need not load before the window
// shows, nor at all in a session without sounds. Its playWav gets a resolved wave file; what
// keeps it from playing goes to record, which adds it to the sound trace.
using RecordSoundProblem = void (*)(const QString& what);
using CreateSoundDevice = void (*)(std::unique_ptr<ISound>* device, RecordSoundProblem record);

// The module's one exported function, of type CreateSoundDevice.
inline constexpr char kCreateSoundDevice[] = "dvCreateSoundDevice";

} // namespace platform
