#pragma once

// The program reaches the platform only through these interfaces. main() installs the
// Linux implementations; tests install fakes before they build what they test.

namespace platform {

class IRegistry;
class IRas;
class IWindowSystem;
class IShell;
class ISound;
class IKeyring;
class IClock;
class IDialogs;
class ISystemFacts;
class INotifier;

struct Services {
    IRegistry* registry = nullptr;
    IRas* ras = nullptr;
    IWindowSystem* windows = nullptr;
    IShell* shell = nullptr;
    ISound* sound = nullptr;
    IKeyring* keyring = nullptr;
    IClock* clock = nullptr;
    IDialogs* dialogs = nullptr;
    ISystemFacts* facts = nullptr;
    INotifier* notifier = nullptr; // none: warnings stay in the trace
};

// The services in force. Never null pointers once main() or a test fixture installed them, except
// notifier.
Services& services();
void install(const Services& s);

} // namespace platform
