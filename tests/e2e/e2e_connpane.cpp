// The real program under X with a connection that another program made: once it has
// adopted the connection, its connection pane shows the lines. A screenshot of the main
// window is kept as an artifact of the run.

#include "ProgramRun.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace {

bool HasColourInRow(const QImage& image, int y, QRgb colour) {
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) == colour) {
            return true;
        }
    }
    return false;
}

// The rows that hold at least one pixel of the colour.
QList<int> RowsWith(const QImage& image, QRgb colour) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (HasColourInRow(image, y, colour)) {
            rows.append(y);
        }
    }
    return rows;
}

// Five more lines (rate, host name, IP address, device, connect type), 20 pixels each.
int TextBandsBelow(const QImage& shot, int firstLineBottom) {
    const QImage below = shot.copy(shot.width() / 4, firstLineBottom + 1, shot.width() / 2, 110);
    int textBands = 0;
    bool inText = false;
    for (int y = 0; y < below.height(); ++y) {
        const bool text = HasColourInRow(below, y, qRgb(0, 0, 0));
        textBands += text && !inText ? 1 : 0;
        inText = text;
    }
    return textBands;
}

} // namespace

class TestConnectionPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void adoptedConnectionShowsItsLines();
};

void TestConnectionPane::initTestCase() {
    QVERIFY2(platform::X11WindowSystem::create() != nullptr, "needs an X display");
}

void TestConnectionPane::adoptedConnectionShowsItsLines() {
    ProgramRun run;
    QVERIFY(run.Sim({"phonebook", "add", "Acme", "Phone=555-0100", "Speed=28800", "StepMs=20",
                     "Ip=127.0.0.2", "ServerIp=127.0.0.1", "Framing=PPP: Internet"}));
    QVERIFY(run.Sim({"dial", "Acme"}));
    QVERIFY(run.Start());
    const platform::WindowId window = run.FindWindow();
    QVERIFY(window != 0);

    // Adopted and complete: the title shows the call's elapsed time and cost.
    const auto windows = platform::X11WindowSystem::create();
    static const QRegularExpression callTitle(
        QStringLiteral("^\\d+ \\d\\d:\\d\\d:\\d\\d, \\$\\d+\\.\\d\\d$"));
    QTRY_VERIFY_WITH_TIMEOUT(callTitle.match(windows->windowTitle(window)).hasMatch(),
                             kProgramWaitMs);
    // A later refresh tick fills in the host-name line: the pane is judged once it shows
    // five text lines below the first.
    QImage shot;
    int firstLineTop = -1;
    int firstLineBottom = -1;
    int textBands = 0;
    const auto grab = [&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
            QImage::Format_RGB32);
        // The first line, in pure blue, lies above the other lines in black, all in the pane
        // at the top of the window.
        const QList<int> blue = RowsWith(shot, qRgb(0, 0, 255));
        firstLineTop = blue.isEmpty() ? -1 : blue.first();
        firstLineBottom = blue.isEmpty() ? -1 : blue.last();
        textBands = blue.isEmpty() ? 0 : TextBandsBelow(shot, firstLineBottom);
        return textBands >= 5;
    };
    const bool filledIn = QTest::qWaitFor(grab, kProgramWaitMs);
    QVERIFY(!shot.isNull());
    QDir().mkpath(DV_ARTIFACT_DIR);
    const QString file = QStringLiteral(DV_ARTIFACT_DIR "/connected.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));

    QVERIFY2(firstLineTop >= 0, "no first line");
    QVERIFY2(firstLineBottom - firstLineTop >= 10 && firstLineBottom - firstLineTop <= 32,
             qPrintable(QStringLiteral("%1..%2").arg(firstLineTop).arg(firstLineBottom)));
    QVERIFY2(filledIn && textBands >= 5, qPrintable(QString::number(textBands)));

    QVERIFY(run.Terminate());
    QVERIFY(run.Sim({"hangup"}));
}

QTEST_MAIN(TestConnectionPane)
#include "e2e_connpane.moc"
