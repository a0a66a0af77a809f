// The Launch page against provider records of its own, through the dialog, sound and
// shell fakes.
#include "billing/ProviderStore.h"
#include "launch/CLaunchEngine.h"
#include "launch/CP_Launch.h"
#include "launch/LaunchFixture.h"
#include "platform/shell/IShell.h"
#include "support/Controls.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

namespace {

using enum CP_Launch::ControlId;

// A provider selector holding "Alpha" (no items), "Beta" (two items) and "Gamma" (one),
// with "Beta" active, and the page on top of it, shown.
struct Fixture {
    // ItemFields takes its flags and numbers by position. Checked against what the tests expect,
    // they run application, title, close-on-end, multiple, delay, show mode, parameters,
    // directory.
    Fixture() {
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            AddProvider(&m_selector, QString::fromLatin1(name), std::make_unique<CProviderObj>());
        // Beta's first item differs from the defaults in nearly every field: delay 5, show mode 3,
        // a title, parameters and a directory. A field that the page fails to load therefore shows
        // up as a mismatch.
        AddLaunchItem(*Provider(1),
                      ItemFields(QStringLiteral("mail.exe"), QStringLiteral("Mail"), true, false, 5,
                                 3, QStringLiteral("-inbox"), QStringLiteral("c:\\mail")));
        // This item has the opposite flags of the first one, so moving between the two rows must
        // flip both check boxes. Its show mode 7 is outside the named modes on purpose.
        AddLaunchItem(*Provider(1), ItemFields(QStringLiteral("news.exe"), QStringLiteral("News"),
                                               false, true, 0, 7));
        // The other arguments keep their defaults, which gives delay 0 and show mode 0 (Normal).
        // Tests that step through the show-mode list count from that 0.
        AddLaunchItem(*Provider(2), ItemFields(QStringLiteral("ftp.exe"), QString()));
        m_selector.setCurrentIndex(1);
    }
    // The page is built on the selector and hands out provider pointers, so it has to go before
    // the providers are released. Leaving it to member destruction would be too late, because
    // members are destroyed only after this body has run.
    ~Fixture() {
        m_page.reset();
        ReleaseProviders(&m_selector);
    }
    // Must run before any helper that reads the page, since m_page is null until then. The
    // argument is the position of the provider the page should start on.
    void Open(int active) {
        // The selection has to be in place before the page is created, as the page starts on
        // whatever provider the selector has active.
        m_selector.setCurrentIndex(active);
        m_page = std::make_unique<CP_Launch>(&m_selector);
        m_page->Initialize();
        m_page->show();
        // Tests that check the focus widget or walk with Tab depend on an active window. If
        // activation does not come in time the test goes on with a warning, which then explains
        // later focus mismatches.
        m_page->activateWindow();
        if (!QTest::qWaitForWindowActive(m_page.get()))
            qWarning("page not active");
    }
    CProviderObj* Provider(int index) { return ProviderAt(&m_selector, index); }
    // Callers use the result without a check, so the id must belong to a control of type T. The
    // warning names the id when the lookup finds none.
    template <class T> T* Control(int id) const {
        T* control = ControlById<T>(m_page.get(), id);
        if (control == nullptr)
            qWarning("no control %d", id);
        return control;
    }
    QTreeWidget* List() const { return Control<QTreeWidget>(IDC_LAUNCH_LIST); }
    QString Field(int id) const { return Control<QLineEdit>(id)->text(); }
    QString ShowMode() const { return Control<QComboBox>(IDC_SHOW_MODE)->currentText(); }
    bool Checked(int id) const { return Control<QCheckBox>(id)->isChecked(); }
    // Replaces the whole text, because the first key overwrites the selection. Keys arrive one at
    // a time, so the page sees each intermediate value: typing 70 passes through 7 first.
    void Type(int id, const QString& text) const {
        QLineEdit* edit = Control<QLineEdit>(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // The row must exist, since topLevelItem gives null for a position out of range.
    QStringList RowTexts(int row) const {
        QStringList texts;
        for (int column = 0; column < List()->columnCount(); ++column)
            texts << List()->topLevelItem(row)->text(column);
        return texts;
    }
    // The fields show the item's defaults.
    bool ShowsDefaults() const {
        // This holds both for a page with no items and for a freshly added one. Close-on-end is
        // the one flag that is on by default.
        return Field(IDC_APPLICATION).isEmpty() && Field(IDC_PARAMETERS).isEmpty() &&
               Field(IDC_DIRECTORY).isEmpty() && Field(IDC_WINDOW_TITLE).isEmpty() &&
               Field(IDC_DELAY) == "0" && ShowMode() == "Normal" && Checked(IDC_CLOSE_ON_END) &&
               !Checked(IDC_MULTIPLE);
    }

    // Declared first so that the fakes are set up before the selector and the page, and are torn
    // down after them.
    TestPlatform m_platform;
    QComboBox m_selector;
    std::unique_ptr<CP_Launch> m_page;
};

} // namespace

// Qt Test runs each private slot as a test of its own, and each one builds a new Fixture, so edits
// to the providers never carry over from one test to the next.
class TestLaunchPage : public QObject {
    Q_OBJECT

private slots:
    void opensAtTheActiveProvider() {
        Fixture f;
        f.Open(1);
        auto* providers = f.Control<QComboBox>(IDC_PROVIDERS);
        QCOMPARE(providers->count(), 3);
        QCOMPARE(providers->itemText(0), QStringLiteral("Alpha"));
        QCOMPARE(providers->currentText(), QStringLiteral("Beta"));
        // Compares pointers: the page must work on the very provider object held by the selector,
        // not on one that merely has the same name.
        QCOMPARE(f.m_page->CurrentProvider(), f.Provider(1));
        QCOMPARE(f.List()->topLevelItemCount(), 2);
        // The first row is selected without any click, and the field checks below rely on it.
        QVERIFY(f.List()->topLevelItem(0)->isSelected());
        QCOMPARE(f.Field(IDC_APPLICATION), QStringLiteral("mail.exe"));
        QCOMPARE(f.Field(IDC_PARAMETERS), QStringLiteral("-inbox"));
        QCOMPARE(f.Field(IDC_DIRECTORY), QStringLiteral("c:\\mail"));
        QCOMPARE(f.Field(IDC_WINDOW_TITLE), QStringLiteral("Mail"));
        QCOMPARE(f.Field(IDC_DELAY), QStringLiteral("5"));
        // Stored show mode 3 has this long name in the combo box, while the list column uses the
        // shorter "Min., don't activate".
        QCOMPARE(f.ShowMode(), QStringLiteral("Minimized, don't activate"));
        QVERIFY(f.Checked(IDC_CLOSE_ON_END));
        QVERIFY(!f.Checked(IDC_MULTIPLE));
    }

    void listShowsEveryColumn() {
        Fixture f;
        f.Open(1);
        QTreeWidget* list = f.List();
        QStringList headers;
        QList<int> widths;
        for (int column = 0; column < list->columnCount(); ++column) {
            headers << list->headerItem()->text(column);
            widths << list->header()->sectionSize(column);
        }
        // Column positions matter to other tests: 0 is the application and 3 the run window.
        QCOMPARE(headers, (QStringList{"Application", "Parameters", "Default path", "Run wnd",
                                       "Close wnd title", "Delay", "Multiple", "Close"}));
        // The given widths, whatever the font: wider ones push "Close" out of sight.
        QCOMPARE(widths, (QList<int>{100, 100, 100, 100, 100, 50, 50, 50}));
        QCOMPARE(f.RowTexts(0), (QStringList{"mail.exe", "-inbox", "c:\\mail",
                                             "Min., don't activate", "Mail", "5", "No", "Yes"}));
        // Show mode 7 has no name.
        QCOMPARE(f.RowTexts(1), (QStringList{"news.exe", "", "", "", "News", "0", "Yes", "No"}));
        // Changing the current row must reload the fields. Mode 7 leaves the combo box text empty
        // instead of keeping the first row's mode.
        list->setCurrentItem(list->topLevelItem(1));
        QCOMPARE(f.ShowMode(), QString());
        QVERIFY(f.Checked(IDC_MULTIPLE));
    }

    // Typing into a page without items makes the first item, which keeps what was typed.
    void typingIntoAnEmptyPageMakesTheFirstItem() {
        Fixture f;
        f.Open(0);
        QCOMPARE(f.List()->topLevelItemCount(), 0);
        QVERIFY(f.ShowsDefaults());
        f.Type(IDC_APPLICATION, QStringLiteral("notepad.exe"));
        CProviderObj* alpha = f.Provider(0);
        // The eleven keys of "notepad.exe" make one item, not eleven: the first key creates it and
        // the other ten edit it.
        QCOMPARE(alpha->m_launchItems.size(), std::size_t(1));
        QCOMPARE(alpha->m_launchItems[0]->m_application.Text(), QStringLiteral("notepad.exe"));
        // Creating and selecting the new item in the middle of typing must not reset the field, or
        // the first letter would be lost.
        QCOMPARE(f.Field(IDC_APPLICATION), QStringLiteral("notepad.exe"));
        QCOMPARE(f.List()->topLevelItemCount(), 1);
        QCOMPARE(f.List()->topLevelItem(0)->text(0), QStringLiteral("notepad.exe"));
        QVERIFY(f.List()->topLevelItem(0)->isSelected());
    }

    // Every field goes into the selected item at once, and the row shows it.
    void everyChangeIsWrittenAtOnce() {
        Fixture f;
        f.Open(2);
        f.Type(IDC_DELAY, QStringLiteral("70"));
        f.Type(IDC_PARAMETERS, QStringLiteral("-q"));
        f.Type(IDC_DIRECTORY, QStringLiteral("c:\\ftp"));
        f.Type(IDC_WINDOW_TITLE, QStringLiteral("FTP"));
        auto* mode = f.Control<QComboBox>(IDC_SHOW_MODE);
        mode->setFocus();
        // The item starts at mode 0, so three steps down lead to mode 3.
        for (int step = 0; step < 3; ++step)
            QTest::keyClick(mode, Qt::Key_Down);
        // A click toggles, so from the defaults close-on-end goes from 1 to 0 and multiple from 0
        // to 1.
        f.Control<QCheckBox>(IDC_CLOSE_ON_END)->click();
        f.Control<QCheckBox>(IDC_MULTIPLE)->click();
        const CLaunchObj& item = *f.Provider(2)->m_launchItems[0];
        QCOMPARE(item.m_delay, uint16_t(70));
        QCOMPARE(item.m_showMode, uint16_t(3));
        QCOMPARE(item.m_parameters.Text(), QStringLiteral("-q"));
        QCOMPARE(item.m_directory.Text(), QStringLiteral("c:\\ftp"));
        QCOMPARE(item.m_windowTitle.Text(), QStringLiteral("FTP"));
        QCOMPARE(item.m_closeOnEnd, uint8_t(0));
        QCOMPARE(item.m_multiple, uint8_t(1));
        QCOMPARE(f.RowTexts(0), (QStringList{"ftp.exe", "-q", "c:\\ftp", "Min., don't activate",
                                             "FTP", "70", "Yes", "No"}));
    }

    void unreadableFields_data() {
        // Each row gives the control to type into and the text, then the expected stored delay,
        // stored show mode and run window column. The control that is not typed into must keep its
        // 0.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("showMode");
        QTest::addColumn<QString>("runColumn");
        QTest::newRow("delay not a number") << int(IDC_DELAY) << "soon" << 0 << 0 << "Normal";
        QTest::newRow("delay negative") << int(IDC_DELAY) << "-5" << 0 << 0 << "Normal";
        // The delay is held at the 16-bit maximum. Plain truncation would give 70000 - 65536 =
        // 4464 instead.
        QTest::newRow("delay beyond 16 bits")
            << int(IDC_DELAY) << "70000" << 65535 << 0 << "Normal";
        // An unknown name is stored as 65535, which leaves the run window column empty.
        QTest::newRow("show mode unknown")
            << int(IDC_SHOW_MODE) << "Fullscreen" << 0 << 65535 << "";
        // Lower-case input still finds the mode "Hidden", number 5, and the list shows the name in
        // its usual spelling.
        QTest::newRow("show mode typed") << int(IDC_SHOW_MODE) << "hidden" << 0 << 5 << "Hidden";
    }
    // A delay that is no number is 0; a show-mode text that names none selects none.
    void unreadableFields() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(int, delay);
        QFETCH(int, showMode);
        QFETCH(QString, runColumn);
        Fixture f;
        f.Open(2);
        // Type looks for a QLineEdit under the id, but this id belongs to a combo box. The same
        // focus, select and type steps are therefore done on the combo box's inner edit field.
        if (field == IDC_SHOW_MODE) {
            QLineEdit* edit = f.Control<QComboBox>(IDC_SHOW_MODE)->lineEdit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
        } else {
            f.Type(field, text);
        }
        const CLaunchObj& item = *f.Provider(2)->m_launchItems[0];
        QCOMPARE(int(item.m_delay), delay);
        QCOMPARE(int(item.m_showMode), showMode);
        QCOMPARE(f.List()->topLevelItem(0)->text(3), runColumn);
    }

    void aFieldEditedWithoutASelectedRowGoesNowhere() {
        Fixture f;
        f.Open(1);
        // In Qt, clearing the selection leaves the current item as it was, so this checks that
        // edits follow the selected row and not the current one.
        f.List()->clearSelection();
        f.Type(IDC_APPLICATION, QStringLiteral("other.exe"));
        // Unlike on an empty page, typing here makes no new item: the provider already has two,
        // and the count stays at 2.
        QCOMPARE(f.Provider(1)->m_launchItems.size(), std::size_t(2));
        QCOMPARE(f.Provider(1)->m_launchItems[0]->m_application.Text(), QStringLiteral("mail.exe"));
        QCOMPARE(f.Provider(1)->m_launchItems[1]->m_application.Text(), QStringLiteral("news.exe"));
    }

    void addAppendsASelectedDefaultItem() {
        Fixture f;
        f.Open(1);
        f.Control<QPushButton>(IDC_ADD)->click();
        auto& items = f.Provider(1)->m_launchItems;
        QCOMPARE(items.size(), std::size_t(3));
        QCOMPARE(f.List()->topLevelItemCount(), 3);
        // Comparing the whole selection also proves that the row selected before, the first one,
        // has been let go.
        QCOMPARE(f.List()->selectedItems(), QList<QTreeWidgetItem*>{f.List()->topLevelItem(2)});
        QVERIFY(f.ShowsDefaults());
        QCOMPARE(f.RowTexts(2), (QStringList{"", "", "", "Normal", "", "0", "No", "Yes"}));
        // Checked before Type, which sets the focus itself and would hide a missing focus change.
        QCOMPARE(QApplication::focusWidget(), f.Control<QLineEdit>(IDC_APPLICATION));
        f.Type(IDC_APPLICATION, QStringLiteral("irc.exe"));
        QCOMPARE(items[2]->m_application.Text(), QStringLiteral("irc.exe"));
        QCOMPARE(items[0]->m_application.Text(), QStringLiteral("mail.exe"));
    }

    void deleteRemovesTheSelectedItem() {
        Fixture f;
        f.Open(1);
        f.List()->setCurrentItem(f.List()->topLevelItem(1));
        f.Control<QPushButton>(IDC_DELETE)->click();
        // A reference to the provider's own container, so the checks after the second delete see
        // the new state.
        auto& items = f.Provider(1)->m_launchItems;
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(items[0]->m_application.Text(), QStringLiteral("mail.exe"));
        QCOMPARE(f.List()->topLevelItemCount(), 1);
        // With the last row gone, the selection moves to the remaining one, which is what lets the
        // next click delete it without selecting anything.
        QVERIFY(f.List()->topLevelItem(0)->isSelected());
        QCOMPARE(f.Field(IDC_APPLICATION), QStringLiteral("mail.exe"));

        f.Control<QPushButton>(IDC_DELETE)->click();
        QVERIFY(items.empty());
        QCOMPARE(f.List()->topLevelItemCount(), 0);
        QVERIFY(f.ShowsDefaults());
        // Both successful deletes were silent, so the single beep counted below can only come from
        // pressing Delete on the empty list.
        QCOMPARE(f.m_platform.sound().beeps(), 0);
        f.Control<QPushButton>(IDC_DELETE)->click();
        QCOMPARE(f.m_platform.sound().beeps(), 1);
    }

    void deleteWithoutASelectedRowBeeps() {
        Fixture f;
        f.Open(1);
        // Rows exist here but none is selected. Delete must then beep and remove nothing, rather
        // than fall back on the current row.
        f.List()->clearSelection();
        f.Control<QPushButton>(IDC_DELETE)->click();
        QCOMPARE(f.m_platform.sound().beeps(), 1);
        QCOMPARE(f.Provider(1)->m_launchItems.size(), std::size_t(2));
    }

    // Another provider shows its own items; what was written to the first one stays.
    void choosingAnotherProvider() {
        Fixture f;
        f.Open(1);
        // Replaces the 5 in Beta's first item. No save step follows, so the 9 must already be in
        // the item when the provider changes.
        f.Type(IDC_DELAY, QStringLiteral("9"));
        f.Control<QComboBox>(IDC_PROVIDERS)->setCurrentIndex(2);
        QCOMPARE(f.m_page->CurrentProvider(), f.Provider(2));
        QCOMPARE(f.List()->topLevelItemCount(), 1);
        QCOMPARE(f.Field(IDC_APPLICATION), QStringLiteral("ftp.exe"));
        QCOMPARE(f.Provider(1)->m_launchItems[0]->m_delay, uint16_t(9));
        // Alpha has no items, so the fields must fall back to the defaults and not keep showing
        // ftp.exe.
        f.Control<QComboBox>(IDC_PROVIDERS)->setCurrentIndex(0);
        QCOMPARE(f.List()->topLevelItemCount(), 0);
        QVERIFY(f.ShowsDefaults());
        // The selector's own choice is not the page's to change.
        QCOMPARE(f.m_selector.currentIndex(), 1);
    }

    void browseAsksForAProgram() {
        Fixture f;
        f.Open(1);
        FakeDialogs& dialogs = f.m_platform.dialogs();
        // The answer is queued before the click, because the page asks for the file while handling
        // it. An empty file name leaves the application unchanged.
        dialogs.queueFile(QString());
        f.Control<QPushButton>(IDC_BROWSE)->click();
        QCOMPARE(dialogs.fileRequests().size(), 1);
        QCOMPARE(dialogs.fileRequests().at(0).initialFile, QStringLiteral("mail.exe"));
        QCOMPARE(dialogs.fileRequests().at(0).defaultExtension, QStringLiteral("exe"));
        QCOMPARE(f.Field(IDC_APPLICATION), QStringLiteral("mail.exe"));

        dialogs.queueFile(QStringLiteral("/usr/bin/mutt"));
        f.Control<QPushButton>(IDC_BROWSE)->click();
        QCOMPARE(f.Field(IDC_APPLICATION), QStringLiteral("/usr/bin/mutt"));
        // A chosen file takes the same way as typed text: it reaches the field, the stored item
        // and the list row.
        QCOMPARE(f.Provider(1)->m_launchItems[0]->m_application.Text(),
                 QStringLiteral("/usr/bin/mutt"));
        QCOMPARE(f.List()->topLevelItem(0)->text(0), QStringLiteral("/usr/bin/mutt"));
    }

    // Tab walks the fields in the order they stand on the page.
    void tabWalksTheFieldsInOrder() {
        Fixture f;
        f.Open(1);
        f.Control<QLineEdit>(IDC_APPLICATION)->setFocus();
        QList<int> order;
        // The focus is noted before Tab is sent, so nine steps record nine controls beginning with
        // the application field. Where the ninth Tab leads is not checked.
        for (int step = 0; step < 9; ++step) {
            QWidget* focus = QApplication::focusWidget();
            // The show-mode list takes the focus in its edit field.
            if (focus->parentWidget() == f.Control<QComboBox>(IDC_SHOW_MODE))
                focus = focus->parentWidget();
            // A focused widget without this property would be recorded as 0 and so show up as a
            // mismatch in the order.
            order << focus->property(platform::kControlIdProperty).toInt();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(order, (QList<int>{IDC_APPLICATION, IDC_BROWSE, IDC_SHOW_MODE, IDC_PARAMETERS,
                                    IDC_DIRECTORY, IDC_DELAY, IDC_CLOSE_ON_END, IDC_MULTIPLE,
                                    IDC_WINDOW_TITLE}));
    }

    void tipShowsTheForcedDisconnectHint() {
        Fixture f;
        f.Open(1);
        f.Control<QPushButton>(IDC_TIP)->click();
        // The text is compared exactly, including the line break and the two spaces before "will".
        QCOMPARE(f.m_platform.dialogs().texts(),
                 QStringList{"** Tip: To force disconnect after launching:\nAdd "
                             "\"/disconnect:minutes\" to your Dialvane 95 program startup "
                             "arguments. For example, \"dialvane /disconnect:15\"  will "
                             "shutdown all launched applications and disconnect in 15 "
                             "minutes."});
        QCOMPARE(f.m_platform.dialogs().messages().at(0).buttons, int(platform::MB_OK));
    }

    // The launch engine reads the items as the page left them, without a restart.
    void theNextLaunchUsesTheEditedItem() {
        Fixture f;
        f.Open(2);
        f.Type(IDC_APPLICATION, QStringLiteral("lftp"));
        f.Type(IDC_PARAMETERS, QStringLiteral("example.org"));
        auto* mode = f.Control<QComboBox>(IDC_SHOW_MODE);
        mode->setFocus();
        // Four steps down from mode 0 select mode 4, which must reach the shell as
        // SW_SHOWMAXIMIZED.
        for (int step = 0; step < 4; ++step)
            QTest::keyClick(mode, Qt::Key_Down);
        LaunchFrame frame;
        // The engine finds its items through the frame, so the provider is set before launching,
        // and the frame is declared first so that it outlives the engine.
        frame.m_provider = f.Provider(2);
        CLaunchEngine engine(&frame);
        engine.LaunchApplications();
        const QList<ShellCall>& calls = f.m_platform.shell().calls();
        // Gamma has a single item, so exactly one shell call is expected, carrying the edited
        // values and not ftp.exe.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].file, QStringLiteral("lftp"));
        QCOMPARE(calls[0].parameters, QStringLiteral("example.org"));
        QCOMPARE(calls[0].showMode, int(platform::SW_SHOWMAXIMIZED));
    }
};

// Supplies main with the QApplication that the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestLaunchPage)
#include "tst_launch_page.moc"
