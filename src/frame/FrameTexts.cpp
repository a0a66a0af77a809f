/*
 * Holds the command tables of the menu bar, toolbar and keyboard, and splits prompt strings for
 * display. Each table is built on the first call and handed out by const reference, so callers
 * share one copy. The tables are tied together only by command ids. Status prompts and tooltips
 * both go through CommandPromptString, which loads the string whose id equals the command's, so
 * the two numberings have to agree.
 */
#include "frame/FrameTexts.h"

#include "common/Commands.h"
#include "common/Strings.h"

namespace {

using L = CMenuLine;

// Text is null here, so kind has to be looked at before text is used.
constexpr L Sep{L::Separator, nullptr, 0};

// Keeps only the pointer, so text has to outlive the table, as the string literals do.
L Cmd(const char* text, int id) {
    return L{L::Command, text, id};
}

} // namespace

const std::vector<CMenuDefinition>& MenuBarDefinition() {
    // Submenus are not nested: the lines between SubmenuBegin and its SubmenuEnd belong to it, so
    // the two must stay paired. The key after a tab is only shown; the binding itself is in
    // AcceleratorTable.
    static const std::vector<CMenuDefinition> menus{
        {"&Phonebook",
         {
             Cmd("Dial &selected entry", ID_DIAL_SELECTED),
             Cmd("&Provider dial (cycle through #'s)", ID_PROVIDER_DIAL),
             Cmd("&Temporarily skip selected entry", ID_TEMP_SKIP),
             Sep,
             Cmd("&Disconnect", ID_DISCONNECT),
             Sep,
             Cmd("Provider info and &billing...", ID_PROVIDER_INFO),
             Sep,
             Cmd("Dial &Up Networking Folder...", ID_DUN_FOLDER),
             Cmd("&Refresh RAS entries", ID_REFRESH_ENTRIES),
             Cmd("&Edit RAS entry user ID and password...", ID_EDIT_CREDENTIALS),
             Cmd("&Modify RAS entry Properties...", ID_MODIFY_ENTRY),
             Cmd("Create &new RAS entry...", ID_CREATE_ENTRY),
             Cmd("De&lete RAS entry", ID_DELETE_ENTRY),
             Cmd("Run preferred dial up &scripting utility...", ID_RUN_SCRIPTER),
             Sep,
             Cmd("Change &font...", ID_CHANGE_FONT),
             Sep,
             Cmd("E&xit", ID_APP_EXIT),
         }},
        {"&Activities",
         {
             Cmd("Force application &launch", ID_FORCE_LAUNCH),
             Cmd("&Shutdown launched apps", ID_SHUTDOWN_APPS),
             Sep,
             Cmd("&Usage and budget...", ID_USAGE_AND_BUDGET),
         }},
        {"&Options",
         {
             Cmd("&Properties...", ID_PROPERTIES),
         }},
        {"&View",
         {
             Cmd("&Main toolbar", ID_VIEW_TOOLBAR),
             Cmd("&Status Bar", ID_VIEW_STATUS_BAR),
             Cmd("S&plit", ID_WINDOW_SPLIT),
             Sep,
             Cmd("&Print...\tCtrl+P", ID_FILE_PRINT),
             Cmd("Print Pre&view", ID_FILE_PRINT_PREVIEW),
             Cmd("P&rint Setup...", ID_FILE_PRINT_SETUP),
         }},
        {"&Help",
         {
             Cmd("&Contents F1", ID_HELP_INDEX),
             Cmd("&Using Help", ID_HELP_USING),
             Cmd("&About Dialvane 95...", ID_APP_ABOUT),
             Sep,
             L{L::SubmenuBegin, "If you are on the internet", 0},
             Cmd("&E-mail technical support...", ID_FILE_SEND_MAIL),
             Cmd("Fernhill Software &home page...", ID_MAKER_WEB_PAGE),
             Cmd("&Help on the Web...", ID_HELP_WEB_PAGE),
             L{L::SubmenuEnd, nullptr, 0},
         }},
    };
    return menus;
}

const std::vector<int>& ToolBarCommands() {
    // A command added here also needs a case in ToolBarImage, which otherwise returns a null
    // pixmap.
    static const std::vector<int> buttons{
        ID_DIAL_SELECTED, ID_PROVIDER_DIAL, ID_TEMP_SKIP, 0, ID_DISCONNECT, 0, ID_FORCE_LAUNCH, 0,
        ID_APP_ABOUT,     ID_CONTEXT_HELP,
    };
    return buttons;
}

const std::vector<CAccelerator>& AcceleratorTable() {
    using K = QKeySequence;
    // Text is null for print and context help, which the menu bar or the toolbar already lists;
    // the other commands are in neither.
    static const std::vector<CAccelerator> table{
        {ID_EDIT_COPY, "&Copy", {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)}},
        {ID_EDIT_CUT, "Cu&t", {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)}},
        {ID_EDIT_PASTE, "&Paste", {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)}},
        {ID_EDIT_UNDO, "&Undo", {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)}},
        {ID_FILE_NEW, "&New", {K(Qt::CTRL | Qt::Key_N)}},
        {ID_FILE_OPEN, "&Open...", {K(Qt::CTRL | Qt::Key_O)}},
        {ID_FILE_SAVE, "&Save", {K(Qt::CTRL | Qt::Key_S)}},
        {ID_FILE_PRINT, nullptr, {K(Qt::CTRL | Qt::Key_P)}},
        {ID_HELP, "Help", {K(Qt::Key_F1)}},
        {ID_CONTEXT_HELP, nullptr, {K(Qt::SHIFT | Qt::Key_F1)}},
        {ID_NEXT_PANE, "Next Pane", {K(Qt::Key_F6)}},
        {ID_PREV_PANE, "Previous Pane", {K(Qt::SHIFT | Qt::Key_F6)}},
    };
    return table;
}

QString CommandPromptString(int id) {
    return LoadStr(id);
}

QString StatusPrompt(int id) {
    // Field 0 alone: "Dial\nDial now" gives "Dial", and a string without a break comes back whole.
    return CommandPromptString(id).section(u'\n', 0, 0);
}

QString ToolTipText(int id) {
    // From field 1 to the end: "A\nB\nC" gives "B\nC", and a string without a break gives an empty
    // tooltip.
    return CommandPromptString(id).section(u'\n', 1);
}
