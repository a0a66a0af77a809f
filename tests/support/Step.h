#pragma once

#include <QTest>

// Runs a helper that checks as it goes, and ends the test at its first failure.
#define STEP(call)                                                                                 \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)
