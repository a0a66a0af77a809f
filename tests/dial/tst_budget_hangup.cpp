// The budget in a real call: warnings reach the trace and the desktop's notifications (or
// the trace alone without a notification service), and the call ends at the budget as a
// disconnect does.

#include "EngineFixture.h"
#include "billing/Budget.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/Format.h"
#include "dial/CActiveConnView.h"
#include "platform/notify/INotifier.h"

#include <QtTest>

using namespace platform;

namespace {

class FakeNotifier : public INotifier {
public:
    void notify(const QString& summary, const QString& body) override {
        m_summaries.append(summary);
        m_bodies.append(body);
    }
    QStringList m_summaries;
    QStringList m_bodies;
};

bool IsGone(IRas& ras, HRASCONN handle) {
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    return ras.RasGetConnectStatusA(handle, &status) == ERROR_INVALID_HANDLE;
}

QStringList Containing(const QStringList& lines, const QString& part) {
    QStringList found;
    for (const QString& line : lines)
        if (line.contains(part))
            found.append(line);
    return found;
}

} // namespace

class BudgetHangUpTest : public QObject {
    Q_OBJECT

private slots:
    void callEndsAtTheBudget_data();
    void callEndsAtTheBudget();
};

void BudgetHangUpTest::callEndsAtTheBudget_data() {
    QTest::addColumn<bool>("notificationService");
    QTest::addColumn<bool>("setWhileConnected");
    QTest::newRow("with a notification service") << true << false;
    QTest::newRow("trace alone") << false << false;
    // Passes keep the budget they read until the hive changes.
    QTest::newRow("budget set during the call") << true << true;
}

void BudgetHangUpTest::callEndsAtTheBudget() {
    QFETCH(bool, notificationService);
    QFETCH(bool, setWhileConnected);
    EngineFixture fixture;
    FakeNotifier notifier;
    services().notifier = notificationService ? &notifier : nullptr;
    fixture.AddEntry("A", {"Outcomes=connect"});
    if (!setWhileConnected)
        QVERIFY(WriteBudget(QStringLiteral("Primary provider"), {1.5f, 50, true}));
    const HRASCONN handle = fixture.DialFromOutside("A");
    QVERIFY(handle != 0);
    CMainFrame& frame = fixture.Start();
    CProviderObj* provider = FindProvider(frame.ProviderSelector(), "Primary provider");
    QVERIFY(provider != nullptr);
    provider->m_rates.front()->m_rate = 60.0f; // one a second
    QVERIFY(fixture.WaitConnected());

    // Passes as the refresh timer makes them, until the budget ends the call.
    CActiveConnView& pane = *frame.ConnectionPane();
    if (setWhileConnected) {
        pane.RefreshConnections();
        QVERIFY(pane.m_pConnection != nullptr);
        QVERIFY(WriteBudget(QStringLiteral("Primary provider"), {1.5f, 50, true}));
    }
    QTRY_VERIFY_WITH_TIMEOUT((pane.RefreshConnections(), pane.m_pConnection == nullptr), 30000);

    const QStringList trace = fixture.TraceLines();
    const QString reached = QStringLiteral("Budget of %1 reached").arg(CurrencyText(1.5f));
    QCOMPARE(Containing(trace, QStringLiteral("Budget warning")).size(), 1);
    QCOMPARE(Containing(trace, reached).size(), 1);
    QCOMPARE(
        Containing(trace, QStringLiteral("*** Disconnected: budget of %1").arg(CurrencyText(1.5f))),
        QStringList{
            QStringLiteral("*** Disconnected: budget of %1 reached").arg(CurrencyText(1.5f))});
    QVERIFY(Containing(trace, QStringLiteral("Disconnected by user")).isEmpty());
    if (notificationService) {
        QCOMPARE(notifier.m_bodies.size(), 2);
        QVERIFY(notifier.m_bodies.at(0).startsWith(QStringLiteral("Budget warning")));
        QCOMPARE(notifier.m_bodies.at(1), reached);
        QCOMPARE(notifier.m_summaries.constFirst(), QStringLiteral("Dialvane 95"));
    }

    // Closed as any other call: the line is released and the disconnect record written.
    QTRY_VERIFY(IsGone(*fixture.m_ras, handle));
    QCOMPARE(int(provider->m_history.back().m_kind), int(BILL_DISCONNECT));
    QVERIFY(provider->m_cycleCost >= 1.5f);
    services().notifier = nullptr;
}

QTEST_MAIN(BudgetHangUpTest)
#include "tst_budget_hangup.moc"
