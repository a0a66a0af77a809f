#pragma once

// The state a command's update rule gives its menu item and toolbar button.
struct CCmdUI {
    int id = 0;
    bool enabled = true;
    bool checked = false;
};

// Something on the command route: the active pane, the document, the main window, the
// application object. The first target that handles a command wins; a command that no
// target on the route handles is disabled.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // True when this target handles ui.id; it then sets ui's state.
    virtual bool OnUpdateCommand(CCmdUI& ui) {
        (void)ui;
        return false;
    }
    // True when this target handled the command.
    virtual bool OnCommand(int id) {
        (void)id;
        return false;
    }
    // Whether this target carries the command out, asked without running it. An update rule
    // alone does not make a command available: the route passes over a target that has no
    // handler for it, and a command that no target carries out is disabled.
    virtual bool HandlesCommand(int id) {
        (void)id;
        return true;
    }
};
