#pragma once

#include <QString>
#include <initializer_list>
#include <memory>

class CCmdTarget;
class QMenu;
class QPoint;
class QWidget;

struct CPaneMenuItem {
    const char* text;
    int command;
};

// A pane's context menu whose items take their state from the pane's update rules; an
// item the pane does not handle is disabled.
std::unique_ptr<QMenu> CreatePaneMenu(CCmdTarget& target, const char* menuName,
                                      std::initializer_list<CPaneMenuItem> items);

// Shows the menu at the screen position and runs the chosen command on the target.
void RunPaneMenu(CCmdTarget& target, QMenu& menu, const QPoint& screenPos);
