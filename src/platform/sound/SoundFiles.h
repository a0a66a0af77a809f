#pragma once

#include <QString>

namespace platform {

// The file a sound name stands for. An absolute path is used as it is; a relative one is
// looked up in the current directory (the program's start directory) first, then in the
// sounds folder installed beside the program.
QString ResolveSoundFile(const QString& name);

// With DIALVANE_SOUND_LOG naming a file, every sound played and every beep is appended to
// it as one line, whether or not the machine has a sound device: tests and bug reports can
// tell what the program would have played, and from where.
void RecordSound(const QString& what);

} // namespace platform
