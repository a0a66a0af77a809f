#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <optional>

// Show states of a window placement, as the platform numbers them.
enum ShowState : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOW = 5,
};

// One "WindowPos" value: the platform's window-placement record without its length.
struct CWindowPlacement {
    static constexpr unsigned WPF_RESTORETOMAXIMIZED = 2;

    unsigned flags = 0;
    unsigned showState = SW_SHOWNORMAL;
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    // The normal frame rectangle; right and bottom lie just outside it.
    int left = 0, top = 0, right = 0, bottom = 0;

    // Null unless the text holds exactly ten numbers.
    static std::optional<CWindowPlacement> Parse(const QString& text);
    QString Format() const;

    QRect NormalRect() const;
    void SetNormalRect(const QRect& rect);
};

class QWindow;

// Runs the action once the window is on the screen, at once if it is there already.
void WhenOnScreen(QWindow* window, std::function<void()> action);
