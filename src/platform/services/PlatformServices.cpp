/*
 * Keeps one process-wide set of service pointers, which install() overwrites whole.
 */
#include "platform/services/PlatformServices.h"

namespace platform {

namespace {
Services g_services;
}

Services& services() {
    return g_services;
}

void install(const Services& s) {
    g_services = s;
}

} // namespace platform
