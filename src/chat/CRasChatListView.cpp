#include "chat/CRasChatListView.h"

#include "chat/CPaneHeader.h"

#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

CRasChatListView::CRasChatListView(CDialvaneDoc* doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_list(new QListWidget(this)),
      m_header(new CPaneHeader(QString(), this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSortingEnabled(true);
    m_header->SetTitleSource([this] { return HeaderTitle(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list);
    setFocusProxy(m_list);
}

QString CRasChatListView::HeaderTitle() {
    const int count = m_list->count();
    m_mostMembers = static_cast<uint16_t>(std::max<int>(m_mostMembers, count));
    return QStringLiteral("Chat members [%1/%2]").arg(count).arg(m_mostMembers);
}
