#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual int32_t now() = 0;
    // Milliseconds since an arbitrary start, never going back.
    virtual uint32_t tickCount() = 0;
};

enum MessageButtons { MB_OK = 0, MB_YESNO = 4 };
// Added to the buttons: the second button (No) is the default, for questions whose Yes loses
// something, so that only a deliberate Yes does.
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_TYPEMASK = 0xF;
enum MessageResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct OpenFileRequest {
    QString initialFile;
    QString defaultExtension;
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Every message box of the program goes through here.
    virtual int messageBox(QWidget* owner, const QString& text, const QString& caption,
                           int buttons) = 0;
    // Every file dialog: the chosen full path, or empty when cancelled.
    virtual QString openFile(QWidget* owner, const OpenFileRequest& request) = 0;
    // The same for a file to write: the chosen full path, or empty when cancelled.
    virtual QString saveFile(QWidget* owner, const OpenFileRequest& request) = 0;
};

enum class SystemFamily { Windows95, WindowsNT };

class ISystemFacts {
public:
    virtual ~ISystemFacts() = default;
    virtual SystemFamily family() = 0;
    virtual int majorVersion() = 0;
    // Starts the socket layer; false when it cannot be started.
    virtual bool startSockets() = 0;
};

} // namespace platform
