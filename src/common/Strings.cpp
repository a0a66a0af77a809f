/*
 * Maps numeric ids to the program's texts and returns them translated. The texts sit in one
 * constant table ordered by id, and the build checks that order because LoadStr finds an entry by
 * binary search. The table holds the English source text; translation happens on each call, so a
 * result follows whichever translators are installed at that moment. Interface texts, command
 * descriptions and registry names share the table and the same lookup, which is why the settings
 * code and the record constructors depend on it too. Nothing here changes at run time, so lookups
 * share no mutable state of their own.
 */
#include "common/Strings.h"

#include "common/Commands.h"
#include "common/StringIds.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>

namespace {

// One row of the table. It is a plain aggregate of an integer and a pointer, which lets the whole
// table be a compile-time constant: it needs no start-up code, so it is ready even for
// initializers of static objects that run before main. A QString member would rule that out,
// because building one is run-time work. The array's size is deduced from the rows, so adding a
// text takes one new row and no count to update.
struct CStringEntry {
    // The search key. String ids and command ids share this one number space, so a command's
    // description is found with the command's own id. A row's place is decided by the number
    // behind its constant, not by the constant's name or by the subject of its text; rows that
    // belong together can therefore stand far apart.
    int id;
    // The untranslated source text, pointing to a string literal that lives as long as the
    // program, so nobody frees it. It is also the key that translations are looked up by:
    // rewording it, even by one space, loses its existing translation until the catalogue is
    // updated. Many command rows hold two texts split by a newline, a longer description and then
    // a short label, and LoadStr returns both parts together. Placeholders such as %1 are returned
    // unfilled, for the caller to replace.
    const char* text;
};

// Sorted by id for the lookup below.
constexpr auto g_strings = std::to_array<CStringEntry>({
    {IDS_SOCKETS_FAILED, QT_TRANSLATE_NOOP("Strings", "Windows sockets initialization failed.")},
    {IDS_SCRIPT_TOOL_DEFAULT,
     QT_TRANSLATE_NOOP("Strings", "c:\\Program Files\\accessories\\scripter.exe")},
    {IDS_SCRIPT_TOOL, QT_TRANSLATE_NOOP("Strings", "Dial Up Script Tool")},
    {IDS_SCRIPT_TOOL_MISSING,
     QT_TRANSLATE_NOOP("Strings", "Can't locate dial up scripting utility!  Goto menu options.. "
                                  "properties.. general and modify location!\n")},
    {IDS_DROP_ON_EXIT, QT_TRANSLATE_NOOP("Strings", "Drop connection on exit")},
    {IDS_CONNECT_WAV_ENABLE, QT_TRANSLATE_NOOP("Strings", "Connect wav enable")},
    {IDS_CONNECT_WAV, QT_TRANSLATE_NOOP("Strings", "Connect wav")},
    {IDS_CONNECT_BEEP, QT_TRANSLATE_NOOP("Strings", "Connect beep")},
    {IDS_HAIL_WAV_DEFAULT, QT_TRANSLATE_NOOP("Strings", "hail.wav")},
    {IDS_HAIL_WAV_ENABLE, QT_TRANSLATE_NOOP("Strings", "Hail wav enable")},
    {IDS_HAIL_WAV, QT_TRANSLATE_NOOP("Strings", "Hail wav")},
    {IDS_HAIL_BEEP, QT_TRANSLATE_NOOP("Strings", "Hail beep")},
    {IDS_FANCY_BACKGROUND, QT_TRANSLATE_NOOP("Strings", "Draw Fancy Background")},
    {IDS_CHAT_SPACE, QT_TRANSLATE_NOOP("Strings", "Chat space")},
    {IDS_NEW_USER_WAV_DEFAULT, QT_TRANSLATE_NOOP("Strings", "newuser.wav")},
    {IDS_STATE_OPEN_PORT, QT_TRANSLATE_NOOP("Strings", "Opening port")},
    {IDS_STATE_PORT_OPENED, QT_TRANSLATE_NOOP("Strings", "Port opened")},
    {IDS_STATE_CONNECT_DEVICE, QT_TRANSLATE_NOOP("Strings", "Connecting device")},
    {IDS_STATE_DEVICE_CONNECTED, QT_TRANSLATE_NOOP("Strings", "Device connected")},
    {IDS_STATE_ALL_DEVICES_CONNECTED, QT_TRANSLATE_NOOP("Strings", "All devices connected")},
    {IDS_STATE_AUTHENTICATE, QT_TRANSLATE_NOOP("Strings", "Authenticating your account")},
    {IDS_STATE_AUTH_NOTIFY, QT_TRANSLATE_NOOP("Strings", "Authentication notify")},
    {IDS_STATE_AUTH_RETRY, QT_TRANSLATE_NOOP("Strings", "Authentication retry")},
    {IDS_STATE_AUTH_CALLBACK, QT_TRANSLATE_NOOP("Strings", "Callback requested")},
    {IDS_STATE_AUTH_CHANGE_PASSWORD, QT_TRANSLATE_NOOP("Strings", "Change password requested")},
    {IDS_STATE_AUTH_PROJECT, QT_TRANSLATE_NOOP("Strings", "Projection phase started")},
    {IDS_STATE_AUTH_LINK_SPEED, QT_TRANSLATE_NOOP("Strings", "Link speed calculation")},
    {IDS_STATE_AUTH_ACK, QT_TRANSLATE_NOOP("Strings", "Authentication acknowledged")},
    {IDS_STATE_REAUTHENTICATE, QT_TRANSLATE_NOOP("Strings", "Reauthenticatation started")},
    {IDS_STATE_AUTHENTICATED, QT_TRANSLATE_NOOP("Strings", "Authenticated")},
    {IDS_STATE_PREPARE_FOR_CALLBACK, QT_TRANSLATE_NOOP("Strings", "Preparation for callback")},
    {IDS_STATE_WAIT_FOR_MODEM_RESET, QT_TRANSLATE_NOOP("Strings", "Waiting for modem reset")},
    {IDS_STATE_WAIT_FOR_CALLBACK, QT_TRANSLATE_NOOP("Strings", "Waiting for callback")},
    {IDS_STATE_INTERACTIVE, QT_TRANSLATE_NOOP("Strings", "Interactive mode")},
    {IDS_STATE_RETRY_AUTHENTICATION, QT_TRANSLATE_NOOP("Strings", "Retry authentication")},
    {IDS_STATE_CALLBACK_SET_BY_CALLER, QT_TRANSLATE_NOOP("Strings", "Callback set by caller")},
    {IDS_STATE_PASSWORD_EXPIRED, QT_TRANSLATE_NOOP("Strings", "Password expired")},
    {IDS_STATE_CONNECTED, QT_TRANSLATE_NOOP("Strings", "Connected")},
    {IDS_STATE_DISCONNECTED, QT_TRANSLATE_NOOP("Strings", "Disconnected")},
    {IDS_STATE_UNDEFINED, QT_TRANSLATE_NOOP("Strings", "Undefined RAS error")},
    {IDS_STATE_PROJECTED, QT_TRANSLATE_NOOP("Strings", "Projected")},
    {IDS_STATE_START_AUTHENTICATION, QT_TRANSLATE_NOOP("Strings", "Starting authentication")},
    {IDS_STATE_CALLBACK_COMPLETE, QT_TRANSLATE_NOOP("Strings", "Callback complete")},
    {IDS_STATE_LOGON_NETWORK, QT_TRANSLATE_NOOP("Strings", "Logon to network")},
    {IDS_PRODUCT_KEY, QT_TRANSLATE_NOOP("Strings", "SOFTWARE\\Fernhill Software\\Dialvane 95")},
    {IDS_RAS_ADDRESSES_KEY, QT_TRANSLATE_NOOP("Strings", "RemoteAccess\\Addresses")},
    {IDS_NEW_USER_WAV_ENABLE, QT_TRANSLATE_NOOP("Strings", "New user wav enable")},
    {IDS_NEW_USER_WAV, QT_TRANSLATE_NOOP("Strings", "New user wav")},
    {IDS_NEW_USER_BEEP, QT_TRANSLATE_NOOP("Strings", "New user beep")},
    {IDS_SUSPENDED_CONNECTION,
     QT_TRANSLATE_NOOP("Strings",
                       "Your RAS connection appears to be in a suspended state?  First, check "
                       "other windows for a reconnect dialog box and select cancel.  If you "
                       "can't find a reconnect dialog box, chances are you RAS connection is "
                       "hung.. reload w \nindows try again.")},
    {IDS_PROVIDER_UNREADABLE,
     QT_TRANSLATE_NOOP("Strings",
                       "Error in file \"%1\", (%2)\nPossible cause is using a older "
                       "\"*.provider\" file with a newer program version. Please backup and "
                       "move all \"*.provider\" files and run again.  Ignore and overwrite "
                       "provider billing info?")},
    {IDS_RESET_BILLING_CYCLE,
     QT_TRANSLATE_NOOP("Strings", "Are you sure you want to reset billing cycle?\nIt is "
                                  "recommended that you reset while off-line!")},
    {IDS_REESTABLISH_TITLE, QT_TRANSLATE_NOOP("Strings", "Reestablish Title")},
    {IDS_CONNECTED_TO_TITLE, QT_TRANSLATE_NOOP("Strings", "Connected to Title")},
    {IDS_NO_CONNECTED_TO_WINDOW,
     QT_TRANSLATE_NOOP("Strings",
                       "Can't find \"Connected to\" window?  Please goto menu item Options, "
                       "properties, general tab and enter the text found in the Connected to "
                       "dialog from windows.  After updating the text, exit Dialvane 95 and "
                       "start again.")},
    {IDS_NO_REESTABLISH_WINDOW,
     QT_TRANSLATE_NOOP("Strings",
                       "Can't find \"Reestablish\" window?  Please goto menu item Options, "
                       "properties, general tab and enter the text found in the Reestablish "
                       "connection dialog from windows.  After updating the text, exit "
                       "Dialvane 95 and start again. \n")},
    {IDS_DUN_FOLDER_PARAMETERS,
     QT_TRANSLATE_NOOP("Strings", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{992CFFA0-F557-"
                                  "101A-88EC-00DD010CCC48}")},
    {IDS_CHAT_PORT, QT_TRANSLATE_NOOP("Strings", "ChatPort")},
    {IDS_LOCK_SCROLL_VIEW, QT_TRANSLATE_NOOP("Strings", "LockScrollView")},
    {IDS_UNTESTED_PLATFORM,
     QT_TRANSLATE_NOOP("Strings",
                       "Currently, this version of the software has not been tested under this "
                       "enviroment.  We have plans to support this environment after we "
                       "stabalize our Windows 95 product.  Check WWW site in readme.doc for "
                       "updates.")},
    {IDS_FORCED_DISCONNECT_TIP,
     QT_TRANSLATE_NOOP("Strings",
                       "** Tip: To force disconnect after launching:\nAdd \"/disconnect:minutes\" "
                       "to your Dialvane 95 program startup arguments. For example, \"dialvane "
                       "/disconnect:15\"  will shutdown all launched applications and disconnect "
                       "in 15 minutes.")},
    {IDS_CONNECT_PANE, QT_TRANSLATE_NOOP("Strings", "ConnectPane")},
    {IDS_SECTION_SETTINGS, QT_TRANSLATE_NOOP("Strings", "Settings")},
    {IDS_WINDOW_POS, QT_TRANSLATE_NOOP("Strings", "WindowPos")},
    {IDS_SECTION_GENERAL, QT_TRANSLATE_NOOP("Strings", "General")},
    {IDS_ACTIVE_PROVIDER, QT_TRANSLATE_NOOP("Strings", "Active provider")},
    {IDS_ACTIVE_PROVIDER_DEFAULT, QT_TRANSLATE_NOOP("Strings", "\"Primary provider\"")},
    {IDS_REFRESH_SCREEN, QT_TRANSLATE_NOOP("Strings", "Refresh Screen")},
    {IDS_BUSY_DELAY, QT_TRANSLATE_NOOP("Strings", "Busy Delay")},
    {IDS_STARTUP_DIAL, QT_TRANSLATE_NOOP("Strings", "Startup Dial")},
    {IDS_TREE_PANE, QT_TRANSLATE_NOOP("Strings", "TreePane")},
    {IDS_EDIT_PANE, QT_TRANSLATE_NOOP("Strings", "EditPane")},
    {IDS_MINIMIZE_AT_CONNECT, QT_TRANSLATE_NOOP("Strings", "Minimize at connect")},
    {IDS_SAVE_ON_EXIT, QT_TRANSLATE_NOOP("Strings", "Save on exit")},
    {IDS_HIDE_CONNECTED_TO, QT_TRANSLATE_NOOP("Strings", "Hide connected to window")},
    {IDS_ENABLE_DIALING_TRACE, QT_TRANSLATE_NOOP("Strings", "EnableDialingTrace")},
    {IDS_ACTIVE_WORK_VIEW, QT_TRANSLATE_NOOP("Strings", "ActiveWorkView")},
    {IDS_CHAT_HANDLE, QT_TRANSLATE_NOOP("Strings", "Chat handle")},
    {IDS_CHAT_IP_FILE, QT_TRANSLATE_NOOP("Strings", "ChatIPFile")},
    {IDS_CHAT_PANE, QT_TRANSLATE_NOOP("Strings", "ChatPane")},
    {IDS_CHAT_ENABLED, QT_TRANSLATE_NOOP("Strings", "ChatEnabled")},
    {IDS_LAUNCH_AUTOLOAD_FAILED, QT_TRANSLATE_NOOP("Strings", ".. launch autoload failed")},
    {IDS_AUTO_REESTABLISH, QT_TRANSLATE_NOOP("Strings", "Auto Reestablish Connection")},
    {IDS_PRIMARY_PROVIDER, QT_TRANSLATE_NOOP("Strings", "Primary provider")},
    {IDS_SUPER, QT_TRANSLATE_NOOP("Strings", "Super")},
    {IDS_EMAIL, QT_TRANSLATE_NOOP("Strings", "E-Mail")},
    {IDS_FROM, QT_TRANSLATE_NOOP("Strings", "From")},
    {IDS_COMMENT, QT_TRANSLATE_NOOP("Strings", "Comment")},
    {IDS_RAS_SERVICE, QT_TRANSLATE_NOOP("Strings", "Remote access service")},
    {IDS_SHOW_ALL_CONNECTIONS, QT_TRANSLATE_NOOP("Strings", "Show all connections")},
    {ID_DISCONNECT, QT_TRANSLATE_NOOP("Strings", "Hang up the connection\nDisconnect")},
    {ID_PROVIDER_DIAL,
     QT_TRANSLATE_NOOP("Strings", "Dial the active provider's entries one after another "
                                  "until one connects\nProvider dial")},
    {ID_DIAL_SELECTED, QT_TRANSLATE_NOOP("Strings", "Dial the selected phonebook entry\n"
                                                    "Dial selected entry")},
    {IDS_PROVIDER, QT_TRANSLATE_NOOP("Strings", "Provider")},
    {ID_PROPERTIES, QT_TRANSLATE_NOOP("Strings", "Change the program's settings\nProperties")},
    {ID_CREATE_ENTRY,
     QT_TRANSLATE_NOOP("Strings", "Create a new phonebook entry\nCreate new RAS entry")},
    {ID_REFRESH_ENTRIES,
     QT_TRANSLATE_NOOP("Strings", "Read the phonebook entries again\nRefresh RAS entries")},
    {ID_MODIFY_ENTRY, QT_TRANSLATE_NOOP("Strings", "Change the properties of the selected "
                                                   "entry\nModify RAS entry")},
    {ID_EDIT_CREDENTIALS,
     QT_TRANSLATE_NOOP("Strings", "Change the user name and password of the selected "
                                  "entry\nEdit user ID and password")},
    {ID_TEMP_SKIP, QT_TRANSLATE_NOOP("Strings", "Leave the selected entry out of provider "
                                                "dials until the program exits\n"
                                                "Temporarily skip selected entry")},
    {ID_CHANGE_FONT, QT_TRANSLATE_NOOP("Strings", "Change the font of the panes\n"
                                                  "Change font")},
    {ID_RUN_SCRIPTER, QT_TRANSLATE_NOOP("Strings", "Start the dial-up scripting tool\n"
                                                   "Run scripting utility")},
    {ID_DELETE_ENTRY,
     QT_TRANSLATE_NOOP("Strings", "Delete the selected phonebook entry\nDelete RAS entry")},
    {ID_MAKER_WEB_PAGE, QT_TRANSLATE_NOOP("Strings", "Open the maker's home page\n"
                                                     "Fernhill Software home page")},
    {ID_PROVIDER_INFO,
     QT_TRANSLATE_NOOP("Strings", "Show the provider, rates and billing history of the "
                                  "selected entry\nProvider info and billing")},
    {ID_DUN_FOLDER, QT_TRANSLATE_NOOP("Strings", "Open the Dial-Up Networking folder\n"
                                                 "Dial-Up Networking folder")},
    {ID_HELP_WEB_PAGE, QT_TRANSLATE_NOOP("Strings", "Open help pages on the web\nHelp on the Web")},
    {ID_FORCE_LAUNCH, QT_TRANSLATE_NOOP("Strings", "Force applications to launch on "
                                                   "demand.\nLaunch Applications")},
    {ID_SHUTDOWN_APPS, QT_TRANSLATE_NOOP("Strings", "Manually shut down launched apps that "
                                                    "are marked for close on exit.")},
    {ID_USAGE_AND_BUDGET,
     QT_TRANSLATE_NOOP("Strings", "Chart a provider's usage, compare tariffs and set a "
                                  "budget\nUsage and budget")},
    {IDS_APP_TITLE, QT_TRANSLATE_NOOP("Strings", "Dialvane 95")},
    {IDS_IDLE_MESSAGE, QT_TRANSLATE_NOOP("Strings", "For Help, press F1")},
    {ID_FILE_PRINT_SETUP,
     QT_TRANSLATE_NOOP("Strings", "Choose a printer and its options\nPrint setup")},
    {ID_FILE_PRINT, QT_TRANSLATE_NOOP("Strings", "Print the active pane\nPrint")},
    {ID_FILE_PRINT_PREVIEW,
     QT_TRANSLATE_NOOP("Strings", "Show how the pane would print\nPrint preview")},
    {ID_FILE_SEND_MAIL, QT_TRANSLATE_NOOP("Strings", "Write an e-mail to technical "
                                                     "support\nE-mail technical support")},
    {ID_WINDOW_SPLIT, QT_TRANSLATE_NOOP("Strings", "Put the pane dividers back where they "
                                                   "were at the first start\nSplit")},
    {ID_APP_ABOUT, QT_TRANSLATE_NOOP("Strings", "Show the program's version and maker\n"
                                                "About")},
    {ID_APP_EXIT, QT_TRANSLATE_NOOP("Strings", "Close Dialvane 95\nExit")},
    {ID_HELP_INDEX, QT_TRANSLATE_NOOP("Strings", "List the help topics\nHelp contents")},
    {ID_HELP_USING, QT_TRANSLATE_NOOP("Strings", "How to use the help\nUsing help")},
    {ID_CONTEXT_HELP, QT_TRANSLATE_NOOP("Strings", "Click a button, menu item or pane to "
                                                   "get help on it\nContext help")},
    {ID_VIEW_TOOLBAR, QT_TRANSLATE_NOOP("Strings", "Show or hide the toolbar\n"
                                                   "Toggle toolbar")},
    {ID_VIEW_STATUS_BAR, QT_TRANSLATE_NOOP("Strings", "Show or hide the status bar\n"
                                                      "Toggle status bar")},
});

// Being constexpr, this can run inside the compiler, which makes the order of the rows a condition
// for building rather than something found out when a text goes missing. It compares the same
// field, in the same ascending order, as the search in LoadStr; if the sort key or direction
// changes, both must change together.
constexpr bool SortedById() {
    // is_sorted looks for a row whose id is less than the one before it. Ids 10, 20, 30 pass, and
    // 10, 30, 20 fail at the last pair. Equal neighbours also pass, since neither is less than the
    // other; the search would then find the first of the two, so each id should have a single row.
    return std::is_sorted(g_strings.begin(), g_strings.end(),
                          [](const CStringEntry& a, const CStringEntry& b) { return a.id < b.id; });
}
// Binary search on an unordered table can walk past a row that is present, and which ids it misses
// depends on where the search happens to probe. Stopping the build here keeps one misplaced row
// from making unrelated texts disappear. When this fires after adding a row or renumbering an id,
// move the row to its place by number.
static_assert(SortedById(), "the string table must stay sorted by id");

} // namespace

// Gives the text for an id in the current language, or a null QString when the table has no such
// id. An unknown id raises no error and writes no log, so the caller sees only an empty text; in a
// setting's path it would leave the section or value name blank. The result is a fresh QString
// that the caller may change freely. It is not refreshed when the language changes later, so a
// caller that keeps it has to load it again.
QString LoadStr(int id) {
    // lower_bound halves the range at each probe and stops at the first row whose id is not less
    // than the wanted one. That row need not be a match. In a table with ids 10, 20 and 30, asking
    // for 20 stops at 20, asking for 25 stops at 30, and asking for 35 gives the end. The
    // comparison takes a row on the left and a plain number on the right, so no dummy row is
    // needed for the search.
    const auto found =
        std::lower_bound(g_strings.begin(), g_strings.end(), id,
                         [](const CStringEntry& entry, int wanted) { return entry.id < wanted; });
    // The end test has to come first, because the end iterator refers to no row and must not be
    // read. The second test rejects the neighbour that the search returns for an id lying in a
    // gap: 25 stopped at 30 above, and without this test it would yield the text of 30.
    if (found == g_strings.end() || found->id != id) {
        return {};
    }
    // The context "Strings" must equal the one in the table's QT_TRANSLATE_NOOP markers. Those
    // markers only let Qt's extraction tool collect the texts and leave the literal as it is, so
    // this call does the real translation. If the two names differed, the catalogue lookup would
    // miss. Without a matching translation Qt returns the source text itself, so a missing or
    // incomplete catalogue shows English rather than nothing.
    return QCoreApplication::translate("Strings", found->text);
}
