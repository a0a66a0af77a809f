#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// Reads the system's font configuration on another core while start-up goes on, then fills
// the toolkit's font database. The first text laid out would otherwise wait for both, and
// nothing else costs as much before the window first shows.
class FontWarmUp {
public:
    // Starts at once: the configuration needs no toolkit.
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // The application object exists, and outlives wait(): the toolkit's own font database may
    // be filled now.
    void toolkitReady();
    // Waits until the work is done. Without toolkitReady() first, it ends with the
    // configuration.
    void wait();

private:
    enum class Stage { Configuring, ToolkitReady, Cancelled };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Stage m_stage = Stage::Configuring;
    std::thread m_thread;
};

} // namespace platform
