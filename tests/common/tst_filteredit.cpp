// The number and time edit controls: which typed, pasted and dropped characters get through.

#include "common/CNumberEdit.h"
#include "common/CTimeEdit.h"
#include "support/TestPlatform.h"

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <memory>

// Each test makes its own TestPlatform, whose sound() counts the beeps by which an edit reports
// refused input. It is declared before the edit, so it outlives it.
class FilterEditTest : public QObject {
    Q_OBJECT
private slots:
    void typedCharacters_data();
    void typedCharacters();
    void editingKeysStillWork_data();
    void editingKeysStillWork();
    void pastedAndDroppedText_data();
    void pastedAndDroppedText();
    void textsSetByTheProgramStayWhole();
};

namespace {
// Any kind other than "number" gives a time edit, so a further kind in the tables needs a branch
// of its own here.
std::unique_ptr<CFilterEdit> MakeEdit(const QString& kind) {
    if (kind == QLatin1String("number")) {
        return std::make_unique<CNumberEdit>();
    }
    return std::make_unique<CTimeEdit>();
}
} // namespace

// Typed characters are judged one by one, with one beep for each that is refused. The text as a
// whole is not checked, which is why "1.2.3" and "1::2" go through.
void FilterEditTest::typedCharacters_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");

    QTest::newRow("number: digits and point") << "number"
                                              << "12.50"
                                              << "12.50" << 0;
    QTest::newRow("number: points are not counted") << "number"
                                                    << "1.2.3"
                                                    << "1.2.3" << 0;
    // Refused are '-', 'a', ':', ',' and 'e', hence 5 beeps; '1' and '5' remain.
    QTest::newRow("number: letters, signs, colon") << "number"
                                                   << "-1a:5,e"
                                                   << "15" << 5;
    QTest::newRow("number: blank") << "number"
                                   << "1 0"
                                   << "10" << 1;
    QTest::newRow("time: digits and colon") << "time"
                                            << "17:59"
                                            << "17:59" << 0;
    QTest::newRow("time: colons are not counted") << "time"
                                                  << "1::2"
                                                  << "1::2" << 0;
    QTest::newRow("time: point and letters") << "time"
                                             << "8.30am"
                                             << "830" << 3;
    // Unicode counts this character as a digit too, so a filter built on QChar::isDigit() would
    // let it in. Only 0 to 9 are accepted.
    QTest::newRow("time: other digits") << "time"
                                        << "\u0663"
                                        << "" << 1; // Arabic-Indic 3
}

void FilterEditTest::typedCharacters() {
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, beeps);
    TestPlatform platform;
    const std::unique_ptr<CFilterEdit> edit = MakeEdit(kind);
    for (const QChar ch : typed) {
        // The key code is 0, so the edit has only the event's text to judge by.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit.get(), &press);
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(platform.sound().beeps(), beeps);
}

void FilterEditTest::editingKeysStillWork_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("number") << "number";
    QTest::newRow("time") << "time";
}

// Keys that edit or move must pass the filter without a beep. The text runs from "123" to "12" by
// Backspace, to "1" by Left and Delete, to "9" by typing over the selection, and to "09" at the
// end.
void FilterEditTest::editingKeysStillWork() {
    QFETCH(QString, kind);
    TestPlatform platform;
    const std::unique_ptr<CFilterEdit> edit = MakeEdit(kind);
    QTest::keyClicks(edit.get(), QStringLiteral("123"));
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("12"));
    QTest::keyClick(edit.get(), Qt::Key_Left);
    QTest::keyClick(edit.get(), Qt::Key_Delete);
    QCOMPARE(edit->text(), QStringLiteral("1"));
    QTest::keyClick(edit.get(), Qt::Key_A, Qt::ControlModifier); // select all
    QTest::keyClicks(edit.get(), QStringLiteral("9"));
    QCOMPARE(edit->text(), QStringLiteral("9"));
    // A control character as such goes through too.
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier, QStringLiteral("\x01"));
    QApplication::sendEvent(edit.get(), &home);
    // The 0 lands in front of the 9, which proves that the Home key really moved the caret.
    QTest::keyClicks(edit.get(), QStringLiteral("0"));
    QCOMPARE(edit->text(), QStringLiteral("09"));
    QCOMPARE(platform.sound().beeps(), 0);
}

// Refused characters are taken out and the rest is joined, so "-5.5e3" comes in as "5.53". Unlike
// typing, a paste or drop beeps once for the whole text, however many characters it loses.
void FilterEditTest::pastedAndDroppedText_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    // Runs the same six texts both ways, which gives twelve rows; addRow() puts the way into the
    // row name to keep the names distinct.
    for (const bool dropped : {false, true}) {
        const char* how = dropped ? "dropped" : "pasted";
        QTest::addRow("number %s: negative", how) << "number" << dropped << "-1"
                                                  << "1" << 1;
        QTest::addRow("number %s: exponent", how) << "number" << dropped << "-5.5e3"
                                                  << "5.53" << 1;
        QTest::addRow("number %s: clean", how) << "number" << dropped << "0.125"
                                               << "0.125" << 0;
        QTest::addRow("number %s: blanks", how) << "number" << dropped << " 1 5 "
                                                << "15" << 1;
        QTest::addRow("time %s: negative", how) << "time" << dropped << "-1:-1"
                                                << "1:1" << 1;
        // The line break is removed like any other refused character, not turned into a blank, and
        // so costs a beep.
        QTest::addRow("time %s: line break", how) << "time" << dropped << "12:30\n"
                                                  << "12:30" << 1;
    }
}

// What a key would refuse cannot come in by the clipboard or by a drop either.
void FilterEditTest::pastedAndDroppedText() {
    QFETCH(QString, kind);
    QFETCH(bool, dropped);
    QFETCH(QString, given);
    QFETCH(QString, text);
    QFETCH(int, beeps);
    TestPlatform platform;
    const std::unique_ptr<CFilterEdit> edit = MakeEdit(kind);
    if (dropped) {
        // The events keep only a pointer to the data, so it has to live until both have been
        // handled.
        QMimeData data;
        data.setText(given);
        // A drop is the end of a drag, so the edit gets the enter event first and can accept the
        // drag there.
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.get(), &enter);
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit.get(), &drop);
        // Part of the text may be refused, but the drop as such still counts as accepted.
        QVERIFY(drop.isAccepted());
    } else {
        QApplication::clipboard()->setText(given);
        QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(platform.sound().beeps(), beeps);
}

// The program's own texts keep their layout: fields show numbers padded with blanks.
void FilterEditTest::textsSetByTheProgramStayWhole() {
    TestPlatform platform;
    CNumberEdit edit;
    // Typed or pasted, the three blanks would be refused with a beep. setText() goes past the
    // filter, so they stay and there is no sound.
    edit.setText(QStringLiteral("   1.50"));
    QCOMPARE(edit.text(), QStringLiteral("   1.50"));
    QCOMPARE(platform.sound().beeps(), 0);
}

// Supplies a main() with the application object that widgets and the clipboard need; this test is
// a program of its own.
QTEST_MAIN(FilterEditTest)
#include "tst_filteredit.moc"
