/*
 * Operates the modal dialogs of QtDialogs from inside and checks what they show and return.
 * messageBox() and openFile() block in an event loop of their own, so each test first queues its
 * action with WhenModal() and then makes the call. The action runs inside that loop, copies what
 * it sees into the test's locals and closes the dialog. The test compares those locals and the
 * returned value once the call is back.
 */
#include "platform/system/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using platform::QtDialogs;

namespace {

// How long a dialog may stay up, in milliseconds, after the action on it was due.
constexpr int kGiveUpMs = 2000;

// Cancels whatever dialogs are still up, the innermost first.
void CancelModals() {
    // Rejecting a dialog ends only its own event loop. The next zero timer then finds the dialog
    // beneath it, and the chain stops when no modal QDialog is left.
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        modal->reject();
        QTimer::singleShot(0, qApp, CancelModals);
    }
}

// Runs once the next modal dialog is up, as a user at the keyboard would. Dialogs that
// refused what was done to them are cancelled, so the test fails instead of hanging.
void WhenModal(std::function<void(QWidget*)> act) {
    // A zero timer fires as soon as events are processed, which is inside the dialog's own loop.
    // Call this directly before the blocking call, with no event processing between them.
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        // Armed before the action, which may itself open another dialog and block. The dialog is
        // the timer's context, so nothing fires if it is destroyed in time.
        QTimer::singleShot(kGiveUpMs, modal, CancelModals);
        act(modal);
    });
}

void Touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBoxAnswersTheKeyboard_data();
    void messageBoxAnswersTheKeyboard();
    void openFileStartsAtTheInitialFile();
    void openFileDefaultExtension_data();
    void openFileDefaultExtension();
    void openFileListsEveryFile();
    void messageBoxFitsItsCaption();
    void cancelledOpenFileGivesNothing();
};

void TestDialogs::initTestCase() {
    // The rows with an empty caption expect this name as the window title.
    QApplication::setApplicationDisplayName("Dialvane 95");
}

void TestDialogs::messageBoxAnswersTheKeyboard_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shownCaption");
    QTest::newRow("ok, enter") << int(platform::MB_OK) << "" << int(Qt::Key_Return)
                               << int(platform::IDOK) << "Dialvane 95";
    // With OK as the only button, Escape has to give the same answer as Enter.
    QTest::newRow("ok, escape") << int(platform::MB_OK) << "Launch" << int(Qt::Key_Escape)
                                << int(platform::IDOK) << "Launch";
    QTest::newRow("yes/no, enter") << int(platform::MB_YESNO) << "" << int(Qt::Key_Return)
                                   << int(platform::IDYES) << "Dialvane 95";
    QTest::newRow("yes/no, escape") << int(platform::MB_YESNO) << "" << int(Qt::Key_Escape)
                                    << int(platform::IDNO) << "Dialvane 95";
    QTest::newRow("yes/no, second default, enter")
        << int(platform::MB_YESNO | platform::MB_DEFBUTTON2) << "" << int(Qt::Key_Return)
        << int(platform::IDNO) << "Dialvane 95";
    // The letter alone picks Yes, without Alt and although No is the default button.
    QTest::newRow("yes/no, second default, y")
        << int(platform::MB_YESNO | platform::MB_DEFBUTTON2) << "" << int(Qt::Key_Y)
        << int(platform::IDYES) << "Dialvane 95";
}

void TestDialogs::messageBoxAnswersTheKeyboard() {
    QFETCH(int, buttons);
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(int, answer);
    QFETCH(QString, shownCaption);
    // The tags and quotes must reach the user as typed, not be read as markup.
    const QString text = QStringLiteral("Error: provider not found \"<b>Home</b>\"");
    QString seenCaption;
    QString seenText;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        seenCaption = box->windowTitle();
        // Left empty unless the box is set to plain text, so any other format fails the comparison
        // below.
        seenText = box->textFormat() == Qt::PlainText ? box->text() : QString();
        QTest::keyClick(box, Qt::Key(key));
    });
    QCOMPARE(QtDialogs().messageBox(nullptr, text, caption, buttons), answer);
    QCOMPARE(seenCaption, shownCaption);
    QCOMPARE(seenText, text);
}

void TestDialogs::openFileStartsAtTheInitialFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CHATLIST.TXT"));
    Touch(path);
    QStringList preselected;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        // Read before accepting, to prove that the dialog itself had selected the initial file.
        preselected = dialog->selectedFiles();
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    });
    QCOMPARE(QtDialogs().openFile(nullptr, {path, QStringLiteral("txt")}), path);
    QCOMPARE(preselected, QStringList{path});
}

void TestDialogs::openFileDefaultExtension_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    // Both files exist, and the name as typed wins over the one with the extension added.
    QTest::newRow("program without extension")
        << "exe" << QStringList{"xmessage", "xmessage.exe"} << "xmessage"
        << "xmessage";
    QTest::newRow("dotted exe") << ".exe" << QStringList{"scripter"} << "scripter"
                                << "scripter";
    // There is no file called ring, so the default extension is added and ring.wav is found.
    QTest::newRow("sound named without its extension") << "wav" << QStringList{"ring.wav"} << "ring"
                                                       << "ring.wav";
    QTest::newRow("existing file without extension")
        << "wav" << QStringList{"ring", "ring.wav"} << "ring"
        << "ring";
    // A name that already has an extension keeps it, even though peers.lst.txt exists as well.
    QTest::newRow("name with an extension")
        << "txt" << QStringList{"peers.lst", "peers.lst.txt"} << "peers.lst"
        << "peers.lst";
}

void TestDialogs::openFileDefaultExtension() {
    QFETCH(QString, extension);
    QFETCH(QStringList, files);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    for (const QString& file : files)
        Touch(dir.filePath(file));
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->selectFile(typed);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own checks still run.
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    });
    // No file called "old" exists; it only makes the dialog start in the test directory.
    QCOMPARE(QtDialogs().openFile(nullptr, {dir.filePath(QStringLiteral("old")), extension}),
             dir.filePath(chosen));
}

void TestDialogs::openFileListsEveryFile() {
    QTemporaryDir dir;
    Touch(dir.filePath(QStringLiteral("xmessage")));
    QStringList filters;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        // Takes both the active filter and the full list, as either could hide files.
        filters << dialog->selectedNameFilter() << dialog->nameFilters();
        dialog->reject();
    });
    QtDialogs().openFile(nullptr, {dir.filePath(QStringLiteral("xmessage")), "exe"});
    // Empty only if the action never got to read the filters, in which case the loop would check
    // nothing.
    QVERIFY(!filters.isEmpty());
    for (const QString& filter : filters)
        QVERIFY2(!filter.contains(QStringLiteral("*.")), qPrintable(filters.join(u'|')));
}

// A caption longer than its short text: the window manager draws it in a bold face beside
// an icon and three buttons, each about a title bar wide, and padding worth one more.
void TestDialogs::messageBoxFitsItsCaption() {
    const QString caption = QStringLiteral("Dialvane 95");
    int width = 0;
    int needed = 0;
    WhenModal([&](QWidget* modal) {
        // The width is read only once the window is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        width = modal->width();
        QFont bold = modal->font();
        bold.setBold(true);
        // A caption 90 pixels wide in bold and a title bar 20 high would need 90 + 5 * 20 = 190
        // pixels.
        needed = QFontMetrics(bold).horizontalAdvance(caption) +
                 5 * modal->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, modal);
        QTest::keyClick(modal, Qt::Key_Return);
    });
    QtDialogs().messageBox(nullptr, QStringLiteral("Illegal time span!"), caption, platform::MB_OK);
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

void TestDialogs::cancelledOpenFileGivesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CHATLIST.TXT"));
    Touch(path);
    // The initial file exists and is preselected, so an empty result shows that cancelling
    // discards the selection.
    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(QtDialogs().openFile(nullptr, {path, QStringLiteral("txt")}), QString());
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
