#pragma once

#include "platform/shell/IShell.h"

#include <QList>
#include <QQueue>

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

    void setResult(int result) { m_result = result; }
    void queueResult(int result) { m_results.enqueue(result); }
    const QList<ShellCall>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    int m_result = platform::kShellSuccess;
    QQueue<int> m_results;
    QList<ShellCall> m_calls;
};
