#pragma once

#include "common/CommandTarget.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class CConnectObj;
class CDialvaneDoc;
class IMainFrame;

// The strip across the top of the main window. It owns the one active-connection record,
// which the document reads through it.
class CActiveConnView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    CActiveConnView(IMainFrame* frame, CDialvaneDoc* doc, QWidget* parent);
    ~CActiveConnView() override;

    std::unique_ptr<CConnectObj> m_pConnection;
    // Set by supervision once an unexpected drop of this connection was handled.
    bool m_bDropReported = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IMainFrame* m_frame;
    QPointer<CDialvaneDoc> m_doc;
};
