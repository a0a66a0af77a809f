#include "frame/WindowPlacement.h"

#include <QEvent>
#include <QStringList>
#include <QWindow>
#include <array>
#include <climits>
#include <utility>

namespace {

std::optional<long long> ParseNumber(const QString& field) {
    bool ok = false;
    const long long value = field.trimmed().toLongLong(&ok);
    // Anything outside 32 bits cannot have been written by us.
    if (!ok || value < INT_MIN || value > static_cast<long long>(UINT_MAX))
        return std::nullopt;
    return value;
}

// Waits for the first expose of its window, runs the action and goes.
class CExposeWatcher : public QObject {
public:
    CExposeWatcher(QWindow* window, std::function<void()> action)
        : QObject(window), m_window(window), m_action(std::move(action)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() &&
            m_action) {
            // The expose itself is handled first; the action comes right after it.
            QMetaObject::invokeMethod(m_window, std::exchange(m_action, nullptr),
                                      Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QWindow* m_window;
    std::function<void()> m_action;
};

} // namespace

void WhenOnScreen(QWindow* window, std::function<void()> action) {
    if (window->isExposed()) {
        action();
        return;
    }
    new CExposeWatcher(window, std::move(action));
}

std::optional<CWindowPlacement> CWindowPlacement::Parse(const QString& text) {
    const QStringList fields = text.split(u',');
    if (fields.size() != 10)
        return std::nullopt;
    std::array<long long, 10> n{};
    for (int i = 0; i < 10; ++i) {
        const auto value = ParseNumber(fields[i]);
        if (!value)
            return std::nullopt;
        n[i] = *value;
    }
    // The first two fields are written unsigned, the rest signed; wrap as the platform would.
    CWindowPlacement p;
    p.flags = static_cast<unsigned>(n[0]);
    p.showState = static_cast<unsigned>(n[1]);
    p.minX = static_cast<int>(n[2]);
    p.minY = static_cast<int>(n[3]);
    p.maxX = static_cast<int>(n[4]);
    p.maxY = static_cast<int>(n[5]);
    p.left = static_cast<int>(n[6]);
    p.top = static_cast<int>(n[7]);
    p.right = static_cast<int>(n[8]);
    p.bottom = static_cast<int>(n[9]);
    return p;
}

QString CWindowPlacement::Format() const {
    return QString::asprintf("%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", flags, showState, minX, minY, maxX,
                             maxY, left, top, right, bottom);
}

QRect CWindowPlacement::NormalRect() const {
    return QRect(left, top, right - left, bottom - top);
}

void CWindowPlacement::SetNormalRect(const QRect& rect) {
    left = rect.x();
    top = rect.y();
    right = rect.x() + rect.width();
    bottom = rect.y() + rect.height();
}
