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
                     "Ip=10.0.0.2", "ServerIp=10.0.0.1", "Framing=PPP: Internet"}));
    QVERIFY(run.Sim({"dial", "Acme"}));
    QVERIFY(run.Start());
    const platform::WindowId window = run.FindWindow();
    QVERIFY(window != 0);

    // Adopted and complete: the title shows the call's elapsed time and cost.
    const auto windows = platform::X11WindowSystem::create();
    static const QRegularExpression callTitle(
        QStringLiteral("^\\d+ \\d\\d:\\d\\d:\\d\\d, \\$\\d+\\.\\d\\d$"));
    QTRY_VERIFY_WITH_TIMEOUT(callTitle.match(windows->windowTitle(window)).hasMatch(), 20000);
    QTest::qWait(1500); // one more refresh tick, so the host-name line is filled in

    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
            QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    QDir().mkpath(DV_ARTIFACT_DIR);
    const QString file = QStringLiteral(DV_ARTIFACT_DIR "/connected.png");
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));

    // The first line, in pure blue, lies above the other lines in black, all in the pane
    // at the top of the window.
    const QList<int> blue = RowsWith(shot, qRgb(0, 0, 255));
    QVERIFY2(!blue.isEmpty(), "no first line");
    const int firstLineBottom = blue.last();
    QVERIFY2(firstLineBottom - blue.first() >= 10 && firstLineBottom - blue.first() <= 32,
             qPrintable(QStringLiteral("%1..%2").arg(blue.first()).arg(firstLineBottom)));
    // Five more lines (rate, host name, IP address, device, connect type), 20 pixels each.
    const QImage below = shot.copy(shot.width() / 4, firstLineBottom + 1, shot.width() / 2, 110);
    int textBands = 0;
    bool inText = false;
    for (int y = 0; y < below.height(); ++y) {
        const bool text = HasColourInRow(below, y, qRgb(0, 0, 0));
        textBands += text && !inText ? 1 : 0;
        inText = text;
    }
    QVERIFY2(textBands >= 5, qPrintable(QString::number(textBands)));

    QVERIFY(run.Terminate());
    QVERIFY(run.Sim({"hangup"}));
}

QTEST_MAIN(TestConnectionPane)
#include "e2e_connpane.moc"
