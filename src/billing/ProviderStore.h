#pragma once

#include <QString>

class QComboBox;
class IMainFrame;
class CProviderObj;

// What LoadProviders needs of the main window at start-up.
struct CProviderLoadContext {
    QComboBox* selector = nullptr;       // the main window's provider selector
    QString startDirectory;              // where the provider files live
    QString commandLineTail;             // the text after the program name
    IMainFrame* frame = nullptr;         // trace lines and message-box owner
    float* launchDisconnectMinutes = nullptr; // set by "/DISCONNECT:"
    bool* closingOnError = nullptr;      // set when the user quits after an unreadable file
};

// Fills the selector from the "Providers" key and the provider files, applies the command
// line and chooses the active provider. False ends start-up.
bool LoadProviders(const CProviderLoadContext& context);
// Writes every provider file; writes nothing when closingOnError is set.
bool SaveProviders(QComboBox* selector, const QString& startDirectory, bool closingOnError);
// The provider record of that name, ignoring letter case, or null.
CProviderObj* FindProvider(QComboBox* selector, const QString& name);
// Deletes the provider records the selector holds and empties it.
void ReleaseProviders(QComboBox* selector);
