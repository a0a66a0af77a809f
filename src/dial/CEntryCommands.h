#pragma once

#include <functional>

class CRASTreeView;
class IMainFrame;
class QString;
class QWidget;

// The phonebook entry commands: create, modify and delete an entry in the remote access
// service's phonebook, edit an entry's login data, and open the two outside tools.
class CEntryCommands {
public:
    CEntryCommands(IMainFrame* frame, CRASTreeView* tree) : m_frame(frame), m_tree(tree) {}

    // What runs the command, for the commands that act on the selected entry and the two
    // tools; empty for any other command.
    std::function<void()> Handler(int id);

    void CreateEntry();
    void ModifyEntry();
    void EditCredentials();
    void DeleteEntry();

    static void OpenDunFolder(QWidget* owner);
    static void RunScriptingUtility(QWidget* owner);

private:
    void ShowCredentials(const QString& name);

    IMainFrame* m_frame;
    CRASTreeView* m_tree;
    unsigned m_credentialsRequest = 0;
};
