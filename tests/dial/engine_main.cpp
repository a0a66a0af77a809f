/*
 * Runs the engine and supervision suites in one process; the exit code adds up their failures.
 */
#include "tst_engine.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DialEngineTest engine;
    SupervisionTest supervision;
    int failed = QTest::qExec(&engine, argc, argv);
    failed += QTest::qExec(&supervision, argc, argv);
    return failed;
}
