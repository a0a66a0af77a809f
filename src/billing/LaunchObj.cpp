/*
 * Hands a launch item's fields to the archive one by one; their order and types make up the stored
 * record.
 */
#include "billing/LaunchObj.h"

#include "billing/Archive.h"

void CLaunchObj::Serialize(CArchive& archive) {
    archive.Exchange(m_application);
    archive.Exchange(m_parameters);
    archive.Exchange(m_directory);
    archive.Exchange(m_showMode);
    archive.Exchange(m_delay);
    archive.Exchange(m_windowTitle);
    archive.Exchange(m_multiple);
    archive.Exchange(m_closeOnEnd);
}
