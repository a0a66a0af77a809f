#include "common/TreeObj.h"

#include "app/StringIds.h"
#include "app/Strings.h"

CDataObj::CDataObj() : m_providerName(LoadStr(IDS_PRIMARY_PROVIDER)) {}
