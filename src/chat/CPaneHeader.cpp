/*
 * Paints a one-line title strip whose fixed height follows the widget's font. The text is either a
 * stored string or, once a source function is set, whatever that function returns at each paint,
 * so a computed title needs only a repaint to be current.
 */
#include "chat/CPaneHeader.h"

#include <QEvent>
#include <QPainter>
#include <qdrawutil.h>

CPaneHeader::CPaneHeader(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(HeaderHeight());
}

void CPaneHeader::SetTitle(const QString& title) {
    m_title = title;
    update();
}

void CPaneHeader::SetTitleSource(std::function<QString()> source) {
    m_titleSource = std::move(source);
    update();
}

// A set source wins over the stored title; SetTitle then shows nothing new until an empty function
// is passed to SetTitleSource.
QString CPaneHeader::Title() const {
    return m_titleSource ? m_titleSource() : m_title;
}

int CPaneHeader::HeaderHeight() const {
    return fontMetrics().size(Qt::TextSingleLine, QStringLiteral("T")).height() + 5;
}

QSize CPaneHeader::sizeHint() const {
    return {0, HeaderHeight()};
}

QSize CPaneHeader::minimumSizeHint() const {
    return sizeHint();
}

void CPaneHeader::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    const QBrush face = palette().brush(QPalette::Button);
    qDrawShadePanel(&painter, rect(), palette(), false, 1, &face);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect().adjusted(2, 0, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Title());
}

void CPaneHeader::changeEvent(QEvent* event) {
    // The fixed height was measured with the old font, so a larger one would be cut off without
    // this.
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(HeaderHeight());
    }
    QWidget::changeEvent(event);
}
