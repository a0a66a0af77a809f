#pragma once

#include <thread>

namespace platform {

// Reads the system's font configuration on another core while start-up goes on. The first
// text laid out would otherwise wait for it, and nothing else costs as much before the window
// first shows.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Waits until the configuration is read. Reading it twice at once is safe, only wasted.
    void wait();

private:
    std::thread m_thread;
};

} // namespace platform
