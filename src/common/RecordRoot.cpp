/*
 * Supplies the default Serialize, which leaves the archive untouched.
 */
#include "common/RecordRoot.h"

void CRecordRoot::Serialize(CArchive& archive) {
    (void)archive;
}
