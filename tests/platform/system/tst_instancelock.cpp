/*
 * Checks that a settings folder can be claimed by one holder at a time. InstanceLock::claim hands
 * back an owning pointer, and the claim lasts as long as that object lives. A later caller that is
 * turned away can use askToShow, which reaches the holder as its showRequested signal. The tests
 * use fresh temporary folders, so no claim carries over from one to the next.
 */
#include "platform/system/InstanceLock.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using platform::InstanceLock;

class TestInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void oneCopyPerFolder();
    void laterCopyAsksTheFirstToShow();
    void foldersAreIndependent();
    void lockFileThatIsNotAFileIsRefused();
};

void TestInstanceLock::oneCopyPerFolder() {
    QTemporaryDir settings;
    auto first = InstanceLock::claim(settings.path());
    QVERIFY(first);

    // Starts non-empty, so the check below proves that claim clears the text and does not merely
    // leave it alone.
    QString error = QStringLiteral("unset");
    QVERIFY(!InstanceLock::claim(settings.path(), &error));
    // Held by another copy is not a failure of the folder.
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Destroying the holder gives up the claim; without this the next claim would be refused like
    // the one above.
    first.reset();
    QVERIFY(InstanceLock::claim(settings.path()));
}

void TestInstanceLock::laterCopyAsksTheFirstToShow() {
    QTemporaryDir settings;
    auto first = InstanceLock::claim(settings.path());
    QVERIFY(first);
    QSignalSpy shown(first.get(), &InstanceLock::showRequested);
    QVERIFY(InstanceLock::askToShow(settings.path()));
    QVERIFY(shown.wait(10000));
    QCOMPARE(shown.size(), 1);

    first.reset();
    QVERIFY(!InstanceLock::askToShow(settings.path(), 1000));
}

void TestInstanceLock::foldersAreIndependent() {
    QTemporaryDir one;
    QTemporaryDir two;
    auto first = InstanceLock::claim(one.path());
    auto second = InstanceLock::claim(two.path());
    QVERIFY(first);
    QVERIFY(second);
    QSignalSpy firstShown(first.get(), &InstanceLock::showRequested);
    QSignalSpy secondShown(second.get(), &InstanceLock::showRequested);
    QVERIFY(InstanceLock::askToShow(two.path()));
    QVERIFY(secondShown.wait(10000));
    // Checked only after the second holder's signal has arrived, so the request has been delivered
    // by then.
    QCOMPARE(firstShown.size(), 0);
}

void TestInstanceLock::lockFileThatIsNotAFileIsRefused() {
    QTemporaryDir settings;
    // A FIFO would block an open for writing.
    QCOMPARE(::mkfifo(QFile::encodeName(QDir(settings.path()).filePath("instance.lock")), 0600), 0);
    QString error;
    QVERIFY(!InstanceLock::claim(settings.path(), &error));
    QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"
