#pragma once

#include <QObject>
#include <QString>

namespace platform {

// Names the menu entry on every top-level window of the application as it is created
// (_KDE_NET_WM_DESKTOP_FILE on X11, which this toolkit version does not set itself), so
// that docks and task bars group the windows under that entry. Does nothing off X11.
class DesktopFileTag : public QObject {
public:
    // desktopId: the menu entry's file name without ".desktop".
    explicit DesktopFileTag(const QString& desktopId);
    ~DesktopFileTag() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QByteArray m_desktopId;
    uint32_t m_property = 0;
    uint32_t m_utf8String = 0;
};

} // namespace platform
