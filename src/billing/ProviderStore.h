#pragma once

#include <QString>
#include <memory>

class QComboBox;
class IMainFrame;
class CProviderObj;

// What LoadProviders needs of the main window at start-up. selector and closingOnError are
// required; without a frame there are no trace lines.
struct CProviderLoadContext {
    QComboBox* selector = nullptr;            // the main window's provider selector
    QString startDirectory;                   // where the provider files live
    QString commandLineTail;                  // the text after the program name
    IMainFrame* frame = nullptr;              // trace lines and message-box owner
    float* launchDisconnectMinutes = nullptr; // set by "/DISCONNECT:"
    bool* closingOnError = nullptr;           // set when the user quits after an unreadable file
};

// The provider selector owns the provider records. Each item's Qt::UserRole data holds its
// record as QVariant::fromValue<void*>(CProviderObj*); go through the functions below rather
// than reading or setting that data directly, and never remove an item without deleting its
// record.

// Fills the selector from the "Providers" key and the provider files, applies the command
// line and chooses the active provider. False ends start-up.
bool LoadProviders(const CProviderLoadContext& context);
// Writes every provider file; writes nothing when closingOnError is set. A file that cannot
// be written keeps its old content and gets a problem line in frame's trace (without a
// frame: the selector's window, when that is the main window). False when any provider was
// not saved; failures, when given, gets one line for each: the file and why.
bool SaveProviders(QComboBox* selector, const QString& startDirectory, bool closingOnError,
                   IMainFrame* frame = nullptr, QStringList* failures = nullptr);
// The provider record of that name, ignoring letter case, or null.
CProviderObj* FindProvider(QComboBox* selector, const QString& name);
// Deletes the provider records the selector holds and empties it.
void ReleaseProviders(QComboBox* selector);

// The record of the item at index, or null (no record, or no such item).
CProviderObj* ProviderAt(QComboBox* selector, int index);
// Inserts an item with the name where the order by name puts it, with no record yet.
// Returns the item's index.
int InsertSortedName(QComboBox* selector, const QString& name);
// Adds an item with the name, sorted by name; the selector takes the record. Returns the
// item's index.
int AddProvider(QComboBox* selector, const QString& name, std::unique_ptr<CProviderObj> record);
