#pragma once

#include <QPixmap>

// The toolbar's 26 x 24 pictogram for a command; a null pixmap for a command without one.
QPixmap ToolBarImage(int id);
// The double chevron of the button that opens the commands a short toolbar has no room for,
// pointing right on a horizontal toolbar and down on a vertical one.
QPixmap ToolBarExtensionImage(Qt::Orientation orientation);
