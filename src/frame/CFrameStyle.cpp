/*
 * Supplies the horizontal and vertical toolbar extension icons from ToolBarExtensionImage and
 * passes every other standard icon request on to QProxyStyle, which answers from the base style.
 */
#include "frame/CFrameStyle.h"

#include "frame/ToolBarImages.h"

QIcon CFrameStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                const QWidget* widget) const {
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        return QIcon(ToolBarExtensionImage(Qt::Horizontal));
    case SP_ToolBarVerticalExtensionButton:
        return QIcon(ToolBarExtensionImage(Qt::Vertical));
    default:
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}
