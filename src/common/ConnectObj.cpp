/*
 * Shows the connected window again on destruction, provided a window id and the window service are
 * there.
 */
#include "common/ConnectObj.h"

#include "platform/services/PlatformServices.h"

CConnectObj::~CConnectObj() {
    platform::IWindowSystem* windows = platform::services().windows;
    if (m_connectedWindow && m_connectedWindow->m_window != 0 && windows != nullptr)
        windows->showWithoutActivation(m_connectedWindow->m_window);
}
