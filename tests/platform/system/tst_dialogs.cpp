#include "platform/system/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using platform::QtDialogs;

namespace {

constexpr int kGiveUpMs = 2000;

// Cancels whatever dialogs are still up, the innermost first.
void CancelModals() {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        modal->reject();
        QTimer::singleShot(0, qApp, CancelModals);
    }
}

// Runs once the next modal dialog is up, as a user at the keyboard would. Dialogs that
// refused what was done to them are cancelled, so the test fails instead of hanging.
void WhenModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, qApp, [act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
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
    void openFileAddsTheDefaultExtension();
    void cancelledOpenFileGivesNothing();
};

void TestDialogs::initTestCase() {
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
    QTest::newRow("ok, escape") << int(platform::MB_OK) << "Launch" << int(Qt::Key_Escape)
                                << int(platform::IDOK) << "Launch";
    QTest::newRow("yes/no, enter") << int(platform::MB_YESNO) << "" << int(Qt::Key_Return)
                                   << int(platform::IDYES) << "Dialvane 95";
    QTest::newRow("yes/no, escape") << int(platform::MB_YESNO) << "" << int(Qt::Key_Escape)
                                    << int(platform::IDNO) << "Dialvane 95";
    QTest::newRow("yes/no, second default, enter")
        << int(platform::MB_YESNO | platform::MB_DEFBUTTON2) << "" << int(Qt::Key_Return)
        << int(platform::IDNO) << "Dialvane 95";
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
    const QString text = QStringLiteral("Error: provider not found \"<b>Home</b>\"");
    QString seenCaption;
    QString seenText;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        seenCaption = box->windowTitle();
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
        preselected = dialog->selectedFiles();
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    });
    QCOMPARE(QtDialogs().openFile(nullptr, {path, QStringLiteral("txt")}), path);
    QCOMPARE(preselected, QStringList{path});
}

void TestDialogs::openFileAddsTheDefaultExtension() {
    QTemporaryDir dir;
    Touch(dir.filePath(QStringLiteral("scripter.exe")));
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->selectFile(QStringLiteral("scripter"));
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    });
    QCOMPARE(QtDialogs().openFile(
                 nullptr, {dir.filePath(QStringLiteral("old.exe")), QStringLiteral(".exe")}),
             dir.filePath(QStringLiteral("scripter.exe")));
}

void TestDialogs::cancelledOpenFileGivesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CHATLIST.TXT"));
    Touch(path);
    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(QtDialogs().openFile(nullptr, {path, QStringLiteral("txt")}), QString());
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
