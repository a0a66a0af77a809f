/*
 * Answers with values the test can set, Windows 95 with major version 4 by default, and counts the
 * requests to start sockets.
 */
#pragma once

#include "platform/system/ISystem.h"

// Reports the supported system unless told otherwise.
class FakeSystemFacts : public platform::ISystemFacts {
public:
    platform::SystemFamily family() override { return m_family; }
    int majorVersion() override { return m_majorVersion; }
    bool startSockets() override;

    void setFamily(platform::SystemFamily family) { m_family = family; }
    void setMajorVersion(int major) { m_majorVersion = major; }
    // Sets only the answer; a start answered with false still counts in socketStarts().
    void setSocketsStart(bool start) { m_socketsStart = start; }
    int socketStarts() const { return m_socketStarts; }

private:
    platform::SystemFamily m_family = platform::SystemFamily::Windows95;
    int m_majorVersion = 4;
    bool m_socketsStart = true;
    int m_socketStarts = 0;
};
