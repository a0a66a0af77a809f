/*
 * Checks that a TestPlatform installs its own services, that the end of a nested one brings the
 * outer one's back, and that fixtures do not share registry contents.
 */
#include "support/TestPlatform.h"

#include <QTest>

using platform::services;

class TestTestPlatform : public QObject {
    Q_OBJECT

private slots:
    void installsItsOwnAndRestoresThePrevious();
    void everyFixtureStartsWithAnEmptyRegistry();
};

void TestTestPlatform::installsItsOwnAndRestoresThePrevious() {
    TestPlatform outer;
    QCOMPARE(services().dialogs, &outer.dialogs());
    QCOMPARE(services().registry, &outer.registry());
    QCOMPARE(services().windows, &outer.windows());
    // No setRas() call was made, so the slot must be null.
    QVERIFY(services().ras == nullptr);
    {
        TestPlatform inner;
        QCOMPARE(services().clock, &inner.clock());
        QCOMPARE(services().shell, &inner.shell());
        QCOMPARE(services().sound, &inner.sound());
        QCOMPARE(services().keyring, &inner.keyring());
        QCOMPARE(services().facts, &inner.facts());
    }
    // The inner destructor has run by now, so these compare against what it restored.
    QCOMPARE(services().clock, &outer.clock());
    QCOMPARE(services().registry, &outer.registry());
    QCOMPARE(services().windows, &outer.windows());
}

void TestTestPlatform::everyFixtureStartsWithAnEmptyRegistry() {
    const QString key = QStringLiteral("SOFTWARE\\Fernhill Software\\Dialvane 95\\General");
    {
        TestPlatform first;
        QVERIFY(services().registry->writeValue(key, QStringLiteral("Startup Dial"),
                                                platform::RegValue::fromDword(1)));
        QCOMPARE(services().registry->readValue(key, QStringLiteral("Startup Dial"))->toDword(),
                 1u);
    }
    TestPlatform second;
    // Asks for the key, not the value, so even an empty key left over from the first fixture would
    // fail the test.
    QVERIFY(!services().registry->keyExists(key));
}

QTEST_MAIN(TestTestPlatform)
#include "tst_testplatform.moc"
