// The frame's style must spare start-up the image format plugins: a toolbar asks for its
// extension chevron as soon as it is made.

#include "frame/CFrameStyle.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

namespace {

bool ImagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class TestFrameStyle : public QObject {
    Q_OBJECT

private slots:
    void toolbarLoadsNoImagePlugin();
    void chevronPointsAlongTheToolbar_data();
    void chevronPointsAlongTheToolbar();
    void otherIconsComeFromThePlatformStyle();
};

// First, while nothing else in this process has read a picture file.
void TestFrameStyle::toolbarLoadsNoImagePlugin() {
    QVERIFY(!ImagePluginLoaded());
    QApplication::setStyle(new CFrameStyle);
    QMainWindow window;
    auto* toolBar = window.addToolBar(QStringLiteral("Main toolbar"));
    toolBar->addAction(QStringLiteral("Dial"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!ImagePluginLoaded());
}

void TestFrameStyle::chevronPointsAlongTheToolbar_data() {
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("pointsDown");
    QTest::newRow("horizontal toolbar")
        << int(QStyle::SP_ToolBarHorizontalExtensionButton) << false;
    QTest::newRow("vertical toolbar") << int(QStyle::SP_ToolBarVerticalExtensionButton) << true;
}

// Ink is spread along the pointing direction in two strokes, across it in one wide stroke.
void TestFrameStyle::chevronPointsAlongTheToolbar() {
    QFETCH(int, icon);
    QFETCH(bool, pointsDown);
    CFrameStyle style;
    const QImage image = style.standardIcon(QStyle::StandardPixmap(icon))
                             .pixmap(16, 16)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(16, 16));
    // Inked lines across the pointing direction: two chevrons make two separate runs.
    int runs = 0;
    bool inRun = false;
    for (int along = 0; along < 16; ++along) {
        bool inked = false;
        for (int across = 0; across < 16; ++across) {
            const QPoint at = pointsDown ? QPoint(across, along) : QPoint(along, across);
            inked = inked || qAlpha(image.pixel(at)) > 128;
        }
        runs += inked && !inRun ? 1 : 0;
        inRun = inked;
    }
    QCOMPARE(runs, 2);
}

void TestFrameStyle::otherIconsComeFromThePlatformStyle() {
    CFrameStyle style;
    const QImage ours = style.standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32).toImage();
    const QImage base =
        style.baseStyle()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32).toImage();
    QVERIFY(!ours.isNull());
    QCOMPARE(ours, base);
}

QTEST_MAIN(TestFrameStyle)
#include "tst_framestyle.moc"
