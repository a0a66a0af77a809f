/*
 * Checks that the document reports a connection only when its source hands it a record that has a
 * nonzero handle, a status window and the complete mark; the first row has all four, and each
 * later row takes one of them away.
 */
#include "common/ConnectObj.h"
#include "tst_chat.h"

#include <QTest>

void DocumentTest::isConnected_data() {
    QTest::addColumn<bool>("hasRecord");
    QTest::addColumn<uint>("handle");
    QTest::addColumn<bool>("hasWindow");
    QTest::addColumn<int>("complete");
    QTest::addColumn<bool>("connected");
    QTest::newRow("complete") << true << 17u << true << 1 << true;
    QTest::newRow("no record") << false << 17u << true << 1 << false;
    QTest::newRow("no handle") << true << 0u << true << 1 << false;
    QTest::newRow("no status window") << true << 17u << false << 1 << false;
    QTest::newRow("not marked complete") << true << 17u << true << 0 << false;
}

void DocumentTest::isConnected() {
    QFETCH(bool, hasRecord);
    QFETCH(uint, handle);
    QFETCH(bool, hasWindow);
    QFETCH(int, complete);
    QFETCH(bool, connected);
    CConnectObj record;
    record.m_hRasConn = handle;
    if (hasWindow) {
        record.m_connectedWindow = std::make_unique<CConnectedToInfo>();
    }
    record.m_complete = complete;

    TestPlatform platform;
    CDialvaneDoc doc;
    // Until a source is set there is no record, and both calls must cope with that.
    QVERIFY(!doc.IsConnected());
    QCOMPARE(doc.ConnectionRecord(), nullptr);
    // The lambda refers to locals of this test; they are declared before doc and so outlive it.
    doc.SetConnectionSource([&] { return hasRecord ? &record : nullptr; });
    QCOMPARE(doc.ConnectionRecord(), hasRecord ? &record : nullptr);
    QCOMPARE(doc.IsConnected(), connected);
}
