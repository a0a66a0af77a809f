/*
 * Paints the phonebook tree's icons with QPainter, each on its own transparent pixmap. Shared
 * helpers draw the folder back and the page, and the icon functions add their details on top.
 * MakeTreeImages collects the results in a list whose order must match the TreeImage values, since
 * those are positions in it.
 */
#include "dial/TreeImages.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSize = 16;

QPixmap Blank() {
    QPixmap pixmap(kSize, kSize);
    // A new QPixmap holds undefined pixels, so it has to be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Both folders start from this shape. Half coordinates put a one-pixel pen on pixel centres, which
// keeps straight edges sharp under antialiasing. The pen and brush stay set for the caller.
void DrawFolderBack(QPainter& p) {
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(255, 208, 64));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(7.5, 5.5);
    back.lineTo(14.5, 5.5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
}

QPixmap ClosedFolder() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFolderBack(p);
    p.setPen(QColor(255, 240, 176));
    p.drawLine(QPointF(2.5, 6.5), QPointF(13.5, 6.5));
    return pixmap;
}

QPixmap OpenFolder() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFolderBack(p);
    // The flap swings forward and down.
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(255, 232, 144));
    QPainterPath flap;
    flap.moveTo(4.5, 7.5);
    flap.lineTo(15.5, 7.5);
    flap.lineTo(12.5, 13.5);
    flap.lineTo(1.5, 13.5);
    flap.closeSubpath();
    p.drawPath(flap);
    return pixmap;
}

// Uses the painter's current render hints; both callers draw the page before any antialiasing is
// switched on, so the two page icons share the same crisp outline.
void DrawPage(QPainter& p) {
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
    p.setPen(QColor(128, 128, 160));
    // Gives three text lines, at y = 7, 9 and 11.
    for (int y = 7; y <= 12; y += 2) {
        p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
    }
}

QPixmap Page() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    DrawPage(p);
    return pixmap;
}

QPixmap SparkPage() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    DrawPage(p);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 0));
    // A four-pointed star around (12, 10): the tips lie 4 pixels out, the inner corners one pixel
    // away on each axis.
    QPainterPath spark;
    spark.moveTo(12, 6);
    spark.lineTo(13, 9);
    spark.lineTo(16, 10);
    spark.lineTo(13, 11);
    spark.lineTo(12, 14);
    spark.lineTo(11, 11);
    spark.lineTo(8, 10);
    spark.lineTo(11, 9);
    spark.closeSubpath();
    p.drawPath(spark);
    return pixmap;
}

QPixmap Telephone(const QColor& colour) {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A factor of 200 halves the brightness, so the red phone (224, 0, 0) gets an outline of (112,
    // 0, 0).
    p.setPen(colour.darker(200));
    p.setBrush(colour);
    // Body with the dial on top.
    QPainterPath body;
    body.moveTo(3.5, 14.5);
    body.lineTo(4.5, 8.5);
    body.lineTo(11.5, 8.5);
    body.lineTo(12.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    // Handset resting across the top.
    QPainterPath handset;
    handset.moveTo(1.5, 6.5);
    // The curve does not reach its control point: at x = 8 the upper edge peaks at y = 3.75 and
    // the lower one at 6, leaving the handset 2.25 pixels thick.
    handset.quadTo(8, 1.0, 14.5, 6.5);
    handset.lineTo(12.5, 7.5);
    handset.quadTo(8, 4.5, 3.5, 7.5);
    handset.closeSubpath();
    p.drawPath(handset);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 11.5), 1.8, 1.8);
    return pixmap;
}

QPixmap Dollar() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The S is an open path, and a brush would fill the area between its ends.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 128, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    QPainterPath s;
    s.moveTo(11.5, 4.5);
    s.cubicTo(10, 2.5, 4, 2.5, 4.5, 5.5);
    s.cubicTo(5, 8, 11, 7.5, 11.5, 10.5);
    s.cubicTo(12, 13.5, 5.5, 13.5, 4.5, 11.5);
    p.drawPath(s);
    // The default square cap adds 0.75 at each end, so the bar runs from 0.25 to 15.75 and still
    // fits.
    p.setPen(QPen(QColor(0, 128, 0), 1.5));
    p.drawLine(QPointF(8, 1), QPointF(8, 15));
    return pixmap;
}

QPixmap Clock() {
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 128));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
    p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
    return pixmap;
}

} // namespace

// When adding or moving an image, change the enum and this list together. The three telephones
// differ only in colour and take positions 3 to 5.
QList<QPixmap> MakeTreeImages() {
    return {ClosedFolder(),
            OpenFolder(),
            Page(),
            Telephone(QColor(224, 0, 0)),
            Telephone(QColor(240, 224, 0)),
            Telephone(QColor(0, 192, 0)),
            Dollar(),
            SparkPage(),
            Clock()};
}
