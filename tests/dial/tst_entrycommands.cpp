// The phonebook entry commands and the credentials dialog on the simulated service, with an
// in-memory registry, a fake keyring, a fake shell and answered message boxes.

#include "DialFixture.h"
#include "common/Commands.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "common/TreeObj.h"
#include "dial/CCredentialsDlg.h"
#include "dial/CEntryCommands.h"
#include "platform/ras/RasStore.h"
#include "platform/ras/SimulatedRas.h"
#include "platform/raswindows/RasWindows.h"
#include "platform/registry/Regedit4.h"
#include "platform/windows/IWindowSystem.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using platform::RASDIALPARAMSA;

namespace {

const QString kStatsKey = QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95\\RAS Entries");

// The pane on the simulated service, whose phonebook and dial profiles live in the fixture's
// registry and whose passwords go to the fixture's keyring.
struct EntryFixture {
    // The order matters: the entries are written and the service is installed before makeTree(),
    // because the tests look entries up in the tree straight away, without a refresh.
    explicit EntryFixture(const QStringList& names) {
        ras.ShowWindows(std::make_unique<platform::RasServiceWindows>(ras));
        for (const QString& name : names) {
            ras.phonebook().writeEntry(name, platform::RasEntry());
        }
        fixture.platform.setRas(&ras);
        tree = fixture.makeTree();
    }

    // Selects the entry's own top item. FindEntryItem() searches by the name the tree shows, which
    // can differ from the phonebook's after a rename.
    void Select(const QString& name) { fixture.selectItem(tree->FindEntryItem(name)); }
    // Everything the registry holds, as REGEDIT4 text.
    QString RegistryText() {
        // A failed export gives an empty text, in which a search for a password finds nothing.
        return QString::fromUtf8(
            platform::ExportRegedit4(fixture.platform.registry()).value_or(QByteArray()));
    }

    // Members are destroyed in reverse order: the tree goes first, then the service, and last the
    // fixture, whose registry and keyring the service was built on. Keep the declarations in this
    // order.
    DialFixture fixture;
    platform::SimulatedRas ras{fixture.platform.registry(), fixture.platform.keyring()};
    std::unique_ptr<CRASTreeView> tree;
};

// Runs the action while the dialog it opens is answered by the handler, once it is shown.
void WithModalDialog(const std::function<void(QWidget*)>& handler,
                     const std::function<void()>& action) {
    // Set at the first dialog found, so later ticks do not answer it again, and read at the end to
    // tell whether a dialog came up at all.
    bool handled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget(); dialog && !handled) {
            handled = true;
            handler(dialog);
            // A failed check leaves the dialog up; closing it lets the test end and say so.
            if (dialog->isVisible())
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
    });
    // The timer has to run before the action starts, because a modal dialog keeps action() from
    // returning until it is closed. The ticks arrive through the dialog's own event loop.
    poll.start(10);
    action();
    // A failed check in a helper or lambda returns from that function only. The test is marked as
    // failed, but the calling slot carries on with its next line.
    QVERIFY2(handled, "no dialog was shown");
}

// Finds an edit by the control id stored as a property, or returns null. An edit without the
// property reads as id 0, so 0 is no use as a search id.
QLineEdit* EditWithId(QWidget* dialog, int id) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (edit->property(platform::kControlIdProperty).toInt() == id) {
            return edit;
        }
    }
    return nullptr;
}

// Looks the edit up by object name, for the entry dialog, whose edits are reached by name instead
// of by control id. Returns null when there is none.
QLineEdit* EditNamed(QWidget* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

// Key presses that carry their text, so letters beyond ASCII are typed too.
void Type(QWidget* edit, const QString& text) {
    for (const QChar ch : text) {
        // One event goes out per QChar, so each letter is accepted or refused on its own. A
        // character outside the basic plane would arrive as two separate halves.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
}

void Replace(QLineEdit* edit, const QString& text) {
    QVERIFY(edit != nullptr);
    // The first key typed replaces the selection. With an empty text no key is sent and the old
    // content stays, so this helper cannot clear an edit.
    edit->selectAll();
    Type(edit, text);
}

void Press(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(box != nullptr);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

} // namespace

class EntryCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void credentialsDialogShowsTheSavedLoginData();
    void credentialsOkStoresAndCancelDoesNot_data();
    void credentialsOkStoresAndCancelDoesNot();
    void credentialsEditsRefuseWhatTheFieldCannotHold_data();
    void credentialsEditsRefuseWhatTheFieldCannotHold();
    void createShowsTheNewEntryAndKeepsUnsavedCounts();
    void modifyRenamesInTheServiceOnly();
    void deleteRemovesTheEntryFromPhonebookAndTree();
    void outsideTools_data();
    void outsideTools();
};

void EntryCommandsTest::credentialsDialogShowsTheSavedLoginData() {
    EntryFixture f({QStringLiteral("Home ISP"), QStringLiteral("Work")});
    // The profile's fields are given as user name, domain and callback number; the password is
    // kept apart from it, in the keyring.
    f.ras.phonebook().setProfile("Work", {"jane", "CORP", "555-0101"});
    f.fixture.platform.keyring().writePassword("Work", "old secret");
    f.Select("Work");

    WithModalDialog(
        [](QWidget* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("dialog203"));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Work"));
            QCOMPARE(EditWithId(dialog, CCredentialsDlg::IDC_USER_NAME)->text(), "jane");
            QLineEdit* password = EditWithId(dialog, CCredentialsDlg::IDC_PASSWORD);
            QCOMPARE(password->text(), "old secret");
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            QCOMPARE(EditWithId(dialog, CCredentialsDlg::IDC_CALLBACK_NUMBER)->text(), "555-0101");
            QCOMPARE(EditWithId(dialog, CCredentialsDlg::IDC_DOMAIN)->text(), "CORP");
            // The focus comes with the dialog's activation, a little after it shows.
            QTRY_COMPARE(QApplication::focusWidget(),
                         EditWithId(dialog, CCredentialsDlg::IDC_USER_NAME));
            Press(dialog, QDialogButtonBox::Cancel);
        },
        [&] { QVERIFY(f.tree->OnCommand(ID_EDIT_CREDENTIALS)); });
}

// The empty password with OK is a case of its own: it has to be stored as an empty password, which
// is not the same as storing none.
void EntryCommandsTest::credentialsOkStoresAndCancelDoesNot_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::newRow("typed, OK") << QStringLiteral("s3cret pass") << true;
    QTest::newRow("empty, OK") << QString() << true;
    QTest::newRow("typed, Cancel") << QStringLiteral("s3cret pass") << false;
}

void EntryCommandsTest::credentialsOkStoresAndCancelDoesNot() {
    QFETCH(QString, password);
    QFETCH(bool, ok);
    EntryFixture f({QStringLiteral("Home ISP")});
    // A child item selects its entry too.
    f.fixture.selectItem(f.tree->Entries().FindByName("Home ISP")->m_itemAttempts);

    WithModalDialog(
        [&](QWidget* dialog) {
            Replace(EditWithId(dialog, CCredentialsDlg::IDC_USER_NAME), "joe");
            // Cleared explicitly, since typing the empty password of the second row sends no keys
            // and would leave any earlier text in place.
            EditWithId(dialog, CCredentialsDlg::IDC_PASSWORD)->clear();
            Type(EditWithId(dialog, CCredentialsDlg::IDC_PASSWORD), password);
            Replace(EditWithId(dialog, CCredentialsDlg::IDC_CALLBACK_NUMBER), "555-0199");
            Replace(EditWithId(dialog, CCredentialsDlg::IDC_DOMAIN), "HOME");
            Press(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        },
        [&] { QVERIFY(f.tree->OnCommand(ID_EDIT_CREDENTIALS)); });

    const auto& saved = f.fixture.platform.keyring().passwords();
    const platform::RasDialProfile profile = f.ras.phonebook().profile("Home ISP");
    if (ok) {
        // The default "none" separates a stored empty password from a missing one: a missing entry
        // would give "none", which differs from the expected empty text.
        QCOMPARE(saved.value("Home ISP", QStringLiteral("none")), password);
        QVERIFY(saved.contains("Home ISP"));
        QCOMPARE(profile.userName, "joe");
        QCOMPARE(profile.callbackNumber, "555-0199");
        QCOMPARE(profile.domain, "HOME");
    } else {
        // The keyring started empty, so after Cancel it must hold no password for any entry, not
        // just for this one.
        QVERIFY(saved.isEmpty());
        QVERIFY(profile.userName.isEmpty());
    }
    // Every string contains the empty string, so this check would fail for the empty row. For the
    // others it shows that the password did not reach the registry in plain text.
    if (!password.isEmpty()) {
        QVERIFY(!f.RegistryText().contains(password));
    }
    QVERIFY(f.fixture.frame.m_trace.isEmpty());
}

// The limits count UTF-8 bytes, not letters. In the 15-byte domain field seven two-byte letters
// take 14 bytes and an eighth would need 16, so only seven of the nine typed are kept.
void EntryCommandsTest::credentialsEditsRefuseWhatTheFieldCannotHold_data() {
    QTest::addColumn<int>("controlId");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    const QString e = QStringLiteral("\u00e9"); // two bytes
    QTest::newRow("domain, 15 bytes")
        << int(CCredentialsDlg::IDC_DOMAIN) << QString(20, u'd') << QString(15, u'd');
    QTest::newRow("domain, two-byte letters")
        << int(CCredentialsDlg::IDC_DOMAIN) << e.repeated(9) << e.repeated(7);
    QTest::newRow("callback, 128 bytes")
        << int(CCredentialsDlg::IDC_CALLBACK_NUMBER) << QString(130, u'5') << QString(128, u'5');
    QTest::newRow("user name, 256 bytes")
        << int(CCredentialsDlg::IDC_USER_NAME) << QString(300, u'u') << QString(256, u'u');
    QTest::newRow("password, 256 bytes")
        << int(CCredentialsDlg::IDC_PASSWORD) << QString(257, u'p') << QString(256, u'p');
}

// Tries the limit three ways on a dialog that is never shown: letter by letter, where the surplus
// keys are dropped; as one insert that is too long, where nothing is kept; and as one insert that
// just fits.
void EntryCommandsTest::credentialsEditsRefuseWhatTheFieldCannotHold() {
    QFETCH(int, controlId);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    TestPlatform platform;
    RASDIALPARAMSA params{};
    // RAS structures carry their own size, which the caller fills in before handing them over.
    params.dwSize = sizeof params;
    CCredentialsDlg dialog(params);
    QLineEdit* edit = EditWithId(&dialog, controlId);
    QVERIFY(edit != nullptr);
    Type(edit, typed);
    QCOMPARE(edit->text(), kept);
    // A paste that would not fit is refused whole.
    edit->clear();
    edit->insert(typed);
    QVERIFY(edit->text().isEmpty());
    edit->insert(kept);
    // Accepting the dialog writes the edits back into params, the structure it was built with, so
    // params must outlive the dialog.
    dialog.accept();
    const char* fields[] = {params.szUserName, params.szPassword, params.szCallbackNumber,
                            params.szDomain};
    // Runs parallel to the fields array above: the same index must mean the same field in both, or
    // the loop compares the wrong buffer.
    const int ids[] = {CCredentialsDlg::IDC_USER_NAME, CCredentialsDlg::IDC_PASSWORD,
                       CCredentialsDlg::IDC_CALLBACK_NUMBER, CCredentialsDlg::IDC_DOMAIN};
    for (int i = 0; i < 4; ++i) {
        if (ids[i] == controlId) {
            QCOMPARE(QString::fromUtf8(fields[i]), kept);
        }
    }
}

// Creating an entry reloads the tree, while the counts of existing entries may be newer than the
// registry. The test makes the two differ by one of each and checks that the newer ones survive.
void EntryCommandsTest::createShowsTheNewEntryAndKeepsUnsavedCounts() {
    EntryFixture f({QStringLiteral("Zeta")});
    // The pointer is used again after the reload, so the test also relies on the data object of an
    // existing entry staying alive through it.
    CDataObj* zeta = f.tree->Entries().FindByName("Zeta");
    // The registry holds the counts of the last save; the reload must not bring them back.
    QVERIFY(f.tree->SaveStatistics());
    // BumpAttempts() and BumpConnects() take no name and count on the entry set here, whereas the
    // drop and the cost are addressed by name.
    f.tree->m_dialEntry = zeta;
    f.tree->BumpAttempts();
    f.tree->BumpConnects();
    f.tree->BumpDrops("Zeta");
    f.tree->SetLastCallCost("Zeta", 1.5f);
    f.tree->m_dialEntry = nullptr;

    WithModalDialog(
        [](QWidget* dialog) {
            Replace(EditNamed(dialog, "EntryName"), "Alpha");
            Replace(EditNamed(dialog, "Phone"), "555-0100");
            Press(dialog, QDialogButtonBox::Ok);
        },
        [&] { f.tree->EntryCommands().CreateEntry(); });

    QCOMPARE(f.tree->Tree()->topLevelItemCount(), 2);
    // The new entry comes before the older "Zeta", so the position follows the name and not the
    // order of creation.
    QCOMPARE(f.tree->Tree()->topLevelItem(0)->text(0), "Alpha");
    QCOMPARE(f.ras.phonebook().entry("Alpha")->value("Phone"), "555-0100");
    // What was counted before the reload is still there, and in the registry.
    QCOMPARE(zeta->m_attempts, 1);
    QCOMPARE(zeta->m_connects, 1);
    QCOMPARE(zeta->m_drops, 1);
    QCOMPARE(zeta->m_lastCost, 1.5f);
    // The save before the bumps came too early to hold this 1, so creating the entry must have
    // written the counts out again.
    const auto attempts = f.fixture.platform.registry().readValue(kStatsKey + "\\Zeta", "Attempts");
    QVERIFY(attempts.has_value());
    QCOMPARE(attempts->toDword(), std::optional<uint32_t>(1));
}

// The rename reaches the phonebook at once, but the tree keeps showing "Old name" until
// ID_REFRESH_ENTRIES reads the phonebook again. Code that matches tree names with service names
// has to allow for that gap.
void EntryCommandsTest::modifyRenamesInTheServiceOnly() {
    EntryFixture f({QStringLiteral("Old name")});
    f.Select("Old name");
    WithModalDialog(
        [](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Old name"));
            Replace(EditNamed(dialog, "EntryName"), "New name");
            Press(dialog, QDialogButtonBox::Ok);
        },
        [&] { QVERIFY(f.tree->OnCommand(ID_MODIFY_ENTRY)); });
    QCOMPARE(f.ras.phonebook().entryNames(), QStringList{"New name"});
    QCOMPARE(f.tree->Tree()->topLevelItem(0)->text(0), "Old name");
    QVERIFY(f.tree->OnCommand(ID_REFRESH_ENTRIES));
    QCOMPARE(f.tree->Tree()->topLevelItemCount(), 1);
    QCOMPARE(f.tree->Tree()->topLevelItem(0)->text(0), "New name");
}

// Deleting takes effect without a refresh and without a message box. The entry's registry value,
// its phonebook record, its tree item and its data object are all gone when the command returns.
void EntryCommandsTest::deleteRemovesTheEntryFromPhonebookAndTree() {
    EntryFixture f({QStringLiteral("Keep"), QStringLiteral("Gone")});
    f.Select("Gone");
    QVERIFY(f.tree->OnCommand(ID_DELETE_ENTRY));
    QVERIFY(!f.fixture.platform.registry()
                 .readValue(LoadStr(IDS_RAS_ADDRESSES_KEY), "Gone")
                 .has_value());
    QCOMPARE(f.ras.phonebook().entryNames(), QStringList{"Keep"});
    QCOMPARE(f.tree->Tree()->topLevelItemCount(), 1);
    QVERIFY(f.tree->Entries().FindByName("Gone") == nullptr);
    QVERIFY(f.fixture.platform.dialogs().messages().isEmpty());
}

void EntryCommandsTest::outsideTools_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("message");
    const QString folder = LoadStr(IDS_DUN_FOLDER_PARAMETERS);
    const QString tool = QStringLiteral("/opt/tools/scripter");
    QTest::newRow("folder opens") << int(ID_DUN_FOLDER) << platform::kShellSuccess << "EXPLORER.EXE"
                                  << folder << QString();
    QTest::newRow("folder fails") << int(ID_DUN_FOLDER) << int(platform::SE_ERR_NOASSOC)
                                  << "EXPLORER.EXE" << folder << "Problem loading DUN folder?";
    QTest::newRow("tool starts") << int(ID_RUN_SCRIPTER) << platform::kShellSuccess << tool
                                 << QString() << QString();
    // The message for a missing tool ends with the configured path, while the one for the folder
    // is a fixed text.
    QTest::newRow("tool missing")
        << int(ID_RUN_SCRIPTER) << int(platform::SE_ERR_FNF) << tool << QString()
        << "Can't locate dial up scripting utility!  Goto menu options.. properties.. general "
           "and modify location!\n" +
               tool;
}

void EntryCommandsTest::outsideTools() {
    QFETCH(int, command);
    QFETCH(int, result);
    QFETCH(QString, file);
    QFETCH(QString, parameters);
    QFETCH(QString, message);
    // The phonebook is empty, so both commands must work with no entry to select.
    EntryFixture f({});
    QVERIFY(WriteSettingString(IDS_SECTION_GENERAL, IDS_SCRIPT_TOOL, "/opt/tools/scripter"));
    // The fake shell returns this result for the launch, so a failure row needs no program to be
    // really missing.
    f.fixture.platform.shell().setResult(result);
    // The command counts as handled even when the launch fails; the failure shows only in the
    // message box.
    QVERIFY(f.tree->OnCommand(command));
    const QList<ShellCall>& calls = f.fixture.platform.shell().calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].file, file);
    QCOMPARE(calls[0].parameters, parameters);
    QVERIFY(calls[0].verb.isEmpty());
    QCOMPARE(calls[0].showMode, int(platform::SW_SHOWDEFAULT));
    const QStringList shown = f.fixture.platform.dialogs().texts();
    QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
}

// The test class is declared in a source file, so the moc output has to be included at the end of
// that same file.
QTEST_MAIN(EntryCommandsTest)
#include "tst_entrycommands.moc"
