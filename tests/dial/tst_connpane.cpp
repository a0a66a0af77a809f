// The connection pane: its lines, what it paints, the call's title, the host-name lookup
// and its context menu.

#include "DialFixture.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/Commands.h"
#include "common/ConnectObj.h"
#include "common/Format.h"
#include "common/Settings.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "dial/ConnectionLines.h"
#include "dial/DialEngine.h"
#include "dial/SkyBackground.h"

#include <QComboBox>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

using namespace platform;

namespace {

// Taking the field as an array reference keeps its size in the type for StoreText; a bare char
// pointer would not compile here.
template <std::size_t N> void Put(char (&field)[N], const char* text) {
    StoreText(field, QString::fromUtf8(text));
}

// A phonebook with one connection's projections as the test sets them.
class ProjectionRas : public FakeRas {
public:
    // The count lets a test see that a pass ran: refreshCommandRedrawsAndRunsAPass compares it
    // before and after the command.
    DWORD RasEnumConnectionsA(RASCONNA* connections, DWORD* byteSize, DWORD* count) override {
        ++m_enumerations;
        return FakeRas::RasEnumConnectionsA(connections, byteSize, count);
    }

    // Each protocol has its own optional record, so a test can give or withdraw one without
    // touching the others. The byte size is ignored: the caller's buffer must hold the whole
    // record of the type it asks for.
    DWORD RasGetProjectionInfoA(HRASCONN, RASPROJECTION type, void* record, DWORD*) override {
        switch (type) {
        case RASP_PppIp:
            return Give(m_ip, record);
        case RASP_PppIpx:
            return Give(m_ipx, record);
        case RASP_PppNbf:
            return Give(m_nbf, record);
        }
        return ERROR_INVALID_PARAMETER;
    }

    void GiveIp(const char* own, const char* server) {
        // Starting from an empty record clears what an earlier call left. An empty own address
        // still means that the protocol is given, which differs from resetting m_ip.
        m_ip = RASPPPIPA{};
        Put(m_ip->szIpAddress, own);
        Put(m_ip->szServerIpAddress, server);
    }

    // An empty optional is a protocol the connection does not have; the call for it is answered
    // with ERROR_PROTOCOL_NOT_CONFIGURED.
    std::optional<RASPPPIPA> m_ip;
    std::optional<RASPPPIPXA> m_ipx;
    std::optional<RASPPPNBFA> m_nbf;
    int m_enumerations = 0;

private:
    template <class Record> static DWORD Give(const std::optional<Record>& given, void* record) {
        if (!given) {
            return ERROR_PROTOCOL_NOT_CONFIGURED;
        }
        // The copy replaces the caller's whole record, including the fields it filled in before
        // the call.
        std::memcpy(record, &*given, sizeof(Record));
        return RAS_SUCCESS;
    }
};

// Stands in for the main frame towards the tree, the pane and the engine. The pane writes the
// elapsed time and cost into the title of m_window, where tests read them.
class FakeHost : public IDialHost {
public:
    void LogTrace(const QString& text) override { m_trace.append(text); }
    void ReportRasError(uint32_t) override {}
    QComboBox* ProviderSelector() override { return m_selector; }
    QString StartDirectory() const override { return {}; }
    QWidget* Window() override { return &m_window; }
    bool SetDeferredAction(int) override { return true; }
    void ShowDialingTrace() override {}
    void LaunchApplications() override {}
    void CloseLaunchedApps() override {}

    QStringList m_trace;
    QComboBox* m_selector = new QComboBox; // the tree pane takes it
    QWidget m_window;
};

// A lookup the test lets finish when it chooses.
class HeldLookup {
public:
    // The function runs on a thread other than the test's, or its wait would block the test before
    // it could call Release. It captures this, so a HeldLookup is declared before the PaneFixture:
    // the fixture then goes first, and its pane waits for a running lookup.
    HostLookupFunction Function() {
        return [this](bool resolve) {
            ++m_calls;
            m_resolve = resolve;
            // A promise gives out its future once and takes one value, so a HeldLookup serves a
            // single lookup; a second call would throw. A Release that comes before this wait is
            // not lost, as the future is then ready at once.
            m_release.get_future().wait();
            CHostLookupResult result = m_result;
            // As with the real lookup, an address is part of the answer only when resolving was
            // asked for.
            if (!resolve) {
                result.ipAddress.clear();
            }
            return result;
        };
    }
    void Release() { m_release.set_value(); }

    std::promise<void> m_release;
    CHostLookupResult m_result{true, "testhost", "192.0.2.7"};
    // Atomic because the lookup's thread writes these while the test's thread polls them.
    std::atomic<int> m_calls = 0;
    std::atomic<bool> m_resolve = false;
};

// The pane with a tree that has the entry "Acme" of the primary provider, which charges
// 0.10 a minute all week, and the engine that joins them.
struct PaneFixture {
    // The names and the service are in place before the tree is built and updated. The pane and
    // the tree come before the engine, which takes pointers to both, and the pane learns of the
    // engine last.
    explicit PaneFixture(const QStringList& names = {QStringLiteral("Acme")}) {
        ras.m_names = names;
        platform.setRas(&ras);
        tree = std::make_unique<CRASTreeView>(&host, &doc, nullptr);
        tree->OnInitialUpdate();
        auto provider = std::make_unique<CProviderObj>();
        provider->m_rates.front()->m_rate = 0.10f;
        AddProvider(host.m_selector, LoadStr(IDS_PRIMARY_PROVIDER), std::move(provider));
        pane = std::make_unique<CActiveConnView>(&host, &doc, nullptr);
        // The stub answers at once with a name and no address, so a test does not depend on this
        // machine's network. Tests about the lookup set their own function before the first pass.
        pane->SetHostLookup([](bool) { return CHostLookupResult{true, "testhost", {}}; });
        engine = std::make_unique<CDialEngine>(host, &doc, tree.get(), pane.get());
        pane->SetEngine(engine.get());
    }
    // The body runs before the members are destroyed, while the tree and the selector it took over
    // still exist.
    ~PaneFixture() {
        // The selector dies with the tree; its records are ours to delete.
        ReleaseProviders(host.m_selector);
    }
    // The tree, the pane and the engine keep addresses of members, which a copy would leave
    // pointing into the first fixture.
    PaneFixture(const PaneFixture&) = delete;
    PaneFixture& operator=(const PaneFixture&) = delete;

    // A complete connection of "Acme" that came up 65 seconds ago.
    CConnectObj& Connect() {
        // The record is put straight into the pane without a dial. The returned reference is good
        // until m_pConnection is reset or Connect is called again.
        auto record = std::make_unique<CConnectObj>();
        Put(record->m_entryName, "Acme");
        Put(record->m_deviceName, "Simulated Modem");
        Put(record->m_deviceType, "modem");
        record->m_hRasConn = 7;
        // The time comes from the test platform's clock, which tests move with advance, so the
        // elapsed time is exact: 65 seconds reads as "0 00:01:05".
        record->m_connectTime = platform.clock().now() - 65;
        record->m_connectedWindow = std::make_unique<CConnectedToInfo>();
        Put(record->m_connectedWindow->m_speedText, "28800");
        Put(record->m_connectedWindow->m_detailText, "PPP: Internet");
        // The handle, the connected-to window and this flag together are what the document takes
        // for a connection; tests clear the flag to get one still coming up.
        record->m_complete = 1;
        pane->m_pConnection = std::move(record);
        return *pane->m_pConnection;
    }

    CProviderObj* Provider() {
        return FindProvider(host.m_selector, LoadStr(IDS_PRIMARY_PROVIDER));
    }

    // The ids in the order of display, which need not be ascending: a first pass with an IP
    // address gives 0, 1, 4, 5, 2, 3.
    QList<int> LineIds() const {
        QList<int> ids;
        for (const auto& line : pane->Lines()) {
            ids.append(line->m_id);
        }
        return ids;
    }

    QString LineText(int id) const {
        for (const auto& line : pane->Lines()) {
            if (line->m_id == id) {
                return line->m_text;
            }
        }
        // A missing line gets a text of its own, so a failed comparison shows that the line is
        // absent and not merely empty.
        return QStringLiteral("<none>");
    }

    // m_lastRect is filled by painting, so tests of repainted areas show the pane first. A failed
    // check here returns from Show only; the test is marked as failed but goes on.
    void Show(int width = 640, int height = 200) {
        pane->resize(width, height);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    }

    // Members are destroyed from the bottom up: the engine before the pane and the tree it points
    // to, and those before the document, the host, the platform and the service.
    ProjectionRas ras;
    TestPlatform platform;
    FakeHost host;
    CDialvaneDoc doc;
    std::unique_ptr<CRASTreeView> tree;
    std::unique_ptr<CActiveConnView> pane;
    std::unique_ptr<CDialEngine> engine;
};

// Collects the region of every paint event the pane gets.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            m_regions.append(static_cast<QPaintEvent*>(event)->region());
        }
        // False lets the event go on to the pane, which still paints itself.
        return false;
    }
    QList<QRegion> m_regions;
};

// Paints whatever the widgets have asked to be repainted so far: a change asks by posting an
// update request, so once none is queued, nothing asked for is left unpainted.
void PaintPendingUpdates() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Looks for an exact match, so the blended pixels at the edges of smoothed letters do not count.
// The area includes its last row and column and must lie within the image; an empty area gives
// false.
bool HasColour(const QImage& image, const QRect& area, QRgb colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Tests that need a pane build their own PaneFixture, so no record, line or price carries over
// from one test or data row to the next.
class ConnectionPaneTest : public QObject {
    Q_OBJECT
private slots:
    void linesFollowTheRecord_data();
    void linesFollowTheRecord();
    void laterIpProjectionIsAppendedBelow();
    void clearedLinesStartAgainFromTheTop();
    void incompleteConnectionHasNoLines();
    void projectionPassPricesAndTitles();
    void connectionWithoutProviderIsNotShownConnected_data();
    void connectionWithoutProviderIsNotShownConnected();
    void longTextsAreCutToTheirFields();

    void setLineRepaintsOnlyTheChangedLine();
    void changingALineNeverDrawnRepaintsThePane();
    void firstLineBigAndBlueOthersSmallAndBlack();
    void backgroundFollowsSetting_data();
    void backgroundFollowsSetting();
    void skyDarkensUpwardsUnderWhiteClouds_data();
    void skyDarkensUpwardsUnderWhiteClouds();
    void wholeProductNameShowsInAnyFace_data();
    void wholeProductNameShowsInAnyFace();

    void hostNameAppearsWhenTheLookupEnds();
    void lookupResolvesAnAddressOnlyWhenNoneWasGiven();
    void failedLookupIsTriedAgain();
    void lookupOutlivingTheConnectionTouchesNothing();
    void paneDestructionWaitsForTheLookup();
    void realLookupGivesThisHostsName();

    void contextMenu_data();
    void contextMenu();
    void refreshCommandRedrawsAndRunsAPass();
};

// In these rows "N/A" stands for a protocol the connection does not have, an empty text for one
// given without an address, and other text for the address. Ids 0 to 3 are the connection, rate,
// device and type lines, 4 and 5 host name and IP address, 6 IPX and 7 NetBEUI. On a first build
// the protocol lines come between the rate and the device.
void ConnectionPaneTest::linesFollowTheRecord_data() {
    QTest::addColumn<QByteArray>("ip");
    QTest::addColumn<QByteArray>("serverIp");
    QTest::addColumn<QByteArray>("ipx");
    QTest::addColumn<QByteArray>("netbeui");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("protocolTexts"); // lines 4 to 7 as they appear

    QTest::newRow("TCP/IP only") << QByteArray("10.0.0.2") << QByteArray("10.0.0.1")
                                 << QByteArray("N/A") << QByteArray("N/A")
                                 << QList<int>{0, 1, 4, 5, 2, 3}
                                 << QStringList{"Your host name: testhost",
                                                "Your IP address: 10.0.0.2, server IP: 10.0.0.1"};
    QTest::newRow("no server address")
        << QByteArray("10.0.0.2") << QByteArray() << QByteArray("N/A") << QByteArray("N/A")
        << QList<int>{0, 1, 4, 5, 2, 3}
        << QStringList{"Your host name: testhost", "Your IP address: 10.0.0.2"};
    QTest::newRow("every protocol")
        << QByteArray("10.0.0.2") << QByteArray("10.0.0.1") << QByteArray("00000001:00A0C9")
        << QByteArray("WORKSTATION") << QList<int>{0, 1, 4, 5, 6, 7, 2, 3}
        << QStringList{"Your host name: testhost", "Your IP address: 10.0.0.2, server IP: 10.0.0.1",
                       "IPX address is 00000001:00A0C9",
                       "NetBEUI workstation address WORKSTATION, lana 3"};
    QTest::newRow("given without addresses")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray()
        << QList<int>{0, 1, 4, 6, 7, 2, 3}
        << QStringList{"TCP/IP protocol established, unspecified host address",
                       "IPX protocol established, unspecified host address",
                       "NetBEUI protocol established, unspecified host address"};
    QTest::newRow("none given") << QByteArray("N/A") << QByteArray("N/A") << QByteArray("N/A")
                                << QByteArray("N/A") << QList<int>{0, 1, 2, 3} << QStringList{};
}

// Fills the record by hand and calls UpdateConnectionText directly, so the lines are checked
// without a projection pass, prices or a lookup.
void ConnectionPaneTest::linesFollowTheRecord() {
    QFETCH(QByteArray, ip);
    QFETCH(QByteArray, serverIp);
    QFETCH(QByteArray, ipx);
    QFETCH(QByteArray, netbeui);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, protocolTexts);

    PaneFixture f;
    CConnectObj& record = f.Connect();
    Put(record.m_hostName, "testhost");
    Put(record.m_ipAddress, ip.constData());
    Put(record.m_serverIpAddress, serverIp.constData());
    Put(record.m_ipxAddress, ipx.constData());
    Put(record.m_netbeuiName, netbeui.constData());
    record.m_lana = 3;
    Put(record.m_rateText, "0.10");
    f.pane->UpdateConnectionText();

    QCOMPARE(f.LineIds(), ids);
    QCOMPARE(f.LineText(0), QStringLiteral("Connected to Acme at 28800 bps"));
    QCOMPARE(f.LineText(1), QStringLiteral("Rate: $0.10/Min"));
    QCOMPARE(f.LineText(2), QStringLiteral("Device is a Simulated Modem modem"));
    QCOMPARE(f.LineText(3), QStringLiteral("Connect type: PPP: Internet system"));
    // Collected in display order, so the comparison covers the order of the protocol lines as well
    // as their texts.
    QStringList shown;
    for (const auto& line : f.pane->Lines()) {
        if (line->m_id >= 4) {
            shown.append(line->m_text);
        }
    }
    QCOMPARE(shown, protocolTexts);
    for (const auto& line : f.pane->Lines()) {
        QCOMPARE(line->m_emphasis, line->m_id == 0);
        // The pane was never shown, so no line has a place yet.
        QVERIFY(line->m_lastRect.isEmpty());
    }
}

// The first pass has no projections and builds only 0, 1, 2, 3. Lines that a later pass adds go to
// the end, so 4 and 5 do not push apart lines already on show.
void ConnectionPaneTest::laterIpProjectionIsAppendedBelow() {
    PaneFixture f;
    f.Connect();
    f.pane->UpdateProjection();
    QCOMPARE(f.LineIds(), (QList<int>{0, 1, 2, 3}));

    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    f.pane->UpdateProjection();
    QCOMPARE(f.LineIds(), (QList<int>{0, 1, 2, 3, 4, 5}));
    QCOMPARE(f.LineText(5), QStringLiteral("Your IP address: 10.0.0.2, server IP: 10.0.0.1"));

    // The projection going away again leaves the lines as they were.
    f.ras.m_ip.reset();
    f.pane->UpdateProjection();
    QCOMPARE(f.LineIds(), (QList<int>{0, 1, 2, 3, 4, 5}));
    QCOMPARE(f.LineText(5), QStringLiteral("Your IP address: 10.0.0.2, server IP: 10.0.0.1"));
}

// The first two passes leave 4 and 5 at the end. Clearing forgets that order, and the next pass,
// which knows the address from the start, puts them right after the rate.
void ConnectionPaneTest::clearedLinesStartAgainFromTheTop() {
    PaneFixture f;
    f.Connect();
    f.pane->UpdateProjection();
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    f.pane->UpdateProjection();
    QCOMPARE(f.LineIds(), (QList<int>{0, 1, 2, 3, 4, 5}));

    f.pane->m_pConnection.reset();
    // The lines belong to the pane and not to the record, so they are cleared by a call of their
    // own.
    f.pane->ClearLines();
    QVERIFY(f.pane->Lines().empty());

    f.Connect();
    f.pane->UpdateProjection();
    QCOMPARE(f.LineIds(), (QList<int>{0, 1, 4, 5, 2, 3}));
}

void ConnectionPaneTest::incompleteConnectionHasNoLines() {
    PaneFixture f;
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    f.Connect().m_complete = 0;
    // A known title makes it visible if the pass writes an elapsed time and cost into it.
    f.host.m_window.setWindowTitle(QStringLiteral("Dialvane 95"));
    f.pane->UpdateProjection();
    QVERIFY(f.pane->Lines().empty());
    QCOMPARE(f.host.m_window.windowTitle(), QStringLiteral("Dialvane 95"));
    // The projections are read all the same.
    QCOMPARE(BufferText(f.pane->m_pConnection->m_ipAddress), QStringLiteral("10.0.0.2"));
}

// Follows one pass from the clock to the window: the provider takes the time and works out the
// cost, the record gets the texts, and the title joins them.
void ConnectionPaneTest::projectionPassPricesAndTitles() {
    PaneFixture f;
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    CConnectObj& record = f.Connect();
    f.pane->UpdateProjection();

    CProviderObj* provider = f.Provider();
    QCOMPARE(provider->m_now, f.platform.clock().now());
    QCOMPARE(provider->m_callElapsed, 65);
    QCOMPARE(BufferText(record.m_elapsedText), QStringLiteral("0 00:01:05"));
    QVERIFY(provider->m_callCost > 0.0f);
    // The expected text is made from the provider's own cost, so the test checks that record and
    // title agree with it without fixing how the tariff rounds.
    const QString cost = QString::asprintf("%.2f", double(provider->m_callCost));
    QCOMPARE(BufferText(record.m_costText), cost);
    QCOMPARE(f.host.m_window.windowTitle(), QStringLiteral("0 00:01:05, $") + cost);
    QCOMPARE(BufferText(record.m_rateText), QStringLiteral("0.10"));
    QCOMPARE(f.LineText(1), QStringLiteral("Rate: $0.10/Min"));
    QVERIFY(!provider->m_history.empty()); // the connect record

    // 65 + 3600 = 3665 seconds, which is one hour, one minute and five seconds.
    f.platform.clock().advance(3600);
    f.pane->UpdateProjection();
    QCOMPARE(BufferText(record.m_elapsedText), QStringLiteral("0 01:01:05"));
    QVERIFY(f.host.m_window.windowTitle().startsWith(QStringLiteral("0 01:01:05, $")));
}

void ConnectionPaneTest::connectionWithoutProviderIsNotShownConnected_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("provider");
    // The empty provider tells the test to leave the tree alone; here the record's name has no
    // item to match.
    QTest::newRow("entry not in the tree") << QStringLiteral("Elsewhere") << QString();
    QTest::newRow("provider unknown") << QStringLiteral("Acme") << QStringLiteral("Gone Online");
}

void ConnectionPaneTest::connectionWithoutProviderIsNotShownConnected() {
    QFETCH(QString, entry);
    QFETCH(QString, provider);
    PaneFixture f;
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    CConnectObj& record = f.Connect();
    StoreText(record.m_entryName, entry);
    if (!provider.isEmpty()) {
        // AssignProvider works on the current item, so "Acme" is selected first. The fixture adds
        // only the primary provider to the selector, so the new name finds no record there.
        f.tree->Tree()->setCurrentItem(f.tree->FindEntryItem(QStringLiteral("Acme")));
        f.tree->AssignProvider(provider);
    }
    f.pane->UpdateProjection();
    // The pass keeps the record but takes back its complete flag. With that the document reports
    // no connection, no lines are built and nothing is entered in the provider's history.
    QCOMPARE(record.m_complete, 0);
    QVERIFY(!f.doc.IsConnected());
    QVERIFY(f.pane->Lines().empty());
    QVERIFY(f.Provider()->m_history.empty());
}

// Texts longer than their fixed fields must lose their end and keep a terminator, without spilling
// into the next field.
void ConnectionPaneTest::longTextsAreCutToTheirFields() {
    const QString longName(256, QLatin1Char('e'));
    PaneFixture f({longName});
    CConnectObj& record = f.Connect();
    // The first line would need more than its 300 bytes.
    StoreText(record.m_entryName, longName);
    StoreText(record.m_connectedWindow->m_speedText, QString(40, QLatin1Char('9')));
    f.Provider()->m_rates.front()->m_rate = 123456.0f;
    // A day and 65 seconds at 123456 a minute comes to about 178 million, which with two decimals
    // is 12 characters, too long for the cost field.
    f.platform.clock().advance(24 * 3600);
    f.pane->UpdateProjection();

    // Uncut, the text would take 13 + 256 + 4 + 40 + 4 = 317 bytes. 299 are kept, which with the
    // terminator fill the 300.
    QCOMPARE(f.LineText(0).toUtf8().size(), 299);
    QVERIFY(f.LineText(0).startsWith(QStringLiteral("Connected to eee")));
    QCOMPARE(qstrlen(record.m_costText), 9u);
    // The cost is cut and not rounded: its first nine characters stay as they were.
    QCOMPARE(BufferText(record.m_costText),
             QString::asprintf("%.2f", double(f.Provider()->m_callCost)).left(9));
}

void ConnectionPaneTest::setLineRepaintsOnlyTheChangedLine() {
    PaneFixture f;
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_FANCY_BACKGROUND, 0);
    f.Connect();
    f.Show();
    f.pane->UpdateProjection();
    // The line must have been drawn once, as its last rectangle is the area that a change
    // repaints.
    QTRY_VERIFY(!f.pane->Lines()[1]->m_lastRect.isEmpty());
    PaintPendingUpdates(); // what the first pass asked for lands before the spy looks

    PaintSpy spy(f.pane.get());
    // Copied before the change, because the repaint that follows stores the line's rectangle anew.
    const QRect rateRect = f.pane->Lines()[1]->m_lastRect;
    // The result tells whether a line has this id and not whether the text changed: the same text
    // again also gives true.
    QVERIFY(f.pane->SetLine(LINE_RATE, QStringLiteral("Rate: $0.20/Min")));
    QTRY_COMPARE(spy.m_regions.size(), 1);
    QCOMPARE(spy.m_regions[0], QRegion(rateRect));

    // The same text again asks for nothing, nor does an id no line has.
    QVERIFY(f.pane->SetLine(LINE_RATE, QStringLiteral("Rate: $0.20/Min")));
    QVERIFY(!f.pane->SetLine(LINE_IPX, QStringLiteral("IPX address is 1")));
    PaintPendingUpdates();
    QCOMPARE(spy.m_regions.size(), 1);

    // Lines appended by a later pass were never drawn: the whole pane.
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    f.pane->UpdateProjection();
    QTRY_VERIFY(spy.m_regions.size() >= 2);
    QCOMPARE(spy.m_regions[1], QRegion(f.pane->rect()));
}

void ConnectionPaneTest::changingALineNeverDrawnRepaintsThePane() {
    PaneFixture f;
    f.Connect();
    // Builds the lines while the pane is still hidden, so they exist without having been painted.
    f.pane->UpdateConnectionText();
    // Lines are there but, while the connection is not complete, not drawn.
    f.pane->m_pConnection->m_complete = 0;
    f.Show();
    PaintPendingUpdates();
    QVERIFY(f.pane->Lines()[1]->m_lastRect.isEmpty());
    // Setting the flag asks for no repaint by itself, so the one paint counted below comes from
    // SetLine. With an empty last rectangle there is no smaller area to ask for, and the whole
    // pane is painted.
    f.pane->m_pConnection->m_complete = 1;

    PaintSpy spy(f.pane.get());
    QVERIFY(f.pane->SetLine(LINE_RATE, QStringLiteral("Rate: $0.20/Min")));
    QTRY_COMPARE(spy.m_regions.size(), 1);
    QCOMPARE(spy.m_regions[0], QRegion(f.pane->rect()));
    QVERIFY(!f.pane->Lines()[1]->m_lastRect.isEmpty());
}

void ConnectionPaneTest::firstLineBigAndBlueOthersSmallAndBlack() {
    PaneFixture f;
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_FANCY_BACKGROUND, 0);
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    f.Connect();
    f.Show(640, 200);
    f.pane->UpdateProjection();
    // grab paints the pane at once, so the rectangles read below belong to this very image. The
    // fixed format makes the pixels comparable with qRgb values.
    const QImage image = f.pane->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const auto& lines = f.pane->Lines();
    QCOMPARE(lines.size(), std::size_t(6));
    int y = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRect rect = lines[i]->m_lastRect;
        QVERIFY(!rect.isEmpty());
        // The lines are stacked from y = 0 without gaps or overlap: each begins on the row after
        // the one before it.
        QCOMPARE(rect.top(), y);
        y = rect.bottom() + 1;
        // Centred: as far from the left edge as from the right one.
        QVERIFY(qAbs(rect.left() - (640 - 1 - rect.right())) <= 2);
        // Inside the grey background's black border.
        const QRect inside = rect.adjusted(0, 1, 0, 0);
        const bool blue = HasColour(image, inside, qRgb(0, 0, 255));
        const bool black = HasColour(image, inside, qRgb(0, 0, 0));
        // The first line begins on the border's top row. Had that row not been left out, its black
        // would make the blue line look black too.
        QCOMPARE(blue, i == 0);
        QCOMPARE(black, i != 0);
    }
    const int big = lines[0]->m_lastRect.height();
    const int small = lines[1]->m_lastRect.height();
    QVERIFY2(big > small, qPrintable(QStringLiteral("%1 %2").arg(big).arg(small)));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        QCOMPARE(lines[i]->m_lastRect.height(), small);
    }
    // The sizes are near 28 and 20 pixels; the margin of two allows for fonts with slightly
    // different metrics.
    QVERIFY(qAbs(big - 28) <= 2);
    QVERIFY(qAbs(small - 20) <= 2);
}

void ConnectionPaneTest::backgroundFollowsSetting_data() {
    QTest::addColumn<int>("fancy");
    QTest::newRow("sky") << 1;
    QTest::newRow("grey") << 0;
}

// Samples single pixels of the grabbed pane for the background and small areas for the product
// name, which is drawn over either background.
void ConnectionPaneTest::backgroundFollowsSetting() {
    QFETCH(int, fancy);
    PaneFixture f;
    WriteSettingInt(IDS_SECTION_GENERAL, IDS_FANCY_BACKGROUND, fancy);
    // 744 by 248 is exactly twice the picture's 372 by 124, so each of its pixels covers a block
    // of two by two and can be looked up without blending.
    f.Show(744, 248);
    const QImage image = f.pane->grab().toImage().convertToFormat(QImage::Format_RGB32);

    const QRgb grey = qRgb(192, 192, 192);
    const QPoint middle(600, 10);
    if (fancy != 0) {
        // The picture stretched twice over: its pixel (300, 5) lands at (600, 10).
        const QImage sky = SkyBackground();
        QCOMPARE(sky.size(), QSize(372, 124));
        QVERIFY(sky.colorCount() <= 256);
        QCOMPARE(image.pixel(middle), sky.pixel(300, 5));
        // The last pixel checks the far corner: 743 / 2 = 371 and 247 / 2 = 123, the picture's own
        // last column and row.
        QCOMPARE(image.pixel(743, 247), sky.pixel(371, 123));
    } else {
        QCOMPARE(image.pixel(middle), grey);
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0)); // the default pen's border
    }
    // The product name runs up the left edge: white "Dialvane " at the bottom, black "95"
    // above it, nothing of it to the right.
    // x = 0 is the grey background's border.
    QVERIFY(HasColour(image, QRect(1, 248 - 80, 39, 75), qRgb(255, 255, 255)));
    QVERIFY(HasColour(image, QRect(1, 20, 39, 98), qRgb(0, 0, 0)));
    if (fancy == 0) {
        // Checked on grey only, since the sky has white clouds of its own. The area begins right
        // of the name and stays inside the border.
        QVERIFY(!HasColour(image, QRect(60, 1, 680, 246), qRgb(255, 255, 255)));
    }
    // No lines while not connected.
    QVERIFY(!HasColour(image, QRect(100, 0, 544, 28), qRgb(0, 0, 255)));
}

void ConnectionPaneTest::wholeProductNameShowsInAnyFace_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("height");
    QTest::newRow("Arial's metrics, built-in height") << "Liberation Sans" << 150;
    QTest::newRow("only DejaVu, built-in height") << "DejaVu Sans" << 150;
    QTest::newRow("only DejaVu, short pane") << "DejaVu Sans" << 90;
}

// A clean system may have nothing but DejaVu, whose wider letters ran "95" off the top.
void ConnectionPaneTest::wholeProductNameShowsInAnyFace() {
    QFETCH(QString, face);
    QFETCH(int, height);
    // A further substitute is added behind those already listed, so the old list must go first or
    // its face would still be chosen.
    QFont::removeSubstitutions(QStringLiteral("Arial"));
    QFont::insertSubstitution(QStringLiteral("Arial"), face);
    // Substitutions hold for the whole application. The guard puts them back even when a failed
    // check leaves the test early, so later tests keep their usual fonts.
    const auto restore = qScopeGuard([] {
        QFont::removeSubstitutions(QStringLiteral("Arial"));
        InstallFontSubstitutes();
    });
    // Makes sure that the face is really in use; where it is not installed, the measurements below
    // would be of some other font.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Arial"))).family(), face);

    // Room above the pane shows whatever would have been cut off.
    const int above = 100;
    // For a height of 150 the image has 250 rows, and the pane's top edge is row 100. Ink in rows
    // 0 to 99 would have been lost above the pane.
    QImage image(60, above + height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        painter.translate(0, above);
        DrawProductName(painter, height);
    }
    // The limits start beyond the image. If nothing were drawn, top would stay at its height and
    // bottom at -1, and the check of the name's length would fail.
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    QVERIFY2(top >= above, qPrintable(QStringLiteral("%1 pixels cut off").arg(above - top)));
    // Made smaller only as far as needed: the name still runs most of the pane's height.
    QVERIFY2(bottom - top > height * 3 / 4, qPrintable(QString::number(bottom - top)));
    // Black in the upper half shows that the digits are there, and not only the white part of the
    // name below them.
    QVERIFY(HasColour(image, QRect(0, above, 60, height / 2), qRgb(0, 0, 0)));
}

void ConnectionPaneTest::skyDarkensUpwardsUnderWhiteClouds_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("clear sky at the top") << QPoint(0, 0) << qRgb(40, 96, 200);
    QTest::newRow("clear sky at the bottom") << QPoint(186, 123) << qRgb(170, 206, 246);
    QTest::newRow("inside a cloud") << QPoint(62, 60) << qRgb(255, 255, 255);
    // Where two puffs overlap the white must stay full, with no seam or darker blend between them.
    QTest::newRow("where two puffs meet") << QPoint(75, 63) << qRgb(255, 255, 255);
    QTest::newRow("inside the right-hand cloud") << QPoint(330, 82) << qRgb(255, 255, 255);
    QTest::newRow("top right corner") << QPoint(371, 0) << qRgb(40, 96, 200);
}

void ConnectionPaneTest::skyDarkensUpwardsUnderWhiteClouds() {
    QFETCH(QPoint, at);
    QFETCH(QRgb, colour);
    // Going through QColor compares red, green and blue without the alpha byte, and a failure
    // prints readable colours.
    QCOMPARE(QColor(SkyBackground().pixel(at)), QColor(colour));
}

void ConnectionPaneTest::hostNameAppearsWhenTheLookupEnds() {
    // Declared before the fixture and so destroyed after it: the lookup function uses this object
    // for as long as the pane may run it.
    HeldLookup lookup;
    PaneFixture f;
    f.pane->SetHostLookup(lookup.Function());
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    f.Connect();
    f.pane->UpdateProjection();
    QVERIFY(f.pane->HostLookupRunning());
    // The line appears at once with an empty name; the pass does not wait for the lookup.
    QCOMPARE(f.LineText(LINE_HOST), QStringLiteral("Your host name: "));
    QTRY_COMPARE(lookup.m_calls.load(), 1);

    // At most one lookup at a time.
    f.pane->UpdateProjection();
    QVERIFY(f.pane->HostLookupRunning());
    // The projection gave an address, so only the name is asked for.
    QCOMPARE(lookup.m_resolve.load(), false);

    lookup.Release();
    // QTRY_VERIFY runs the event loop while it waits, and the result reaches the pane and its
    // lines from there.
    QTRY_VERIFY(!f.pane->HostLookupRunning());
    QCOMPARE(BufferText(f.pane->m_pConnection->m_hostName), QStringLiteral("testhost"));
    QCOMPARE(f.LineText(LINE_HOST), QStringLiteral("Your host name: testhost"));
    // The projection's address stays.
    QCOMPARE(BufferText(f.pane->m_pConnection->m_ipAddress), QStringLiteral("10.0.0.2"));

    // Known now: no further lookups.
    f.pane->UpdateProjection();
    QVERIFY(!f.pane->HostLookupRunning());
    // A record whose host name is filled in starts no lookup, so the count stays at one.
    QCOMPARE(lookup.m_calls.load(), 1);
}

void ConnectionPaneTest::lookupResolvesAnAddressOnlyWhenNoneWasGiven() {
    HeldLookup lookup;
    PaneFixture f;
    f.pane->SetHostLookup(lookup.Function());
    // The protocol is given but without an own address, and that is what makes the pass ask for
    // resolving.
    f.ras.GiveIp("", "10.0.0.1");
    f.Connect();
    f.pane->UpdateProjection();
    // Until the lookup ends, the host line carries the notice. The result then turns it into the
    // host name and brings in the line for the address.
    QCOMPARE(f.LineText(LINE_HOST),
             QStringLiteral("TCP/IP protocol established, unspecified host address"));
    QTRY_COMPARE(lookup.m_calls.load(), 1);
    QCOMPARE(lookup.m_resolve.load(), true);

    lookup.Release();
    QTRY_VERIFY(!f.pane->HostLookupRunning());
    // An address the projection left empty is filled from the lookup; one it did give would stay.
    QCOMPARE(BufferText(f.pane->m_pConnection->m_ipAddress), QStringLiteral("192.0.2.7"));
    QCOMPARE(f.LineText(LINE_HOST), QStringLiteral("Your host name: testhost"));
    QCOMPARE(f.LineText(LINE_IP),
             QStringLiteral("Your IP address: 192.0.2.7, server IP: 10.0.0.1"));
}

void ConnectionPaneTest::failedLookupIsTriedAgain() {
    PaneFixture f;
    int calls = 0;
    // An empty result stands for a lookup that found nothing.
    f.pane->SetHostLookup([&calls](bool) {
        ++calls;
        return CHostLookupResult{};
    });
    f.ras.GiveIp("10.0.0.2", "10.0.0.1");
    f.Connect();
    f.pane->UpdateProjection();
    QTRY_VERIFY(!f.pane->HostLookupRunning());
    QCOMPARE(f.LineText(LINE_HOST), QStringLiteral("Your host name: "));
    // The record still has no host name, so the next pass starts a second lookup.
    f.pane->UpdateProjection();
    QTRY_VERIFY(!f.pane->HostLookupRunning());
    QCOMPARE(calls, 2);

    // Without an IP projection there is nothing to look up for.
    f.ras.m_ip.reset();
    // The new record has no host name either, yet the count stays at two: the missing IP
    // projection alone keeps the lookup from starting.
    f.pane->m_pConnection.reset();
    f.pane->ClearLines();
    f.Connect();
    f.pane->UpdateProjection();
    QVERIFY(!f.pane->HostLookupRunning());
    QCOMPARE(calls, 2);
}

// The result goes to whatever record the pane holds when the lookup ends, and not to the one it
// was started for: first there is none, then a newer one.
void ConnectionPaneTest::lookupOutlivingTheConnectionTouchesNothing() {
    HeldLookup lookup;
    HeldLookup second;
    PaneFixture f;
    f.pane->SetHostLookup(lookup.Function());
    f.ras.GiveIp("", "10.0.0.1");
    f.Connect();
    f.pane->UpdateProjection();
    QTRY_COMPARE(lookup.m_calls.load(), 1);

    // Hung up while the lookup runs; the record is gone when it ends.
    f.pane->m_pConnection.reset();
    f.pane->ClearLines();
    lookup.Release();
    // The result arrives while the pane has no record. It must be dropped without creating a
    // record or lines.
    QTRY_VERIFY(!f.pane->HostLookupRunning());
    QVERIFY(f.pane->m_pConnection == nullptr);
    QVERIFY(f.pane->Lines().empty());

    // A lookup that ends after a new connection came up fills that one in.
    f.pane->SetHostLookup(second.Function());
    f.ras.GiveIp("10.0.0.9", "10.0.0.1");
    f.Connect();
    f.pane->UpdateProjection();
    f.pane->m_pConnection.reset();
    f.ras.GiveIp("", "10.0.0.1");
    // No pass runs on this record before the release, so its name and address are still empty and
    // show exactly what the late result writes.
    CConnectObj& next = f.Connect();
    second.Release();
    QTRY_VERIFY(!f.pane->HostLookupRunning());
    // The name is that of this machine, so it is just as right for the newer connection.
    QCOMPARE(BufferText(next.m_hostName), QStringLiteral("testhost"));
    // It was started for an address already known: it resolved nothing to write.
    QCOMPARE(second.m_resolve.load(), false);
    QCOMPARE(BufferText(next.m_ipAddress), QString());
}

void ConnectionPaneTest::paneDestructionWaitsForTheLookup() {
    std::atomic<bool> finished = false;
    {
        PaneFixture f;
        f.pane->SetHostLookup([&finished](bool) {
            // Long enough for the pane's destruction to begin while the lookup still runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
            return CHostLookupResult{true, "late", {}};
        });
        f.ras.GiveIp("10.0.0.2", "10.0.0.1");
        f.Connect();
        f.pane->UpdateProjection();
        QVERIFY(f.pane->HostLookupRunning());
        // The engine goes first because it points to the pane.
        f.engine.reset();
        f.pane.reset();
        // The destructor must not return before the function has ended, as the function could
        // otherwise write to objects that are gone; the flag here outlives the fixture to show it.
        QVERIFY(finished.load());
    }
    // Its result was never delivered to the destroyed pane.
    QCoreApplication::processEvents();
}

// Runs the lookup the program itself uses, once directly and once through the pane, against the
// name Qt reports for this machine.
void ConnectionPaneTest::realLookupGivesThisHostsName() {
    const CHostLookupResult plain = LookUpThisHost(false);
    QVERIFY(plain.found);
    QCOMPARE(QString::fromUtf8(plain.hostName), QSysInfo::machineHostName());
    QVERIFY(plain.ipAddress.isEmpty());

    PaneFixture f;
    f.pane->SetHostLookup(LookUpThisHost);
    // The empty own address makes the pass ask for resolving too, which the direct call above did
    // not.
    f.ras.GiveIp("", "10.0.0.1");
    f.Connect();
    f.pane->UpdateProjection();
    // A resolver that gives no answer can take many seconds, so the wait is longer than usual.
    QTRY_VERIFY_WITH_TIMEOUT(!f.pane->HostLookupRunning(), 20000);
    QCOMPARE(BufferText(f.pane->m_pConnection->m_hostName), QSysInfo::machineHostName());
    const QString address = BufferText(f.pane->m_pConnection->m_ipAddress);
    // Resolving this host's own name may fail where no resolver knows it; then nothing.
    if (!address.isEmpty()) {
        // Three dots mean a dotted IPv4 address; which one depends on the machine. "Your IP
        // address: " is 17 characters long.
        QCOMPARE(address.count(QLatin1Char('.')), 3);
        QCOMPARE(f.LineText(LINE_IP).left(17), QStringLiteral("Your IP address: "));
    }
}

void ConnectionPaneTest::contextMenu_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << true;
    QTest::newRow("not connected") << false;
}

void ConnectionPaneTest::contextMenu() {
    QFETCH(bool, connected);
    PaneFixture f;
    // The record exists in both rows; only its complete flag decides whether Refresh can be
    // chosen.
    f.Connect().m_complete = connected ? 1 : 0;
    const std::unique_ptr<QMenu> menu = f.pane->CreateContextMenu();
    QCOMPARE(menu->objectName(), QStringLiteral("ACTIVECON"));
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QStringLiteral("Refresh"));
    QCOMPARE(actions[0]->data().toInt(), 159);
    QCOMPARE(actions[0]->isEnabled(), connected);
    QCOMPARE(actions[1]->text(), QStringLiteral("&Change font..."));
    // Changing the font is disabled whether connected or not.
    QVERIFY(!actions[1]->isEnabled());

    CCmdUI ui{ID_REFRESH_CONNECTION};
    // True means that the pane answers for this command, and the state it sets must match the one
    // its own menu shows. For the font command it returns false and leaves the state alone.
    QVERIFY(f.pane->OnUpdateCommand(ui));
    QCOMPARE(ui.enabled, connected);
    CCmdUI font{ID_CHANGE_FONT};
    QVERIFY(!f.pane->OnUpdateCommand(font));
}

void ConnectionPaneTest::refreshCommandRedrawsAndRunsAPass() {
    PaneFixture f;
    f.Connect();
    f.Show();
    PaintSpy spy(f.pane.get());
    const int before = f.ras.m_enumerations;
    QVERIFY(f.pane->OnCommand(ID_REFRESH_CONNECTION));
    // Redrawn at once, whole, before the pass.
    QCOMPARE(spy.m_regions.size(), 1);
    QCOMPARE(spy.m_regions[0], QRegion(f.pane->rect()));
    // The command runs exactly one pass, which asks the service for its connections once.
    QCOMPARE(f.ras.m_enumerations, before + 1);
    QVERIFY(!f.pane->OnCommand(ID_CHANGE_FONT));
}

QTEST_MAIN(ConnectionPaneTest)
#include "tst_connpane.moc"
