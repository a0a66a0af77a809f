/*
 * Puts the fakes into the global platform services on construction and the saved set back on
 * destruction, so nested fixtures must end in reverse order.
 */
#include "support/TestPlatform.h"

TestPlatform::TestPlatform()
    : m_previous(platform::services()), m_registry(platform::SqliteRegistry::openInMemory()),
      m_windows(std::make_unique<platform::InProcessWindowSystem>()) {
    // A test's own windows play the other programs' on the desktop.
    m_windows->setListsOtherPrograms(true);
    platform::Services installed;
    installed.registry = m_registry.get();
    installed.windows = m_windows.get();
    installed.shell = &m_shell;
    installed.sound = &m_sound;
    installed.keyring = &m_keyring;
    installed.clock = &m_clock;
    installed.dialogs = &m_dialogs;
    installed.facts = &m_facts;
    platform::install(installed);
}

TestPlatform::~TestPlatform() {
    platform::install(m_previous);
}

void TestPlatform::setRas(platform::IRas* ras) {
    // Changes the installed set in place; m_previous is a separate copy and keeps its own service.
    platform::services().ras = ras;
}
