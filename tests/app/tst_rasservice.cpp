// Which remote access service a run uses.
#include "app/RasServiceChoice.h"

#include <QTest>

// The test tables carry the enum in a QVariant, so addColumn and QFETCH need it declared as a
// metatype, at global scope and ahead of their first use.
Q_DECLARE_METATYPE(CRasServiceRule)

class RasServiceTest : public QObject {
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void switchIsTakenOutOfTheCommandLine();
    void choice_data();
    void choice();
};

void RasServiceTest::rule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");
    QTest::addColumn<CRasServiceRule>("rule");
    QTest::newRow("simulated") << "simulated" << true << CRasServiceRule::Simulated;
    QTest::newRow("stored spelling") << "NetworkManager" << true << CRasServiceRule::NetworkManager;
    QTest::newRow("switch spelling") << "networkmanager" << true << CRasServiceRule::NetworkManager;
    QTest::newRow("auto") << "AUTO" << true << CRasServiceRule::Auto;
    // A text that is no rule has a filler in the rule column; rule() compares that column only
    // when known is true.
    QTest::newRow("empty") << "" << false << CRasServiceRule::Auto;
    QTest::newRow("other") << "nm" << false << CRasServiceRule::Auto;
}

void RasServiceTest::rule() {
    QFETCH(QString, text);
    QFETCH(bool, known);
    QFETCH(CRasServiceRule, rule);
    const auto parsed = ParseRasServiceRule(text);
    // Checked before the dereference below: QCOMPARE leaves the test on a mismatch, so an empty
    // result is not dereferenced.
    QCOMPARE(parsed.has_value(), known);
    if (known)
        QCOMPARE(*parsed, rule);
}

void RasServiceTest::switchIsTakenOutOfTheCommandLine() {
    // The switch stands between two others, so the comparison below shows both neighbours kept, in
    // order, with the program name still first.
    const QStringList arguments{"dialvane", "/PROVIDER:Home", "--service=simulated",
                                "/DISCONNECT:5"};
    QCOMPARE(RasServiceSwitch(arguments), std::optional<QString>("simulated"));
    QCOMPARE(WithoutRasServiceSwitch(arguments),
             (QStringList{"dialvane", "/PROVIDER:Home", "/DISCONNECT:5"}));
    QCOMPARE(RasServiceSwitch({"dialvane", "/PROVIDER:Home"}), std::nullopt);
    // The last one given counts, as with the other switches.
    QCOMPARE(RasServiceSwitch({"x", "--SERVICE=auto", "--service=networkmanager"}),
             std::optional<QString>("networkmanager"));
}

void RasServiceTest::choice_data() {
    QTest::addColumn<CRasServiceRule>("rule");
    QTest::addColumn<bool>("onBus");
    QTest::addColumn<bool>("emptyPhonebook");
    QTest::addColumn<bool>("networkManager");
    QTest::newRow("simulated, daemon there") << CRasServiceRule::Simulated << true << true << false;
    QTest::newRow("networkmanager, no daemon")
        << CRasServiceRule::NetworkManager << false << false << true;
    QTest::newRow("auto, daemon, empty phonebook") << CRasServiceRule::Auto << true << true << true;
    // With the daemon on the bus, auto turns on the phonebook alone: empty gives NetworkManager in
    // the row above, own entries do not.
    QTest::newRow("auto, daemon, own entries") << CRasServiceRule::Auto << true << false << false;
    QTest::newRow("auto, no daemon") << CRasServiceRule::Auto << false << true << false;
}

void RasServiceTest::choice() {
    QFETCH(CRasServiceRule, rule);
    QFETCH(bool, onBus);
    QFETCH(bool, emptyPhonebook);
    QFETCH(bool, networkManager);
    // Both facts go in as callables; only the answer is compared, not whether or how often either
    // one is asked.
    QCOMPARE(UseNetworkManager(
                 rule, [&] { return onBus; }, [&] { return emptyPhonebook; }),
             networkManager);
}

QTEST_GUILESS_MAIN(RasServiceTest)
#include "tst_rasservice.moc"
