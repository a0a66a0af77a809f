/*
 * Exercises the window system that works on this process's own Qt widgets: listing, stacking
 * order, titles, controls, commands, and showing, hiding and closing. Each test builds its own
 * InProcessWindowSystem first, then real widgets, turns a widget into an id with idOf, and passes
 * that id to the calls under test. Results are checked on the widgets themselves or through signal
 * spies. Most checks follow the call directly with no event loop run between, so the calls must
 * take effect before they return.
 */
#include "platform/windows/InProcessWindowSystem.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

using platform::InProcessWindowSystem;
using platform::WindowId;

namespace {

// A dialog laid out like the remote access service's status window.
struct StatusDialog {
    // Must stay the first member: the controls below take its address as their parent, and members
    // are initialised in order of declaration. The dialog owns the controls, so the raw pointers
    // need no delete.
    QDialog dialog;
    QLabel* speed = new QLabel(QStringLiteral("Connected at 28800 bps"), &dialog);
    QLineEdit* elapsed = new QLineEdit(QStringLiteral("0:01:05"), &dialog);
    QPlainTextEdit* detail = new QPlainTextEdit(QStringLiteral("PPP: Internet"), &dialog);
    QPushButton* hangUp = new QPushButton(QStringLiteral("&Disconnect"), &dialog);

    explicit StatusDialog(const QString& title) {
        dialog.setWindowTitle(title);
        // The number a control is looked up by is a dynamic property on the widget, so a control
        // without it cannot be found by number.
        speed->setProperty(platform::kControlIdProperty, 1001);
        elapsed->setProperty(platform::kControlIdProperty, 1002);
        detail->setProperty(platform::kControlIdProperty, 1007);
        hangUp->setProperty(platform::kControlIdProperty, 1);
    }
};

// Ignoring the close event makes QWidget::close return false and leaves the window on screen.
class RefusingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Looks for the widget's id among the listed ones, so a test can ask about one window whatever
// else is open.
bool Listed(InProcessWindowSystem& windows, QWidget* widget) {
    const auto ids = windows.topLevelWindows();
    return std::find(ids.begin(), ids.end(), InProcessWindowSystem::idOf(widget)) != ids.end();
}

} // namespace

class TestInProcessWindows : public QObject {
    Q_OBJECT

private slots:
    void listsOnlyTitledVisibleWindows_data();
    void listsOnlyTitledVisibleWindows();
    void stackingOrderFollowsShowAndRaise();
    void idsStayWithTheirWidget();
    void titleIsCutWithoutSplittingCharacters_data();
    void titleIsCutWithoutSplittingCharacters();
    void controlTextsById_data();
    void controlTextsById();
    void controlsOfOwnedDialogsAreTheirs();
    void sendCommandClicksTheButton();
    void cancelReachesDialogWithoutButton();
    void commandWithoutButtonFails();
    void hideMinimiseAndShowAgain();
    void closeRequestClosesOrIsRefused();
    void windowsBelongToThisProcess();
};

void TestInProcessWindows::listsOnlyTitledVisibleWindows_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("listed");
    QTest::newRow("window") << int(Qt::Window) << "Mail - Inbox" << true << true;
    QTest::newRow("dialog") << int(Qt::Dialog) << "Reestablish Connection" << true << true;
    // Visible and of a listed type, so the empty title alone keeps it out.
    QTest::newRow("untitled") << int(Qt::Window) << "" << true << false;
    QTest::newRow("hidden") << int(Qt::Window) << "Mail - Inbox" << false << false;
    // This row and the next two are titled and shown, so only the window type can keep them out.
    QTest::newRow("tooltip") << int(Qt::ToolTip) << "Tip" << true << false;
    QTest::newRow("popup") << int(Qt::Popup) << "Menu" << true << false;
    QTest::newRow("tool") << int(Qt::Tool) << "Palette" << true << false;
}

void TestInProcessWindows::listsOnlyTitledVisibleWindows() {
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(bool, shown);
    QFETCH(bool, listed);
    InProcessWindowSystem windows;
    QWidget widget(nullptr, Qt::WindowType(type));
    widget.setWindowTitle(title);
    widget.setVisible(shown);
    QCOMPARE(Listed(windows, &widget), listed);
}

void TestInProcessWindows::stackingOrderFollowsShowAndRaise() {
    InProcessWindowSystem windows;
    QWidget first, second, third;
    first.setWindowTitle(QStringLiteral("first"));
    second.setWindowTitle(QStringLiteral("second"));
    third.setWindowTitle(QStringLiteral("third"));
    first.show();
    second.show();
    third.show();
    const WindowId a = InProcessWindowSystem::idOf(&first);
    const WindowId b = InProcessWindowSystem::idOf(&second);
    const WindowId c = InProcessWindowSystem::idOf(&third);
    // The list runs from the topmost window down, so the one shown last comes first.
    QCOMPARE(windows.topLevelWindows(), (std::vector<WindowId>{c, b, a}));
    first.raise();
    // Raising moves one window to the front and keeps the order of the rest: c, b, a becomes a, c,
    // b.
    QCOMPARE(windows.topLevelWindows(), (std::vector<WindowId>{a, c, b}));
    // Showing a window again counts as putting it on top, even though it was second to last shown
    // at first: a, c, b becomes b, a, c.
    second.hide();
    second.show();
    QCOMPARE(windows.topLevelWindows(), (std::vector<WindowId>{b, a, c}));
}

void TestInProcessWindows::idsStayWithTheirWidget() {
    InProcessWindowSystem windows;
    auto widget = std::make_unique<QWidget>();
    widget->setWindowTitle(QStringLiteral("Connected to Home"));
    widget->show();
    const WindowId id = InProcessWindowSystem::idOf(widget.get());
    // Zero stands for no window, as the later tests with id 0 rely on.
    QVERIFY(id != 0);
    // The id belongs to the widget and not to its title: after the change the same id must give
    // the new text.
    widget->setWindowTitle(QStringLiteral("Connected to Work"));
    // Compares the whole list, so no other titled window may be open in this process at this
    // point.
    QCOMPARE(windows.topLevelWindows(), std::vector<WindowId>{id});
    QCOMPARE(windows.windowTitle(id), QStringLiteral("Connected to Work"));

    // From here the id is stale. Lookups with it must answer with an empty title and no control,
    // and must not reach the deleted widget.
    widget.reset();
    QCOMPARE(windows.windowTitle(id), QString());
    QVERIFY(!windows.hasControl(id, 1));
    // The new widget has the old one's title and may even be given its address, yet it must get an
    // id of its own, or a caller that kept the old id would act on the wrong window.
    QWidget next;
    next.setWindowTitle(QStringLiteral("Connected to Work"));
    next.show();
    QVERIFY(InProcessWindowSystem::idOf(&next) != id);
}

void TestInProcessWindows::titleIsCutWithoutSplittingCharacters_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << "Mail" << 256 << "Mail";
    QTest::newRow("cut") << "Connected to Home" << 9 << "Connected";
    QTest::newRow("exact") << "Mail" << 4 << "Mail";
    // Lies outside the 16-bit range, so QString stores it as a surrogate pair and its size counts
    // it as 2.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // one character, two units
    // The title is 4 units long. A plain cut at 3 would leave half of the pair, so the result
    // drops back to the 2 units of "ab".
    QTest::newRow("pair kept out") << ("ab" + clef) << 3 << "ab";
    QTest::newRow("pair kept whole") << ("ab" + clef) << 4 << ("ab" + clef);
    // A limit of 0 gives an empty text and does not mean unlimited.
    QTest::newRow("nothing") << "Mail" << 0 << "";
}

void TestInProcessWindows::titleIsCutWithoutSplittingCharacters() {
    QFETCH(QString, title);
    QFETCH(int, maxChars);
    QFETCH(QString, expected);
    InProcessWindowSystem windows;
    QWidget widget;
    widget.setWindowTitle(title);
    widget.show();
    QCOMPARE(windows.windowTitle(InProcessWindowSystem::idOf(&widget), maxChars), expected);
}

void TestInProcessWindows::controlTextsById_data() {
    QTest::addColumn<int>("controlId");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("expected");
    QTest::newRow("label") << 1001 << 40 << true << "Connected at 28800 bps";
    QTest::newRow("line edit") << 1002 << 20 << true << "0:01:05";
    QTest::newRow("plain text") << 1007 << 100 << true << "PPP: Internet";
    // The ampersand that marks the shortcut key is part of the text and is handed back as it
    // stands.
    QTest::newRow("button") << 1 << 40 << true << "&Disconnect";
    // The limit works as for titles: the first 12 characters of "Connected at 28800 bps" are
    // "Connected at".
    QTest::newRow("cut") << 1001 << 12 << true << "Connected at";
    // A missing control gives an empty text, which an empty control could give too; hasControl
    // tells the two apart.
    QTest::newRow("no such control") << 1003 << 40 << false << "";
}

void TestInProcessWindows::controlTextsById() {
    QFETCH(int, controlId);
    QFETCH(int, maxChars);
    QFETCH(bool, exists);
    QFETCH(QString, expected);
    InProcessWindowSystem windows;
    StatusDialog status(QStringLiteral("Connected to Home"));
    status.dialog.show();
    const WindowId id = InProcessWindowSystem::idOf(&status.dialog);
    QCOMPARE(windows.hasControl(id, controlId), exists);
    QCOMPARE(windows.controlText(id, controlId, maxChars), expected);
}

void TestInProcessWindows::controlsOfOwnedDialogsAreTheirs() {
    InProcessWindowSystem windows;
    QWidget main;
    main.setWindowTitle(QStringLiteral("Dialvane 95"));
    // A child of the main window as an object, but a window of its own on screen. The parent
    // deletes it.
    auto* owned = new QDialog(&main);
    owned->setWindowTitle(QStringLiteral("Reestablish Connection"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), owned);
    cancel->setProperty(platform::kControlIdProperty, platform::kCancelControlId);
    QSignalSpy clicks(cancel, &QPushButton::clicked);
    main.show();
    owned->show();
    QVERIFY(Listed(windows, owned));
    // The button is a descendant of the main window by way of the dialog, so a search through all
    // children would find it; the search has to stop at windows.
    QVERIFY(!windows.hasControl(InProcessWindowSystem::idOf(&main), platform::kCancelControlId));
    // The command must neither succeed nor click the button in the owned dialog, which the count
    // below confirms.
    QVERIFY(!windows.sendCommand(InProcessWindowSystem::idOf(&main), platform::kCancelControlId));
    QCOMPARE(clicks.count(), 0);
    QVERIFY(windows.sendCommand(InProcessWindowSystem::idOf(owned), platform::kCancelControlId));
    QCOMPARE(clicks.count(), 1);
}

void TestInProcessWindows::sendCommandClicksTheButton() {
    InProcessWindowSystem windows;
    StatusDialog status(QStringLiteral("Connected to Home"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &status.dialog);
    cancel->setProperty(platform::kControlIdProperty, platform::kCancelControlId);
    QSignalSpy hangUps(status.hangUp, &QPushButton::clicked);
    QSignalSpy cancels(cancel, &QPushButton::clicked);
    status.dialog.show();
    const WindowId id = InProcessWindowSystem::idOf(&status.dialog);

    // Both buttons sit in the same dialog, so the two counts show that the id picks the button and
    // that one command makes one click.
    QVERIFY(windows.sendCommand(id, 1));
    QCOMPARE(hangUps.count(), 1);
    QCOMPARE(cancels.count(), 0);
    QVERIFY(windows.sendCommand(id, platform::kCancelControlId));
    QCOMPARE(cancels.count(), 1);
    QCOMPARE(hangUps.count(), 1);
}

void TestInProcessWindows::cancelReachesDialogWithoutButton() {
    InProcessWindowSystem windows;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Reestablish Connection"));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    const WindowId id = InProcessWindowSystem::idOf(&dialog);
    // Makes sure there is no Cancel button, so that the command below can only succeed by way of
    // the dialog itself.
    QVERIFY(!windows.hasControl(id, platform::kCancelControlId));
    // With no button to click, Cancel rejects the dialog, which emits rejected once and hides it.
    QVERIFY(windows.sendCommand(id, platform::kCancelControlId));
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestInProcessWindows::commandWithoutButtonFails() {
    InProcessWindowSystem windows;
    StatusDialog status(QStringLiteral("Connected to Home"));
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Mail"));
    status.dialog.show();
    plain.show();
    // A label is no button, and only a dialog takes Cancel without one.
    QVERIFY(!windows.sendCommand(InProcessWindowSystem::idOf(&status.dialog), 1001));
    // A plain widget has nothing to reject, so the command fails and the window stays open.
    QVERIFY(!windows.sendCommand(InProcessWindowSystem::idOf(&plain), platform::kCancelControlId));
    QVERIFY(plain.isVisible());
    QVERIFY(!windows.sendCommand(0, 1));
}

void TestInProcessWindows::hideMinimiseAndShowAgain() {
    InProcessWindowSystem windows;
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Connected to Home"));
    widget.show();
    const WindowId id = InProcessWindowSystem::idOf(&widget);

    windows.hideWindow(id);
    QVERIFY(!widget.isVisible());
    // A hidden window leaves the list but keeps its id, which is how it can be shown again below.
    QVERIFY(!Listed(windows, &widget));
    windows.showWithoutActivation(id);
    QVERIFY(widget.isVisible());
    QVERIFY(Listed(windows, &widget));

    // Qt still counts a minimised window as visible, so isMinimized is what tells the states
    // apart. Showing it again has to clear the minimised state, as making it visible would change
    // nothing.
    windows.minimizeWindow(id);
    QVERIFY(widget.isMinimized());
    windows.showWithoutActivation(id);
    QVERIFY(!widget.isMinimized());
    QVERIFY(widget.isVisible());

    windows.maximizeWindow(id);
    QVERIFY(widget.isMaximized());
}

void TestInProcessWindows::closeRequestClosesOrIsRefused() {
    InProcessWindowSystem windows;
    QWidget willing;
    willing.setWindowTitle(QStringLiteral("Mail - Inbox"));
    RefusingWindow refusing;
    refusing.setWindowTitle(QStringLiteral("News"));
    willing.show();
    refusing.show();

    // The answer tells whether the window really closed, not just that it was asked: true for the
    // willing one, false for the one that ignores the event.
    QVERIFY(windows.closeRequest(InProcessWindowSystem::idOf(&willing)));
    QVERIFY(!willing.isVisible());
    QVERIFY(!windows.closeRequest(InProcessWindowSystem::idOf(&refusing)));
    QVERIFY(refusing.isVisible());
    QVERIFY(!windows.closeRequest(0));
}

void TestInProcessWindows::windowsBelongToThisProcess() {
    InProcessWindowSystem windows;
    QWidget widget;
    widget.setWindowTitle(QStringLiteral("Mail"));
    widget.show();
    QCOMPARE(windows.windowProcessId(InProcessWindowSystem::idOf(&widget)),
             QCoreApplication::applicationPid());
    // An id that names no window gives process 0, not this process's own id.
    QCOMPARE(windows.windowProcessId(0), 0);
    // The cast gives null for any other kind of window system. The temporary that owns the object
    // lives until the whole expression ends, so the pointer is still valid when tested.
    QVERIFY(dynamic_cast<InProcessWindowSystem*>(platform::CreateWindowSystem().get()));
}

QTEST_MAIN(TestInProcessWindows)
#include "tst_inprocesswindows.moc"
