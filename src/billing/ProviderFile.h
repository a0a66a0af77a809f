#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class CProviderObj;
class QFile;
class QIODevice;

// What one provider file held.
struct CProviderReadResult {
    std::unique_ptr<CProviderObj> provider; // null: the file holds no object, or it failed
    int cause = 0;                          // 0, or why reading failed
};

// Reads the one object reference of a provider file; it must be a provider whose three lists
// hold records of their own kinds.
CProviderReadResult ReadProvider(QIODevice& source);

// The archive bytes of a provider, or the cause that made it impossible.
struct CProviderBytes {
    QByteArray bytes;
    int cause = 0;
};
CProviderBytes StoreProvider(CProviderObj& provider);

// A provider name typed by the user becomes a key below the providers key and a file name
// in the start directory; a name that would land anywhere else is never stored.
bool IsStorableProviderName(const QString& name);
// What the user is told when a typed name cannot be stored.
QString ProviderNameRefusal();
// The longest name whose file names the start directory can hold, in bytes of the file
// system's encoding: "<name>.history.csv" is the longest made from it.
inline constexpr int kMaxProviderNameBytes = 255 - 12; // less ".history.csv"
// "<name>.provider" in the start directory, or nothing for a name that is not storable.
std::optional<QString> ProviderFilePath(const QString& startDirectory, const QString& name);
QString ProviderFileName(const QString& name);

// Why the path names something other than a regular file (a link, folder, pipe, device or
// socket), or nothing: a regular file, or nothing there. Links are not followed.
std::optional<QString> NotARegularFile(const QString& path);

// Opens the provider file for reading when it is a regular file (a link to one will do);
// false with why set for anything else, which is never opened: a pipe would block for ever.
bool OpenProviderFile(QFile& file, QString* why);

// Replaces the file as one step: a failed or interrupted write leaves the old file in
// place. Only a regular file is replaced: never what a link points at. 0, or a cause (a
// QFileDevice error or an archive cause); errorText, when given, gets the words for a failure.
int WriteProviderFile(CProviderObj& provider, const QString& path, QString* errorText = nullptr);

// Removes the temporary files ("<name>.provider.XXXXXX") that a save cut short by a kill
// left in the start directory. A file that a running save holds is left alone.
void RemoveStaleSaveFiles(const QString& startDirectory);
