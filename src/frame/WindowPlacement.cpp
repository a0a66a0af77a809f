#include "frame/WindowPlacement.h"

#include "common/StringIds.h"
#include "frame/CMainFrame.h"
#include "platform/services/PlatformServices.h"
#include "platform/windows/IWindowSystem.h"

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

// --- window placement ----------------------------------------------------------------------

QMargins CMainFrame::FrameMargins() const {
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

// A maximised window has a thinner frame, if any; the normal rectangle keeps the normal one.
QMargins CMainFrame::NormalFrameMargins() const {
    return m_normalFrameMargins.value_or(FrameMargins());
}

QRect CMainFrame::NormalFrameRect() const {
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    // Where the window still is where it was put, the stored rectangle goes back as it came,
    // whatever the frame turned out to be.
    if (m_restoredNormal && normal == m_restoredNormal->client)
        return m_restoredNormal->frame;
    return normal.marginsAdded(NormalFrameMargins());
}

void CMainFrame::ShowWindow(int showState) {
    // The framework's first show only made the window visible to Qt (see CreateMainWindow):
    // it reaches the screen once, placed, so a window manager sees no show, hide and show
    // again that would lose the maximised state.
    if (showState != SW_HIDE && !m_placing)
        setAttribute(Qt::WA_DontShowOnScreen, false);
    switch (showState) {
    case SW_HIDE:
        hide();
        break;
    case SW_SHOWNORMAL:
        showNormal();
        break;
    case SW_SHOWMINIMIZED: {
        // Minimised from maximised, it opens maximised again.
        const Qt::WindowStates minimised = std::exchange(m_restoreToMaximized, false)
                                               ? Qt::WindowMinimized | Qt::WindowMaximized
                                               : Qt::WindowMinimized;
        // A window manager minimises only a window it already has on the screen.
        setWindowState(minimised & ~Qt::WindowMinimized);
        show();
        WhenOnScreen(windowHandle(), [this, minimised] { setWindowState(minimised); });
        break;
    }
    case SW_SHOWMAXIMIZED:
        showMaximized();
        break;
    default:
        show();
        break;
    }
}

void CMainFrame::ApplyPlacement(const CWindowPlacement& placement, int showState) {
    // The normal rectangle only takes while the window is neither maximised nor minimised.
    setWindowState(Qt::WindowNoState);
    const QRect client = placement.NormalRect().marginsRemoved(NormalFrameMargins());
    if (platform::services().windows->placesWindows()) {
        setGeometry(client);
        m_restoredNormal = CRestoredNormal{geometry(), placement.NormalRect()};
    } else {
        // Where the desktop alone places windows, only the size is ours to give.
        resize(client.size());
    }
    m_restoreToMaximized = (placement.flags & CWindowPlacement::WPF_RESTORETOMAXIMIZED) != 0;
    ShowWindow(showState);
}

int CMainFrame::RestoreWindowPlacement(int showState) {
    m_placing = true;
    // The stored rectangle is the frame's; the window manager says how wide the frame is
    // before it has ever framed the window, or else later.
    m_normalFrameMargins = platform::services().windows->frameMargins(
        this, [this](QMargins margins) { FrameMarginsArrived(margins); });
    const auto placement =
        CWindowPlacement::Parse(GetSettingString(IDS_SECTION_SETTINGS, IDS_WINDOW_POS, QString()));
    int stored = SW_SHOW;
    if (placement) {
        stored = static_cast<int>(placement->showState);
        ApplyPlacement(*placement, showState == SW_SHOWNORMAL ? stored : showState);
    } else {
        ShowWindow(SW_SHOWNORMAL);
    }
    m_placing = false;
    ShowWindow(showState);
    return stored;
}

// The desktop never told where the window is: the position saved where it did stays, with
// the window's own size and state.
void CMainFrame::KeepStoredPosition(CWindowPlacement& placement) const {
    const auto stored =
        CWindowPlacement::Parse(GetSettingString(IDS_SECTION_SETTINGS, IDS_WINDOW_POS, QString()));
    if (!stored)
        return;
    const QSize size = placement.NormalRect().size();
    placement.minX = stored->minX;
    placement.minY = stored->minY;
    placement.maxX = stored->maxX;
    placement.maxY = stored->maxY;
    placement.SetNormalRect(QRect(stored->NormalRect().topLeft(), size));
}

// A window manager that is late to say how wide its frame is: the window was placed without
// it and, still where it was put (or where the frame put around it moved it), moves to where
// the stored rectangle says. On a busy machine the window's own geometry may not have caught
// up with the server yet when the answer is read: the correction then waits for the move.
void CMainFrame::FrameMarginsArrived(QMargins margins) {
    // Told while the window is maximised, they may be the thinner frame of that state.
    if (windowState() == Qt::WindowNoState)
        m_normalFrameMargins = margins;
    m_lateFrameMargins = margins;
    ApplyLateFrameMargins();
}

// Also once a window placed maximised or minimised comes back to the rectangle it was put at.
void CMainFrame::ApplyLateFrameMargins() {
    if (!m_lateFrameMargins || !m_restoredNormal || windowState() != Qt::WindowNoState)
        return;
    const QRect put = m_restoredNormal->client;
    const QRect framed = put.translated(m_lateFrameMargins->left(), m_lateFrameMargins->top());
    if (geometry() != put && geometry() != framed)
        return;
    // The frame it has now, not the one it had when told: that may have been the maximised one.
    const QMargins margins =
        platform::services().windows->frameMargins(this, nullptr).value_or(*m_lateFrameMargins);
    m_lateFrameMargins.reset();
    m_normalFrameMargins = margins;
    setGeometry(m_restoredNormal->frame.marginsRemoved(margins));
    m_restoredNormal->client = geometry();
}

bool CMainFrame::SaveWindowPlacement() {
    CWindowPlacement placement;
    placement.flags = isMaximized() ? CWindowPlacement::WPF_RESTORETOMAXIMIZED : 0;
    // A window being closed may already be hidden; it must come back visible.
    placement.showState = isMinimized()   ? SW_SHOWMINIMIZED
                          : isMaximized() ? SW_SHOWMAXIMIZED
                                          : SW_SHOWNORMAL;
    placement.SetNormalRect(NormalFrameRect());
    if (!platform::services().windows->placesWindows())
        KeepStoredPosition(placement);
    return WriteSettingString(IDS_SECTION_SETTINGS, IDS_WINDOW_POS, placement.Format());
}
