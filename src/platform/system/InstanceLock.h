#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace platform {

// One copy of the program per settings folder. The first copy holds a lock on a file in the
// folder for as long as it runs (the system drops it however the process ends) and listens
// for later copies, which ask it to show its window and then leave.
class InstanceLock : public QObject {
    Q_OBJECT

public:
    ~InstanceLock() override;

    // The lock of this folder, or null when another running copy holds it (or the folder
    // cannot be used, then *error says why).
    static std::unique_ptr<InstanceLock> claim(const QString& settingsFolder,
                                               QString* error = nullptr);
    // Asks the copy that holds the folder's lock to bring its window to the front; false
    // when it did not answer within timeoutMs.
    static bool askToShow(const QString& settingsFolder, int timeoutMs = 3000);

signals:
    void showRequested();

private:
    explicit InstanceLock(int descriptor);
    void listen(const QString& name);
    void onNewConnection();

    int m_descriptor;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace platform
