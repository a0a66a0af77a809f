/*
 * Drives the simulated dial-up service through its RAS calls and checks that the windows it shows
 * keep step with its connections and phonebook. Most tests build a Service, add entries, dial,
 * wait for the dial to end and then look for windows by title, through the window system or the Qt
 * widget tree. The dialog tests queue their work with OnNextDialog before the service call,
 * because that call returns only once the dialog closes. Tests count on a phonebook that holds
 * just the entries they added.
 */
#include "RasFixture.h"
#include "tst_ras.h"

#include "platform/keyring/MemoryKeyring.h"
#include "platform/ras/RasStore.h"
#include "platform/raswindows/RasWindows.h"
#include "platform/services/PlatformServices.h"
#include "support/TestPlatform.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <functional>

using namespace platform;

namespace {

// Members are built in this order and destroyed in reverse. The service is given the registry and
// the keyring, so it must stay last to be gone before them.
struct Service {
    TestPlatform platform;
    MemoryKeyring keyring;
    SimulatedRas ras{platform.registry(), keyring};
    Service() { ras.ShowWindows(std::make_unique<RasServiceWindows>(ras)); }
};

// This process's window with the title, as the program would find it.
WindowId FindWindow(const QString& title) {
    IWindowSystem& windows = *services().windows;
    for (WindowId window : windows.topLevelWindows()) {
        if (windows.windowTitle(window) == title)
            return window;
    }
    // Tests compare with 0 to prove that a window has closed or never came. If several windows
    // share a title, the first one listed wins.
    return 0;
}

// Reads by control id through the window system, so the tests see the text another program would
// read from the dialog.
QString Control(WindowId window, int id) {
    return services().windows->controlText(window, id, 100);
}

// Runs work on the modal dialog the next call opens, then lets that call go on.
void OnNextDialog(std::function<void(RasEntryDialog&)> work) {
    // A zero timer fires once an event loop runs, here the one the modal dialog starts, so the
    // dialog is already the active modal widget. The work must end by closing the dialog, or the
    // service call never returns.
    QTimer::singleShot(0, [work] {
        auto* dialog = qobject_cast<RasEntryDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            qFatal("no entry dialog opened");
        work(*dialog);
    });
}

// Finds the edit by its object name. A name that does not exist aborts the run, so a renamed field
// cannot turn a test into one that checks nothing.
void Fill(RasEntryDialog& dialog, const QString& field, const QString& text) {
    auto* edit = dialog.findChild<QLineEdit*>(field);
    if (!edit)
        qFatal("no field %s", qPrintable(field));
    edit->setText(text);
}

} // namespace

// Qt Test calls this before each test function and each data row. The notifier log is static and
// would otherwise carry entries over from the test before.
void WindowsTest::init() {
    NotifierLog::clear();
}

void WindowsTest::statusWindowShowsConnection() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Work"),
             {QStringLiteral("StepMs=0"), QStringLiteral("Speed=33600"),
              QStringLiteral("Framing=PPP: Windows 95")});
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Work"));
    QVERIFY(WaitForDialEnd(s.ras, conn));

    // Up as soon as the connection is.
    const WindowId window = FindWindow(QStringLiteral("Connected to Work"));
    QVERIFY(window != 0);
    QCOMPARE(Control(window, 1001), QStringLiteral("Connected at 33600 bps"));
    QCOMPARE(Control(window, 1007), QStringLiteral("PPP: Windows 95"));
    // The pattern accepts 0:00:00 to 0:00:09, which leaves a slow machine almost ten seconds
    // between connecting and this check.
    QVERIFY(
        QRegularExpression(QStringLiteral("^0:00:0\\d$")).match(Control(window, 1002)).hasMatch());

    // No event loop runs between the hang-up and the search, so the window has to go within the
    // call itself.
    s.ras.RasHangUpA(conn);
    QCOMPARE(FindWindow(QStringLiteral("Connected to Work")), WindowId(0));
}

void WindowsTest::statusWindowGoesWithConnection() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Long call"), {QStringLiteral("StepMs=0")});
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Long call"));
    QVERIFY(WaitForDialEnd(s.ras, conn));
    QVERIFY(FindWindow(QStringLiteral("Connected to Long call")));

    // The elapsed time counts from the connect time every process sees.
    AgeConnection(s.platform.registry(), conn, 3725);
    // Built after the connect time was moved back, from the connection's record, so it starts with
    // the aged time and needs no timer tick.
    RasStatusWindow aged(*s.ras.connections().find(conn));
    aged.show();
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The second text allows for the clock
    // moving on by one before the control is read.
    QVERIFY(QStringList({"1:02:05", "1:02:06"})
                .contains(Control(InProcessWindowSystem::idOf(&aged), 1002)));
    // Hidden so that the test's own window for this connection cannot be the one the last search
    // finds.
    aged.hide();

    // Hung up elsewhere: the windows go at the next check.
    s.platform.registry().deleteKey(kConnectionsKey + u'\\' + QString::number(conn));
    // This call is the check: deleting the key alone does not close the window here, and the
    // returned list is not needed.
    ListConnections(s.ras);
    QCOMPARE(FindWindow(QStringLiteral("Connected to Long call")), WindowId(0));
}

// Entry names and the service's texts are shown as they stand: no markup, no lost "[*]".
void WindowsTest::outsideTextShownPlain() {
    Service s;
    // The name holds both things Qt would alter: tags, which a QLabel renders by default when text
    // looks like rich text, and "[*]", which a widget title treats as the place of the modified
    // mark.
    const QString name = QStringLiteral("<b>Bold</b> [*]");
    AddEntry(s.ras, name, {QStringLiteral("StepMs=0"), QStringLiteral("Framing=<i>PPP</i>")});
    const HRASCONN conn = Dial(s.ras, name);
    QVERIFY(WaitForDialEnd(s.ras, conn));
    ListConnections(s.ras);
    QWidget* status = nullptr;
    // Matches only the start of the title, since windowTitle() returns the text as it was set,
    // with any escaping of "[*]" still in it.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() &&
            widget->windowTitle().startsWith(QStringLiteral("Connected to ")))
            status = widget;
    }
    QVERIFY(status != nullptr);
    // The QWindow holds the title after Qt has dealt with "[*]", which is what the user sees. It
    // exists because the widget is visible.
    QCOMPARE(status->windowHandle()->title(), QStringLiteral("Connected to ") + name);
    const QList<QLabel*> labels = status->findChildren<QLabel*>();
    QVERIFY(!labels.isEmpty());
    // Only labels whose text has a "<" must be plain text; the window's fixed captions may use any
    // format.
    for (const QLabel* label : labels) {
        if (label->text().contains(u'<'))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(s.ras.DropLine(conn), DWORD(RAS_SUCCESS));
    QWidget* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() &&
            widget->windowTitle() == QStringLiteral("Reestablish Connection"))
            dialog = widget;
    }
    QVERIFY(dialog != nullptr);
    const QList<QLabel*> texts = dialog->findChildren<QLabel*>();
    // One label must meet both conditions. The name in one label and the plain format in another
    // would prove nothing.
    QVERIFY(std::any_of(texts.begin(), texts.end(), [&](const QLabel* label) {
        return label->text().contains(name) && label->textFormat() == Qt::PlainText;
    }));
    // The handle outlives the dropped line, so hanging up while the dialog is open still succeeds.
    QCOMPARE(s.ras.RasHangUpA(conn), DWORD(RAS_SUCCESS));
}

void WindowsTest::reestablishDialogCancelReleasesLine() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Flaky"), {QStringLiteral("StepMs=0")});
    const HRASCONN conn = Dial(s.ras, QStringLiteral("Flaky"));
    QVERIFY(WaitForDialEnd(s.ras, conn));
    QCOMPARE(s.ras.DropLine(conn), DWORD(RAS_SUCCESS));

    const WindowId dialog = FindWindow(QStringLiteral("Reestablish Connection"));
    QVERIFY(dialog != 0);
    // The two windows take turns: the status window is already gone when the dialog asks about the
    // lost line.
    QCOMPARE(FindWindow(QStringLiteral("Connected to Flaky")), WindowId(0));
    // Control 2 is the dialog's Cancel button. Its presence is checked first, so that a missing
    // button and a refused command fail on different lines.
    QVERIFY(services().windows->hasControl(dialog, 2));
    QVERIFY(services().windows->sendCommand(dialog, 2));

    // Cancel ends the service's redial: the line is no longer listed, and nothing brings the
    // dialog back.
    QCOMPARE(Status(s.ras, conn).first, DWORD(ERROR_INVALID_HANDLE));
    // Keeps the event loop running until the window is gone, because closing may finish only after
    // the command returns.
    QTRY_COMPARE(FindWindow(QStringLiteral("Reestablish Connection")), WindowId(0));
    // Listing makes the service check its connections again, which is when a redial still under
    // way could bring the dialog back. The next line looks for it once more.
    QCOMPARE(ListConnections(s.ras).size(), size_t(0));
    QCOMPARE(FindWindow(QStringLiteral("Reestablish Connection")), WindowId(0));
    QCOMPARE(s.ras.RasHangUpA(conn), DWORD(ERROR_INVALID_HANDLE));
}

// Each row spoils one field of a dialog that would otherwise be accepted, and names the exact
// message expected.
void WindowsTest::entryDialogRefuses_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    // The name is two blanks, so blanks alone count as empty.
    QTest::newRow("empty name") << "EntryName"
                                << "  "
                                << "The entry name is empty.";
    // The test's phonebook holds "Other". Names clash whatever their case, and the message repeats
    // the name as typed.
    QTest::newRow("taken name") << "EntryName"
                                << "OTHER"
                                << "An entry named \"OTHER\" already exists.";
    QTest::newRow("step") << "StepMs"
                          << "abc"
                          << "bad value for StepMs: abc";
    QTest::newRow("ip") << "Ip"
                        << "10.0.0.256"
                        << "bad value for Ip: 10.0.0.256";
    // "busy" is a valid outcome, so this row shows that one unknown word spoils the whole list.
    QTest::newRow("outcome") << "Outcomes"
                             << "busy maybe"
                             << "bad value for Outcomes: busy maybe";
    QTest::newRow("lana") << "Lana"
                          << "-1"
                          << "bad value for Lana: -1";
}

void WindowsTest::entryDialogRefuses() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    Service s;
    AddEntry(s.ras, QStringLiteral("Other"), {});
    QString shown;
    bool stayedOpen = false;
    OnNextDialog([&](RasEntryDialog& dialog) {
        // A good name goes in first, so that rows for other fields fail for their own field alone.
        // The two name rows overwrite it on the next line.
        Fill(dialog, QStringLiteral("EntryName"), QStringLiteral("New one"));
        Fill(dialog, field, text);
        dialog.accept();
        // The results are only noted here and compared after the call. A failing QCOMPARE returns
        // just from the lambda, which would skip reject() and leave the dialog open.
        shown = dialog.problem();
        stayedOpen = dialog.isVisible();
        dialog.reject();
    });
    // Comes back as cancelled because the refused dialog had to be closed with reject().
    QCOMPARE(s.ras.RasCreatePhonebookEntryA(nullptr), DWORD(ERROR_CANCELLED));
    QCOMPARE(shown, problem);
    QVERIFY(stayedOpen);
    QCOMPARE(s.ras.phonebook().entryNames(), QStringList{QStringLiteral("Other")});
}

void WindowsTest::entryDialogCreatesEntry() {
    Service s;
    OnNextDialog([](RasEntryDialog& dialog) {
        Fill(dialog, QStringLiteral("EntryName"), QStringLiteral("Home ISP"));
        Fill(dialog, QStringLiteral("Phone"), QStringLiteral("555 0123"));
        Fill(dialog, QStringLiteral("Outcomes"), QStringLiteral("busy connect"));
        Fill(dialog, QStringLiteral("Password"), QStringLiteral("letmein"));
        // Keyboard: Enter is OK.
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    QCOMPARE(s.ras.RasCreatePhonebookEntryA(nullptr), DWORD(RAS_SUCCESS));
    const auto entry = s.ras.phonebook().entry(QStringLiteral("Home ISP"));
    QVERIFY(entry);
    QCOMPARE(entry->value(QStringLiteral("Phone")), QStringLiteral("555 0123"));
    QCOMPARE(entry->value(QStringLiteral("Outcomes")), QStringLiteral("busy connect"));
    // The test never fills StepMs, so 150 is the value the dialog itself offers for a new entry.
    QCOMPARE(entry->value(QStringLiteral("StepMs")), QStringLiteral("150"));
    QVERIFY(entry->passwordMatches(QStringLiteral("letmein")));
    // A prefix must not match, so the comparison covers the whole password.
    QVERIFY(!entry->passwordMatches(QStringLiteral("letme")));

    // Escape cancels an edit and changes nothing.
    OnNextDialog([](RasEntryDialog& dialog) {
        Fill(dialog, QStringLiteral("Phone"), QStringLiteral("999"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(s.ras.RasEditPhonebookEntryA(nullptr, "Home ISP"), DWORD(ERROR_CANCELLED));
    QCOMPARE(s.ras.phonebook().entry(QStringLiteral("Home ISP"))->value(QStringLiteral("Phone")),
             QStringLiteral("555 0123"));
    // No dialog work is queued here: an unknown name has to fail before a dialog opens, or the
    // call would wait for ever.
    QCOMPARE(s.ras.RasEditPhonebookEntryA(nullptr, "Nobody"),
             DWORD(ERROR_CANNOT_FIND_PHONEBOOK_ENTRY));
}

// Two passwords are in play: the remote one in the entry, which the simulated far end expects, and
// the saved one, which the user dials with. A rename has to carry both over to the new name.
void WindowsTest::entryDialogRenameMovesCredentials() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Old name"), {QStringLiteral("Password=pw1")});
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    std::strcpy(params.szEntryName, "Old name");
    std::strcpy(params.szUserName, "jdoe");
    std::strcpy(params.szPassword, "pw1");
    // The 0 means that the password is to be saved and not removed.
    s.ras.RasSetEntryDialParamsA(&params, 0);

    OnNextDialog([](RasEntryDialog& dialog) {
        Fill(dialog, QStringLiteral("EntryName"), QStringLiteral("New name"));
        // Takes the delay out of the dial at the end of the test.
        Fill(dialog, QStringLiteral("StepMs"), QStringLiteral("0"));
        dialog.accept();
    });
    QCOMPARE(s.ras.RasEditPhonebookEntryA(nullptr, "Old name"), DWORD(RAS_SUCCESS));
    QCOMPARE(s.ras.phonebook().entryNames(), QStringList{QStringLiteral("New name")});

    // Only the size and the entry name are filled in, so the user name and password compared below
    // must come from the call.
    RASDIALPARAMSA moved{};
    moved.dwSize = sizeof moved;
    std::strcpy(moved.szEntryName, "New name");
    int saved = 0;
    s.ras.RasGetEntryDialParamsA(&moved, &saved);
    QCOMPARE(QByteArray(moved.szUserName), QByteArray("jdoe"));
    QCOMPARE(saved, 1);
    QCOMPARE(QByteArray(moved.szPassword), QByteArray("pw1"));
    // Saved passwords are kept in the keyring under the entry name, so the old item must not stay
    // behind.
    QCOMPARE(s.keyring.readPassword(QStringLiteral("Old name")), std::nullopt);
    // The remote password, left blank in the dialog, still holds.
    const HRASCONN conn = Dial(s.ras, QStringLiteral("New name"));
    QCOMPARE(WaitForDialEnd(s.ras, conn), std::make_pair(RASCS_Connected, DWORD(0)));
}

void WindowsTest::phonebookWindowDialsAndHangsUp() {
    Service s;
    AddEntry(s.ras, QStringLiteral("Alpha"), {QStringLiteral("StepMs=0")});
    AddEntry(s.ras, QStringLiteral("Beta"), {QStringLiteral("StepMs=0")});
    QVERIFY(s.ras.ShowPhonebookWindow());
    const WindowId window = FindWindow(QStringLiteral("Dial-Up Networking"));
    QVERIFY(window != 0);
    QWidget* widget = InProcessWindowSystem::widgetOf(window);
    auto* list = widget->findChild<QTreeWidget*>();
    QCOMPARE(list->topLevelItemCount(), 2);
    // Beta is the second row. Selecting it shows that the buttons act on the selection and not on
    // the first entry.
    list->setCurrentItem(list->topLevelItem(1));

    // Compares the whole caption, including the "&" that marks the shortcut letter, so a moved
    // shortcut also has to be changed here.
    const auto button = [&](const QString& text) {
        for (QPushButton* candidate : widget->findChildren<QPushButton*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        qFatal("no button %s", qPrintable(text));
    };
    button(QStringLiteral("&Dial"))->click();
    // Dialling goes on in the event loop after click() returns, hence the waiting check.
    QTRY_VERIFY(FindWindow(QStringLiteral("Connected to Beta")));
    QCOMPARE(ListConnections(s.ras).size(), size_t(1));
    // Column 2 holds the state, which may be refreshed later than the status window opens.
    QTRY_COMPARE(list->topLevelItem(1)->text(2), QStringLiteral("Connected"));

    button(QStringLiteral("&Hang up"))->click();
    QVERIFY(ListConnections(s.ras).empty());
    QCOMPARE(FindWindow(QStringLiteral("Connected to Beta")), WindowId(0));

    // Beta is still selected after the hang-up, so it is the entry that goes. The list has to drop
    // its row before click() returns.
    button(QStringLiteral("De&lete"))->click();
    QCOMPARE(s.ras.phonebook().entryNames(), QStringList{QStringLiteral("Alpha")});
    QCOMPARE(list->topLevelItemCount(), 1);
}
