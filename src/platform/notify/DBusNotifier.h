#pragma once

#include "platform/notify/INotifier.h"

namespace platform {

// org.freedesktop.Notifications on the session bus. The call does not wait for the answer,
// so a slow or missing service never holds up the window.
class DBusNotifier : public INotifier {
public:
    explicit DBusNotifier(QString applicationName);
    void notify(const QString& summary, const QString& body) override;

private:
    QString m_applicationName;
};

} // namespace platform
