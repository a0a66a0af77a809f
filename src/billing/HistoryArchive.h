#pragma once

#include <QString>
#include <QStringList>

class CProviderObj;

// A provider file holds at most CArchive::MaxNumberedItems classes and objects. A history
// that outgrows it gives its oldest records to a plain CSV file beside the provider file,
// "<provider>.history.csv", one row per record with the Billing History dialog's columns;
// when that file cannot take them, to the one of that name in the folder "archive" there.

// The numbered items the provider's file takes: classes and objects.
int ProviderItemCount(const CProviderObj& provider);

struct CHistoryArchiveResult {
    int moved = 0;        // records taken off the history: appended, or found appended
    bool failed = false;  // no archive could be written; the history is unchanged
    QString place;        // the archive that took the records
    QStringList refusals; // "<archive>: <why>" for each archive that could not take them
};

// Moves just enough of the oldest history records to the first of the archives at places
// that takes them (appended; a new file starts with the column headers) for the provider to
// fit its file again. Records a save cut short already appended are not appended again: a
// kill between the append and the provider file's replacement leaves them in both.
CHistoryArchiveResult ArchiveOldHistory(CProviderObj& provider, const QStringList& places);

QString HistoryArchiveFileName(const QString& providerName);
// Where the provider's archive may be, first choice first. In the folder "archive" a name
// too long for a file name is cut and marked with a digest of the whole.
QStringList HistoryArchivePlaces(const QString& startDirectory, const QString& providerName);

// Writes the whole history, the archive at archivePath first, as one CSV file at
// destination, replaced only once it is complete. False when it could not be written.
bool ExportHistory(const CProviderObj& provider, const QString& archivePath,
                   const QString& destination);
