#pragma once

// The dialing trace of a running program, read as its user would: from the phonebook tree
// two panes back to the trace, select all, copy, and two panes on to the tree again.

#include "ProgramRun.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

inline QString CopiedTrace(ProgramRun& run, const QString& mustHold, int timeoutMs = 20000) {
    QGuiApplication::clipboard()->clear();
    if (!run.Keys({"shift+F6", "shift+F6", "ctrl+a", "ctrl+c", "F6", "F6"}))
        return {};
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            text = QGuiApplication::clipboard()->text();
            return text.contains(mustHold);
        },
        timeoutMs);
    return text;
}
