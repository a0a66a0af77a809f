#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// Window states asked of a program's first window when it is opened.
enum ShowCommand {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

// Results at or below 32 are failures.
enum ShellError {
    SE_ERR_FNF = 2,          // the file does not exist
    SE_ERR_ACCESSDENIED = 5, // it exists but could not be started
    SE_ERR_NOASSOC = 31,     // nothing opens it (or the verb is unknown)
};
inline constexpr int kShellSuccess = 42;

// The Dial-Up Networking folder, as the file manager is asked to open it.
inline constexpr char kDialUpNetworkingFolder[] =
    "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{992CFFA0-F557-101A-88EC-00DD010CCC48}";

class IShell {
public:
    virtual ~IShell() = default;
    // ShellExecute's contract: a result above 32 is success.
    virtual int shellExecute(const QString& verb, const QString& file, const QString& parameters,
                             const QString& directory, int showMode) = 0;
    // The process group of the program the last shellExecute started; 0 when it opened a
    // document or a folder, or failed.
    virtual int64_t lastProcessGroup() = 0;
    virtual bool processGroupAlive(int64_t group) = 0;
    // Asks the group to end, gives it waitMs, then kills what is left.
    virtual void endProcessGroup(int64_t group, int waitMs) = 0;
};

} // namespace platform
