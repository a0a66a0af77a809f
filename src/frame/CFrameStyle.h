#pragma once

#include <QProxyStyle>

// The platform's style, except for the toolbar's extension chevron, which is drawn here. The
// style's own is a picture file, and reading the first picture file loads every image format
// plugin, which start-up would otherwise wait for.
class CFrameStyle : public QProxyStyle {
    Q_OBJECT

public:
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
