#include "frame/FrameTexts.h"

#include "common/Commands.h"

#include <QCoreApplication>
#include <map>

namespace {

using L = CMenuLine;

constexpr L Sep{L::Separator, nullptr, 0};

L Cmd(const char* text, int id) {
    return L{L::Command, text, id};
}

// Prompt, then the tooltip after the line break.
const std::map<int, const char*>& Prompts() {
    static const std::map<int, const char*> prompts{
        {ID_DIAL_SELECTED, QT_TRANSLATE_NOOP("CMainFrame", "Dial the selected phonebook entry\n"
                                                           "Dial selected entry")},
        {ID_PROVIDER_DIAL,
         QT_TRANSLATE_NOOP("CMainFrame", "Dial the active provider's entries one after another "
                                         "until one connects\nProvider dial")},
        {ID_TEMP_SKIP, QT_TRANSLATE_NOOP("CMainFrame", "Leave the selected entry out of provider "
                                                       "dials until the program exits\n"
                                                       "Temporarily skip selected entry")},
        {ID_DISCONNECT, QT_TRANSLATE_NOOP("CMainFrame", "Hang up the connection\nDisconnect")},
        {ID_PROVIDER_INFO,
         QT_TRANSLATE_NOOP("CMainFrame", "Show the provider, rates and billing history of the "
                                         "selected entry\nProvider info and billing")},
        {ID_DUN_FOLDER, QT_TRANSLATE_NOOP("CMainFrame", "Open the Dial-Up Networking folder\n"
                                                        "Dial-Up Networking folder")},
        {ID_REFRESH_ENTRIES,
         QT_TRANSLATE_NOOP("CMainFrame", "Read the phonebook entries again\nRefresh RAS entries")},
        {ID_EDIT_CREDENTIALS,
         QT_TRANSLATE_NOOP("CMainFrame", "Change the user name and password of the selected "
                                         "entry\nEdit user ID and password")},
        {ID_MODIFY_ENTRY, QT_TRANSLATE_NOOP("CMainFrame", "Change the properties of the selected "
                                                          "entry\nModify RAS entry")},
        {ID_CREATE_ENTRY,
         QT_TRANSLATE_NOOP("CMainFrame", "Create a new phonebook entry\nCreate new RAS entry")},
        {ID_DELETE_ENTRY,
         QT_TRANSLATE_NOOP("CMainFrame", "Delete the selected phonebook entry\nDelete RAS entry")},
        {ID_RUN_SCRIPTER, QT_TRANSLATE_NOOP("CMainFrame", "Start the dial-up scripting tool\n"
                                                          "Run scripting utility")},
        {ID_CHANGE_FONT, QT_TRANSLATE_NOOP("CMainFrame", "Change the font of the panes\n"
                                                         "Change font")},
        {ID_APP_EXIT, QT_TRANSLATE_NOOP("CMainFrame", "Close Dialvane 95\nExit")},
        {ID_FORCE_LAUNCH, QT_TRANSLATE_NOOP("CMainFrame", "Force applications to launch on "
                                                          "demand.\nLaunch Applications")},
        {ID_SHUTDOWN_APPS, QT_TRANSLATE_NOOP("CMainFrame", "Manually shut down launched apps that "
                                                           "are marked for close on exit.")},
        {ID_PROPERTIES,
         QT_TRANSLATE_NOOP("CMainFrame", "Change the program's settings\nProperties")},
        {ID_VIEW_TOOLBAR, QT_TRANSLATE_NOOP("CMainFrame", "Show or hide the toolbar\n"
                                                          "Toggle toolbar")},
        {ID_VIEW_STATUS_BAR, QT_TRANSLATE_NOOP("CMainFrame", "Show or hide the status bar\n"
                                                             "Toggle status bar")},
        {ID_WINDOW_SPLIT, QT_TRANSLATE_NOOP("CMainFrame", "Put the pane dividers back where they "
                                                          "were at the first start\nSplit")},
        {ID_FILE_PRINT, QT_TRANSLATE_NOOP("CMainFrame", "Print the active pane\nPrint")},
        {ID_FILE_PRINT_PREVIEW,
         QT_TRANSLATE_NOOP("CMainFrame", "Show how the pane would print\nPrint preview")},
        {ID_FILE_PRINT_SETUP,
         QT_TRANSLATE_NOOP("CMainFrame", "Choose a printer and its options\nPrint setup")},
        {ID_HELP_INDEX, QT_TRANSLATE_NOOP("CMainFrame", "List the help topics\nHelp contents")},
        {ID_HELP_USING, QT_TRANSLATE_NOOP("CMainFrame", "How to use the help\nUsing help")},
        {ID_APP_ABOUT, QT_TRANSLATE_NOOP("CMainFrame", "Show the program's version and maker\n"
                                                       "About")},
        {ID_FILE_SEND_MAIL, QT_TRANSLATE_NOOP("CMainFrame", "Write an e-mail to technical "
                                                            "support\nE-mail technical support")},
        {ID_MAKER_WEB_PAGE, QT_TRANSLATE_NOOP("CMainFrame", "Open the maker's home page\n"
                                                            "Fernhill Software home page")},
        {ID_HELP_WEB_PAGE,
         QT_TRANSLATE_NOOP("CMainFrame", "Open help pages on the web\nHelp on the Web")},
        {ID_CONTEXT_HELP, QT_TRANSLATE_NOOP("CMainFrame", "Click a button, menu item or pane to "
                                                          "get help on it\nContext help")},
    };
    return prompts;
}

} // namespace

QString FrameText(const char* text) {
    return QCoreApplication::translate("CMainFrame", text);
}

const std::vector<CMenuDefinition>& MenuBarDefinition() {
    static const std::vector<CMenuDefinition> menus{
        {QT_TRANSLATE_NOOP("CMainFrame", "&Phonebook"),
         {
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Dial &selected entry"), ID_DIAL_SELECTED),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Provider dial (cycle through #'s)"),
                 ID_PROVIDER_DIAL),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Temporarily skip selected entry"), ID_TEMP_SKIP),
             Sep,
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Disconnect"), ID_DISCONNECT),
             Sep,
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Provider info and &billing..."),
                 ID_PROVIDER_INFO),
             Sep,
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Dial &Up Networking Folder..."), ID_DUN_FOLDER),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Refresh RAS entries"), ID_REFRESH_ENTRIES),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Edit RAS entry user ID and password..."),
                 ID_EDIT_CREDENTIALS),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Modify RAS entry Properties..."),
                 ID_MODIFY_ENTRY),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Create &new RAS entry..."), ID_CREATE_ENTRY),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "De&lete RAS entry"), ID_DELETE_ENTRY),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Run preferred dial up &scripting utility..."),
                 ID_RUN_SCRIPTER),
             Sep,
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Change &font..."), ID_CHANGE_FONT),
             Sep,
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "E&xit"), ID_APP_EXIT),
         }},
        {QT_TRANSLATE_NOOP("CMainFrame", "&Activities"),
         {
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Force application &launch"), ID_FORCE_LAUNCH),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Shutdown launched apps"), ID_SHUTDOWN_APPS),
         }},
        {QT_TRANSLATE_NOOP("CMainFrame", "&Options"),
         {
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Properties..."), ID_PROPERTIES),
         }},
        {QT_TRANSLATE_NOOP("CMainFrame", "&View"),
         {
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Main toolbar"), ID_VIEW_TOOLBAR),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Status Bar"), ID_VIEW_STATUS_BAR),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "S&plit"), ID_WINDOW_SPLIT),
             Sep,
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Print...\tCtrl+P"), ID_FILE_PRINT),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Print Pre&view"), ID_FILE_PRINT_PREVIEW),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "P&rint Setup..."), ID_FILE_PRINT_SETUP),
         }},
        {QT_TRANSLATE_NOOP("CMainFrame", "&Help"),
         {
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Contents F1"), ID_HELP_INDEX),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Using Help"), ID_HELP_USING),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&About Dialvane 95..."), ID_APP_ABOUT),
             Sep,
             L{L::SubmenuBegin, QT_TRANSLATE_NOOP("CMainFrame", "If you are on the internet"), 0},
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&E-mail technical support..."),
                 ID_FILE_SEND_MAIL),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "Fernhill Software &home page..."),
                 ID_MAKER_WEB_PAGE),
             Cmd(QT_TRANSLATE_NOOP("CMainFrame", "&Help on the Web..."), ID_HELP_WEB_PAGE),
             L{L::SubmenuEnd, nullptr, 0},
         }},
    };
    return menus;
}

const std::vector<int>& ToolBarCommands() {
    static const std::vector<int> buttons{
        ID_DIAL_SELECTED, ID_PROVIDER_DIAL, ID_TEMP_SKIP, 0, ID_DISCONNECT, 0, ID_FORCE_LAUNCH, 0,
        ID_APP_ABOUT,     ID_CONTEXT_HELP,
    };
    return buttons;
}

const std::vector<CAccelerator>& AcceleratorTable() {
    using K = QKeySequence;
    static const std::vector<CAccelerator> table{
        {ID_EDIT_COPY,
         QT_TRANSLATE_NOOP("CMainFrame", "&Copy"),
         {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)}},
        {ID_EDIT_CUT,
         QT_TRANSLATE_NOOP("CMainFrame", "Cu&t"),
         {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)}},
        {ID_EDIT_PASTE,
         QT_TRANSLATE_NOOP("CMainFrame", "&Paste"),
         {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)}},
        {ID_EDIT_UNDO,
         QT_TRANSLATE_NOOP("CMainFrame", "&Undo"),
         {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)}},
        {ID_FILE_NEW, QT_TRANSLATE_NOOP("CMainFrame", "&New"), {K(Qt::CTRL | Qt::Key_N)}},
        {ID_FILE_OPEN, QT_TRANSLATE_NOOP("CMainFrame", "&Open..."), {K(Qt::CTRL | Qt::Key_O)}},
        {ID_FILE_SAVE, QT_TRANSLATE_NOOP("CMainFrame", "&Save"), {K(Qt::CTRL | Qt::Key_S)}},
        {ID_FILE_PRINT, nullptr, {K(Qt::CTRL | Qt::Key_P)}},
        {ID_HELP, QT_TRANSLATE_NOOP("CMainFrame", "Help"), {K(Qt::Key_F1)}},
        {ID_CONTEXT_HELP, nullptr, {K(Qt::SHIFT | Qt::Key_F1)}},
        {ID_NEXT_PANE, QT_TRANSLATE_NOOP("CMainFrame", "Next Pane"), {K(Qt::Key_F6)}},
        {ID_PREV_PANE,
         QT_TRANSLATE_NOOP("CMainFrame", "Previous Pane"),
         {K(Qt::SHIFT | Qt::Key_F6)}},
    };
    return table;
}

QString CommandPromptString(int id) {
    const auto& prompts = Prompts();
    const auto it = prompts.find(id);
    return it == prompts.end() ? QString() : FrameText(it->second);
}

QString StatusPrompt(int id) {
    return CommandPromptString(id).section(u'\n', 0, 0);
}

QString ToolTipText(int id) {
    return CommandPromptString(id).section(u'\n', 1);
}
