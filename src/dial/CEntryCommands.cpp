/*
 * Carries out the commands on phonebook entries and starts the two outside tools. Handler maps a
 * command id to a function without running it, so the tree view can use it both to run a command
 * and to ask whether one exists. Commands on an entry take its name from the tree's selection and
 * pass it to the remote access service. Editing the login data works in two steps: EditCredentials
 * asks for the parameters to be prepared, and the callback opens the dialog through
 * ShowCredentials.
 */
#include "dial/CEntryCommands.h"

#include "common/Commands.h"
#include "common/Format.h"
#include "common/IMainFrame.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "common/TreeObj.h"
#include "dial/CCredentialsDlg.h"
#include "dial/CRASTreeView.h"
#include "platform/ras/Ras.h"
#include "platform/services/PlatformServices.h"
#include "platform/shell/IShell.h"
#include "platform/system/ISystem.h"

#include <QByteArray>
#include <QPointer>
#include <cstring>
#include <optional>

namespace {

// Works from any item below an entry as well, since those items' records point to the same entry.
// Empty when nothing is selected.
std::optional<QString> SelectedEntryName(const CRASTreeView& tree) {
    const CTreeObj* record = tree.GetSelectedRecord();
    if (record == nullptr || record->m_entry == nullptr) {
        return std::nullopt;
    }
    return record->m_entry->m_entryName;
}

// The password must not outlive the command in memory.
void WipeDialParams(platform::RASDIALPARAMSA& params) {
    // explicit_bzero is not optimised away, as a plain memset on a record about to go out of use
    // could be.
    explicit_bzero(&params, sizeof params);
}

void ShowMessage(QWidget* owner, const QString& text) {
    platform::services().dialogs->messageBox(owner, text, LoadStr(IDS_APP_TITLE), platform::MB_OK);
}

} // namespace

std::function<void()> CEntryCommands::Handler(int id) {
    switch (id) {
    case ID_MODIFY_ENTRY:
        return [this] { ModifyEntry(); };
    case ID_EDIT_CREDENTIALS:
        return [this] { EditCredentials(); };
    case ID_DELETE_ENTRY:
        return [this] { DeleteEntry(); };
    case ID_DUN_FOLDER:
        return [this] { OpenDunFolder(m_frame->Window()); };
    case ID_RUN_SCRIPTER:
        return [this] { RunScriptingUtility(m_frame->Window()); };
    default:
        return {};
    }
}

void CEntryCommands::CreateEntry() {
    platform::services().ras->RasCreatePhonebookEntryA(m_frame->Window());
    // A full reload, so statistics already stored under the new entry's name are picked up.
    // RefreshEntries writes the current counts first.
    m_tree->RefreshEntries(true);
}

void CEntryCommands::ModifyEntry() {
    if (const auto name = SelectedEntryName(*m_tree)) {
        // Held in a variable so that the bytes stay valid for the whole call.
        const QByteArray bytes = name->toUtf8();
        platform::services().ras->RasEditPhonebookEntryA(m_tree, bytes.constData());
    }
}

void CEntryCommands::EditCredentials() {
    const auto name = SelectedEntryName(*m_tree);
    if (!name) {
        return;
    }
    // The keyring may be slow to hand over the saved password: the window stays usable and
    // the dialog opens once it has; asking again meanwhile opens only the latest.
    const unsigned request = ++m_credentialsRequest;
    platform::services().ras->PrepareEntryDialParams(
        name->toLocal8Bit().constData(),
        [tree = QPointer<CRASTreeView>(m_tree), request, entry = *name] {
            // These commands are a member of the tree view, so a live tree means that they are
            // alive too. If the user asks twice, the requests are 1 and 2; the answer to 1 finds
            // the counter at 2 and opens nothing.
            CEntryCommands* commands = tree ? &tree->EntryCommands() : nullptr;
            if (commands && commands->m_credentialsRequest == request) {
                commands->ShowCredentials(entry);
            }
        });
}

void CEntryCommands::ShowCredentials(const QString& name) {
    platform::RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    StoreText(params.szEntryName, name);
    platform::IRas* ras = platform::services().ras;
    int passwordSaved = 0;
    ras->RasGetEntryDialParamsA(&params, &passwordSaved);
    {
        // The inner block destroys the dialog, which refers to params, before the record is wiped.
        CCredentialsDlg dialog(params, m_frame->Window());
        if (dialog.exec() == QDialog::Accepted) {
            // The 0 asks the service to store the password rather than remove a saved one.
            ras->RasSetEntryDialParamsA(&params, 0);
        }
    }
    WipeDialParams(params);
}

void CEntryCommands::DeleteEntry() {
    if (const auto name = SelectedEntryName(*m_tree)) {
        // The service owns its phonebook: with the simulated one this removes the entry's
        // value under the Addresses key, with real profiles it asks first.
        const QByteArray bytes = name->toUtf8();
        platform::services().ras->RasDeleteEntryA(m_tree, bytes.constData());
        // No reload of the statistics: the remaining entries keep the counts they have in memory.
        m_tree->RefreshEntries(false);
    }
}

void CEntryCommands::OpenDunFolder(QWidget* owner) {
    const int result = platform::services().shell->shellExecute(
        QString(), QStringLiteral("EXPLORER.EXE"), LoadStr(IDS_DUN_FOLDER_PARAMETERS), QString(),
        platform::SW_SHOWDEFAULT);
    if (result < 32) {
        ShowMessage(owner, QStringLiteral("Problem loading DUN folder?"));
    }
}

void CEntryCommands::RunScriptingUtility(QWidget* owner) {
    const QString path =
        GetSettingString(IDS_SECTION_GENERAL, IDS_SCRIPT_TOOL, LoadStr(IDS_SCRIPT_TOOL_DEFAULT));
    const int result = platform::services().shell->shellExecute(
        QString(), path, QString(), QString(), platform::SW_SHOWDEFAULT);
    if (result < 32) {
        ShowMessage(owner, LoadStr(IDS_SCRIPT_TOOL_MISSING) + path);
    }
}
