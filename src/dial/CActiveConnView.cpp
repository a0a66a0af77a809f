#include "dial/CActiveConnView.h"

#include "chat/CDialvaneDoc.h"
#include "common/ConnectObj.h"

#include <QPainter>

CActiveConnView::CActiveConnView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_doc(doc) {
    setFocusPolicy(Qt::StrongFocus);
    m_doc->SetConnectionSource([this]() -> const CConnectObj* { return m_pConnection.get(); });
}

CActiveConnView::~CActiveConnView() {
    // The document may outlive the pane; it must not reach into a destroyed one.
    if (m_doc) {
        m_doc->SetConnectionSource({});
    }
}

void CActiveConnView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
}
