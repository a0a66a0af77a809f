#include "dial/CActiveConnView.h"

#include <QPainter>

CActiveConnView::CActiveConnView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_doc(doc) {
    setFocusPolicy(Qt::StrongFocus);
}

CActiveConnView::~CActiveConnView() = default;

void CActiveConnView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
}
