/*
 * Gives wall-clock seconds and, separately, milliseconds counted from the construction of the
 * clock object.
 */
#pragma once

#include "platform/system/ISystem.h"

#include <QElapsedTimer>

namespace platform {

class SystemClock : public IClock {
public:
    SystemClock();
    int32_t now() override;
    uint32_t tickCount() override;

private:
    QElapsedTimer m_sinceStart;
};

} // namespace platform
