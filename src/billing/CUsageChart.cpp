/*
 * Draws usage bars side by side and highlights one of them, the cursor, which mouse and keyboard
 * move. The cursor changes in SetBars and SetCursor, and both announce it through cursorMoved, so
 * a listener can describe the bar. Painting and hit testing share the slots that BarRect cuts from
 * PlotArea, so what is drawn and what the mouse finds agree. The cursor is -1 exactly while there
 * are no bars.
 */
#include "billing/CUsageChart.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int kMargin = 6;
const QColor kCostColor(0, 0, 128);
const QColor kComparedColor(192, 96, 0);
const QColor kTimeColor(0, 128, 0);

} // namespace

CUsageChart::CUsageChart(QWidget* parent) : QWidget(parent) {
    // Strong focus lets the keys reach the chart after a click or Tab; mouse tracking delivers
    // moves with no button pressed, on which mouseMoveEvent relies.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(320, 160);
    setAccessibleName(QStringLiteral("Usage chart"));
}

QSize CUsageChart::sizeHint() const {
    return {560, 240};
}

void CUsageChart::SetBars(std::vector<CUsageBar> bars) {
    m_bars = std::move(bars);
    // The latest bar is the one a user looks at first.
    m_cursor = m_bars.empty() ? -1 : static_cast<int>(m_bars.size()) - 1;
    update();
    // Emitted even when the index stays the same, because the bar behind it is a new one.
    emit cursorMoved(m_cursor);
}

void CUsageChart::SetCursor(int index) {
    if (m_bars.empty())
        return;
    // Clamping lets the key handler ask for one step too far: Left on bar 0 passes -1 and stays at
    // 0.
    index = std::clamp(index, 0, static_cast<int>(m_bars.size()) - 1);
    if (index == m_cursor)
        return;
    m_cursor = index;
    update();
    emit cursorMoved(m_cursor);
}

QRect CUsageChart::PlotArea() const {
    const int labelHeight = fontMetrics().height() + 2;
    return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin - labelHeight);
}

QRect CUsageChart::BarRect(int index) const {
    const QRect plot = PlotArea();
    const int count = std::max<int>(1, static_cast<int>(m_bars.size()));
    // Both edges are computed from the whole width, so rounding errors do not add up and slots
    // meet without gaps: 548 pixels for 31 bars give slot 0 the offsets 0 to 17 and slot 1 17 to
    // 35.
    const int left = plot.left() + plot.width() * index / count;
    const int right = plot.left() + plot.width() * (index + 1) / count;
    return {left, plot.top(), std::max(1, right - left), plot.height()};
}

int CUsageChart::BarAt(QPoint point) const {
    // The label row counts as part of the bars above it.
    if (!PlotArea().adjusted(0, 0, 0, fontMetrics().height() + 2).contains(point))
        return -1;
    for (int index = 0; index < static_cast<int>(m_bars.size()); ++index) {
        const QRect slot = BarRect(index);
        if (point.x() >= slot.left() && point.x() <= slot.right())
            return index;
    }
    return -1;
}

double CUsageChart::LargestCost() const {
    double largest = 0.0;
    for (const CUsageBar& bar : m_bars)
        largest = std::max({largest, bar.figures.cost, bar.compared.value_or(0.0)});
    // Falls back to 1 so that paintEvent can divide by it when no bar has a cost.
    return largest > 0.0 ? largest : 1.0;
}

int32_t CUsageChart::LongestTime() const {
    int32_t longest = 0;
    for (const CUsageBar& bar : m_bars)
        longest = std::max(longest, bar.figures.seconds);
    return longest > 0 ? longest : 1;
}

void CUsageChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRect plot = PlotArea();
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    if (m_bars.empty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("No calls in this period"));
        return;
    }
    const double largestCost = LargestCost();
    const int32_t longestTime = LongestTime();
    // Thins out the labels where slots are narrower than the text: 36 pixels of text over slots of
    // 18 label every second bar.
    const int labelEvery = std::max(1, fontMetrics().horizontalAdvance(QStringLiteral("00/00 ")) /
                                           std::max(1, BarRect(0).width()));
    for (int index = 0; index < static_cast<int>(m_bars.size()); ++index) {
        const CUsageBar& bar = m_bars[static_cast<std::size_t>(index)];
        const QRect slot = BarRect(index);
        if (index == m_cursor)
            painter.fillRect(slot, palette().color(QPalette::AlternateBase).darker(110));
        const int inner = std::max(1, slot.width() - 2);
        const int parts = bar.compared ? 3 : 2;
        const int width = std::max(1, inner / parts);
        auto column = [&](int part, double share, const QColor& color) {
            const int height = static_cast<int>(share * plot.height());
            painter.fillRect(slot.left() + 1 + part * width, plot.bottom() - height, width, height,
                             color);
        };
        column(0, bar.figures.cost / largestCost, kCostColor);
        if (bar.compared)
            column(1, *bar.compared / largestCost, kComparedColor);
        // Time takes the last part: part 2 after cost and compared cost, or part 1 when the bar
        // has no comparison.
        column(parts - 1, double(bar.figures.seconds) / longestTime, kTimeColor);
        if (index % labelEvery == 0) {
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(QRect(slot.left(), plot.bottom() + 1, slot.width() * labelEvery,
                                   fontMetrics().height() + 2),
                             Qt::AlignLeft | Qt::AlignTop, bar.label);
        }
    }
    if (hasFocus() && m_cursor >= 0) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(BarRect(m_cursor).adjusted(0, 0, -1, -1));
    }
}

void CUsageChart::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        SetCursor(m_cursor - 1);
        break;
    case Qt::Key_Right:
        SetCursor(m_cursor + 1);
        break;
    case Qt::Key_Home:
        SetCursor(0);
        break;
    case Qt::Key_End:
        SetCursor(static_cast<int>(m_bars.size()) - 1);
        break;
    default:
        // The base class ignores the key, so it travels on to the parent and Escape still works in
        // a dialog.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CUsageChart::mouseMoveEvent(QMouseEvent* event) {
    const int index = BarAt(event->position().toPoint());
    // Away from the bars the cursor stays where it was.
    if (index >= 0)
        SetCursor(index);
}
