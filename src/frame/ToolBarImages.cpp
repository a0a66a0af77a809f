#include "frame/ToolBarImages.h"

#include "common/Commands.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kWidth = 26;
constexpr int kHeight = 24;

const QColor kInk(40, 40, 40);
const QColor kHandset(30, 30, 30);

// A desk telephone: body below, handset resting across the top.
void DrawTelephone(QPainter& p, const QColor& body) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(body);
    QPainterPath base;
    base.moveTo(4, 21);
    base.lineTo(7, 11);
    base.lineTo(19, 11);
    base.lineTo(22, 21);
    base.closeSubpath();
    p.drawPath(base);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13, 16), 3, 3);
    p.setBrush(kHandset);
    p.drawRoundedRect(QRectF(3, 5, 20, 4), 2, 2);
    p.drawRect(QRectF(3, 7, 4, 4));
    p.drawRect(QRectF(19, 7, 4, 4));
}

void DrawArrowHead(QPainter& p, QPointF tip, QPointF back1, QPointF back2, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF{tip, back1, back2});
}

void DrawDial(QPainter& p) {
    DrawTelephone(p, QColor(60, 160, 60));
}

// The telephone with a circling arrow: one entry after another.
void DrawProviderDial(QPainter& p) {
    DrawTelephone(p, QColor(60, 110, 200));
    const QColor arrow(200, 120, 0);
    p.setPen(QPen(arrow, 2));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(15, 0, 10, 10), 90 * 16, 270 * 16);
    DrawArrowHead(p, QPointF(20, 3), QPointF(17, -1), QPointF(17, 6), arrow);
}

// An arrow jumping over a bar.
void DrawSkip(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(11, 12, 4, 10));
    const QColor arrow(20, 90, 200);
    p.setPen(QPen(arrow, 2.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath jump;
    jump.moveTo(3, 20);
    jump.cubicTo(5, 2, 19, 2, 21, 15);
    p.drawPath(jump);
    DrawArrowHead(p, QPointF(22, 21), QPointF(17, 14), QPointF(25, 13), arrow);
}

// The telephone crossed out in red.
void DrawDisconnect(QPainter& p) {
    DrawTelephone(p, QColor(150, 150, 150));
    p.setPen(QPen(QColor(210, 20, 20), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 3), QPointF(22, 21));
    p.drawLine(QPointF(22, 3), QPointF(4, 21));
}

// A program window with an arrow leaving it upwards.
void DrawLaunch(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 8.5, 15, 13));
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(QRectF(2.5, 8.5, 15, 3));
    const QColor arrow(210, 60, 0);
    p.setPen(QPen(arrow, 2.5));
    p.drawLine(QPointF(12, 17), QPointF(20, 7));
    DrawArrowHead(p, QPointF(24, 2), QPointF(16, 5), QPointF(21, 10), arrow);
}

// The letters are drawn as shapes: a font would have to be matched and loaded at two sizes
// just for them, before the window first shows.
void DrawAbout(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(30, 80, 190));
    p.drawEllipse(QRectF(3.5, 2.5, 19, 19));
    // A lower-case "i": its dot, then its stem with a foot.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13, 6.8), 1.7, 1.7);
    p.drawRoundedRect(QRectF(11.6, 9.5, 2.8, 8), 0.8, 0.8);
    p.drawRect(QRectF(10.5, 16.3, 5, 1.4));
}

// The mouse arrow with a question mark beside it.
void DrawContextHelp(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{QPointF(3, 2), QPointF(3, 18), QPointF(7, 14), QPointF(10, 21),
                            QPointF(12, 20), QPointF(9, 13), QPointF(14, 13)});
    const QColor mark(30, 80, 190);
    QPainterPath hook;
    hook.moveTo(15.5, 7);
    hook.arcTo(QRectF(15.5, 3, 7, 7), 180, -240);
    hook.quadTo(19, 10.5, 19, 13.5);
    p.setPen(QPen(mark, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(QPointF(19, 17.5), 1.4, 1.4);
}

} // namespace

QPixmap ToolBarImage(int id) {
    void (*draw)(QPainter&) = nullptr;
    switch (id) {
    case ID_DIAL_SELECTED:
        draw = DrawDial;
        break;
    case ID_PROVIDER_DIAL:
        draw = DrawProviderDial;
        break;
    case ID_TEMP_SKIP:
        draw = DrawSkip;
        break;
    case ID_DISCONNECT:
        draw = DrawDisconnect;
        break;
    case ID_FORCE_LAUNCH:
        draw = DrawLaunch;
        break;
    case ID_APP_ABOUT:
        draw = DrawAbout;
        break;
    case ID_CONTEXT_HELP:
        draw = DrawContextHelp;
        break;
    default:
        return {};
    }
    QPixmap image(kWidth, kHeight);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

QPixmap ToolBarExtensionImage(Qt::Orientation orientation) {
    constexpr int kSide = 16;
    QPixmap image(kSide, kSide);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (orientation == Qt::Vertical) {
        // Drawn pointing right, turned to point down.
        p.translate(kSide, 0);
        p.rotate(90);
    }
    p.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const double left : {3.0, 9.0})
        p.drawPolyline(QPolygonF{QPointF(left, 4), QPointF(left + 3, 8), QPointF(left, 12)});
    return image;
}
