#pragma once

#include "platform/registry/SqliteRegistry.h"
#include "platform/services/PlatformServices.h"
#include "platform/windows/InProcessWindowSystem.h"
#include "support/FakeClock.h"
#include "support/FakeDialogs.h"
#include "support/FakeKeyring.h"
#include "support/FakeShell.h"
#include "support/FakeSound.h"
#include "support/FakeSystemFacts.h"

#include <memory>

// Installs fakes, an empty in-memory registry and this process's window system for the
// fixture's lifetime, then puts back what was installed before. No remote access service
// is installed unless a test hands one in.
class TestPlatform {
public:
    TestPlatform();
    ~TestPlatform();
    TestPlatform(const TestPlatform&) = delete;
    TestPlatform& operator=(const TestPlatform&) = delete;

    platform::SqliteRegistry& registry() { return *m_registry; }
    platform::InProcessWindowSystem& windows() { return *m_windows; }
    FakeClock& clock() { return m_clock; }
    FakeDialogs& dialogs() { return m_dialogs; }
    FakeSound& sound() { return m_sound; }
    FakeShell& shell() { return m_shell; }
    FakeKeyring& keyring() { return m_keyring; }
    FakeSystemFacts& facts() { return m_facts; }

    // The fixture does not own the service; it must outlive the fixture or be replaced.
    void setRas(platform::IRas* ras);

private:
    platform::Services m_previous;
    std::unique_ptr<platform::SqliteRegistry> m_registry;
    std::unique_ptr<platform::InProcessWindowSystem> m_windows;
    FakeClock m_clock;
    FakeDialogs m_dialogs;
    FakeSound m_sound;
    FakeShell m_shell;
    FakeKeyring m_keyring;
    FakeSystemFacts m_facts;
};
