/*
 * Checks that the document finds the connection record through the living pane and loses it with
 * the pane, and that a click gives the pane the keyboard focus.
 */
#include "tst_dial.h"

#include "DialFixture.h"
#include "common/ConnectObj.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

void ActiveConnViewTest::documentSeesTheRecordWhilePaneLives() {
    // The pane reads its settings while it paints.
    TestPlatform platform;
    FakeFrame frame;
    CDialvaneDoc doc;
    auto pane = std::make_unique<CActiveConnView>(&frame, &doc, nullptr);
    QVERIFY(doc.ConnectionRecord() == nullptr);

    pane->m_pConnection = std::make_unique<CConnectObj>();
    QCOMPARE(doc.ConnectionRecord(), pane->m_pConnection.get());
    QVERIFY(!doc.IsConnected());
    // The bare record above did not count as connected; with a handle, a connected-to window and
    // the complete flag it does.
    pane->m_pConnection->m_hRasConn = 3;
    pane->m_pConnection->m_connectedWindow = std::make_unique<CConnectedToInfo>();
    pane->m_pConnection->m_complete = 1;
    QVERIFY(doc.IsConnected());

    pane.reset();
    QVERIFY(doc.ConnectionRecord() == nullptr);
    QVERIFY(!doc.IsConnected());
}

void ActiveConnViewTest::paneTakesFocusOnClick() {
    // The pane reads its settings while it paints.
    TestPlatform platform;
    FakeFrame frame;
    CDialvaneDoc doc;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pane = new CActiveConnView(&frame, &doc, &window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(pane);
    layout->addWidget(other);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The focus starts in the line edit, so only the click can bring it to the pane.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QTest::mouseClick(pane, Qt::LeftButton);
    QTRY_VERIFY(pane->hasFocus());
}
