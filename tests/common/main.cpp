#include <QCoreApplication>
#include <QTest>

#include "tst_common.h"

int main(int argc, char** argv) {
    // The currency expectations are those of the United States locale.
    qputenv("LC_ALL", "en_US.UTF-8");
    QCoreApplication app(argc, argv);
    ListsTest lists;
    FormatTest format;
    HostLookupTest hostLookup;
    int failed = QTest::qExec(&lists, argc, argv);
    failed += QTest::qExec(&format, argc, argv);
    failed += QTest::qExec(&hostLookup, argc, argv);
    return failed;
}
