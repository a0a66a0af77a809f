#pragma once

#include <QString>

class CProviderObj;

// A provider file holds at most CArchive::MaxNumberedItems classes and objects. A history
// that outgrows it gives its oldest records to a plain CSV file beside the provider file,
// "<provider>.history.csv", one row per record with the Billing History dialog's columns.

// The numbered items the provider's file takes: classes and objects.
int ProviderItemCount(const CProviderObj& provider);

struct CHistoryArchiveResult {
    int moved = 0;       // records appended to the archive and taken off the history
    bool failed = false; // the archive could not be written; the history is unchanged
};

// Moves just enough of the oldest history records to the archive at csvPath (appended; a
// new file starts with the column headers) for the provider to fit its file again.
CHistoryArchiveResult ArchiveOldHistory(CProviderObj& provider, const QString& csvPath);

QString HistoryArchiveFileName(const QString& providerName);

// Writes the whole history, the archive at archivePath first, as one CSV file at
// destination, replaced only once it is complete. False when it could not be written.
bool ExportHistory(const CProviderObj& provider, const QString& archivePath,
                   const QString& destination);
