#pragma once

#include "billing/Usage.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

// One bar of the chart: a day of the current cycle or an archived period.
struct CUsageBar {
    QString label; // under the bar
    QString title; // the day or period in full, for the figures line
    CUsageFigures figures;
    std::optional<double> compared; // the cost under the compared tariff
};

// Bars of cost, with the connect time as a thin bar beside each; the cursor bar follows the
// mouse and the Left, Right, Home and End keys.
class CUsageChart : public QWidget {
    Q_OBJECT

public:
    explicit CUsageChart(QWidget* parent = nullptr);

    void SetBars(std::vector<CUsageBar> bars);
    const std::vector<CUsageBar>& Bars() const { return m_bars; }
    int Cursor() const { return m_cursor; }
    void SetCursor(int index);
    // The bar under a point of the widget, -1 for none.
    int BarAt(QPoint point) const;
    QRect BarRect(int index) const;

    QSize sizeHint() const override;

signals:
    void cursorMoved(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect PlotArea() const;
    double LargestCost() const;
    int32_t LongestTime() const;

    std::vector<CUsageBar> m_bars;
    int m_cursor = -1;
};
