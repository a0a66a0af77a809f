/*
 * Starts each new entry record under the default provider name from the string table.
 */
#include "common/TreeObj.h"

#include "common/StringIds.h"
#include "common/Strings.h"

CDataObj::CDataObj() : m_providerName(LoadStr(IDS_PRIMARY_PROVIDER)) {}
