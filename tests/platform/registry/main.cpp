/*
 * Runs the three registry test classes in turn and returns the sum of their failures, 0 when all
 * pass.
 */
#include <QCoreApplication>
#include <QTest>

#include "tst_registry.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    StoreTest store;
    Regedit4Test regedit4;
    ProcessesTest processes;
    int failed = QTest::qExec(&store, argc, argv);
    failed += QTest::qExec(&regedit4, argc, argv);
    failed += QTest::qExec(&processes, argc, argv);
    return failed;
}
