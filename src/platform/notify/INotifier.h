#pragma once

#include <QString>

namespace platform {

// Desktop notifications. Without a notification service nothing is shown and nothing fails.
class INotifier {
public:
    virtual ~INotifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

} // namespace platform
