#pragma once

#include <QObject>
#include <csignal>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the user-interface thread, so a logout or a
// kill closes the program the same way as its close box. One instance at a time.
class CCloseSignals : public QObject {
    Q_OBJECT

public:
    explicit CCloseSignals(QObject* parent = nullptr);
    ~CCloseSignals() override;

signals:
    void closeRequested();

private:
    void OnSignalled();

    int m_pipe[2] = {-1, -1};
    // Goes before the socket it watches is closed.
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
};
