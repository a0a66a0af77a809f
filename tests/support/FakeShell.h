#pragma once

#include "platform/shell/IShell.h"

#include <QList>
#include <QQueue>
#include <QSet>

struct ShellCall {
    QString verb;
    QString file;
    QString parameters;
    QString directory;
    int showMode = 0;
};

// Records every call. Queued results answer the next calls in turn, the default result
// the rest.
class FakeShell : public platform::IShell {
public:
    int shellExecute(const QString& verb, const QString& file, const QString& parameters,
                     const QString& directory, int showMode) override;
    // Each started program gets a group of its own, alive until it ends.
    int64_t lastProcessGroup() override { return m_lastGroup; }
    bool processGroupAlive(int64_t group) override { return m_alive.contains(group); }
    void endProcessGroup(int64_t group, int waitMs) override;

    // The next started program's group is gone at once, as a launcher that hands over.
    void exitNextAtOnce() { m_exitNext = true; }
    void endGroup(int64_t group) { m_alive.remove(group); }
    const QList<int64_t>& endedGroups() const { return m_ended; }

    void setResult(int result) { m_result = result; }
    void queueResult(int result) { m_results.enqueue(result); }
    const QList<ShellCall>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    int m_result = platform::kShellSuccess;
    QQueue<int> m_results;
    QList<ShellCall> m_calls;
    int64_t m_nextGroup = 1000;
    int64_t m_lastGroup = 0;
    bool m_exitNext = false;
    QSet<int64_t> m_alive;
    QList<int64_t> m_ended;
};
