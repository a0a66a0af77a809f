#pragma once

#include "platform/system/ISystem.h"

namespace platform {

// Linux stands in for the one system family the program supports.
class LinuxSystemFacts : public ISystemFacts {
public:
    SystemFamily family() override { return SystemFamily::Windows95; }
    int majorVersion() override { return 4; }
    // The socket layer needs no start-up here.
    bool startSockets() override { return true; }
};

} // namespace platform
