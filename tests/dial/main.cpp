/*
 * Runs the tree and connection-pane suites under one application; the exit code adds up their
 * failures.
 */
#include "tst_dial.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TreeViewTest tree;
    ActiveConnViewTest connection;
    int failed = QTest::qExec(&tree, argc, argv);
    failed += QTest::qExec(&connection, argc, argv);
    return failed;
}
