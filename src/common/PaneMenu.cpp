/*
 * Builds a pane's context menu from a list of texts and commands, then runs the command that the
 * user picks. Each item's command id travels in its action's data, which links the two steps.
 */
#include "common/PaneMenu.h"

#include "common/CommandTarget.h"

#include <QMenu>

std::unique_ptr<QMenu> CreatePaneMenu(CCmdTarget& target, const char* menuName,
                                      std::initializer_list<CPaneMenuItem> items) {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QLatin1String(menuName));
    for (const CPaneMenuItem& item : items) {
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.command);
        CCmdUI ui{item.command};
        // The target answers by filling in ui; an unhandled command ends up disabled and
        // unchecked, whatever ui holds.
        const bool handled = target.OnUpdateCommand(ui);
        action->setEnabled(handled && ui.enabled);
        action->setCheckable(handled && ui.checked);
        action->setChecked(handled && ui.checked);
    }
    return menu;
}

void RunPaneMenu(CCmdTarget& target, QMenu& menu, const QPoint& screenPos) {
    // exec blocks until the menu closes and returns null when it is dismissed without a choice.
    if (const QAction* chosen = menu.exec(screenPos)) {
        target.OnCommand(chosen->data().toInt());
    }
}
