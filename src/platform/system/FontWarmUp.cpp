#include "platform/system/FontWarmUp.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <fontconfig/fontconfig.h>

namespace platform {

FontWarmUp::FontWarmUp() : m_thread([this] { run(); }) {}

FontWarmUp::~FontWarmUp() {
    wait();
}

void FontWarmUp::toolkitReady() {
    {
        const std::lock_guard lock(m_mutex);
        m_stage = Stage::ToolkitReady;
    }
    m_changed.notify_one();
}

void FontWarmUp::wait() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stage == Stage::Configuring)
            m_stage = Stage::Cancelled;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void FontWarmUp::run() {
    FcInit();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stage != Stage::Configuring; });
    if (m_stage == Stage::Cancelled)
        return;
    lock.unlock();
    // The database and the fallback list of the application's font are shared by all threads;
    // only the loaded font files are each thread's own.
    QFontDatabase::families();
    QFontMetrics(QGuiApplication::font()).height();
}

} // namespace platform
