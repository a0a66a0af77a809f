/*
 * Storing and loading share one field list, so their order cannot differ.
 */
#include "billing/BillHistoryObj.h"

#include "billing/Archive.h"

void CBillHistoryObj::Serialize(CArchive& archive) {
    ExchangeFields(archive);
}
