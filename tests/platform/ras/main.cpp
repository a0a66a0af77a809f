/*
 * Runs the three test classes in turn under one QApplication and returns the sum of their
 * failures.
 */
#include "tst_ras.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ServiceTest service;
    WindowsTest windows;
    ProcessTest processes;
    int failed = QTest::qExec(&service, argc, argv);
    failed += QTest::qExec(&windows, argc, argv);
    failed += QTest::qExec(&processes, argc, argv);
    return failed;
}
