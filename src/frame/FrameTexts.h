#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <vector>

// One line of a menu: a command, a separator or the start / end of a submenu.
struct CMenuLine {
    enum Kind { Command, Separator, SubmenuBegin, SubmenuEnd };
    Kind kind = Command;
    const char* text = nullptr;
    int id = 0;
};

struct CMenuDefinition {
    const char* title;
    std::vector<CMenuLine> lines;
};

// The menu bar, left to right, every item in order.
const std::vector<CMenuDefinition>& MenuBarDefinition();
// The toolbar buttons in order; 0 is a separator.
const std::vector<int>& ToolBarCommands();

// A keyboard accelerator: the command, its (hidden) action's text, its keys.
struct CAccelerator {
    int id;
    const char* text;
    QList<QKeySequence> keys;
};

const std::vector<CAccelerator>& AcceleratorTable();

// A command's prompt string: the status-bar prompt, a line break, the tooltip.
QString CommandPromptString(int id);
QString StatusPrompt(int id);
QString ToolTipText(int id);
