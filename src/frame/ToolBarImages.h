#pragma once

#include <QPixmap>

// The toolbar's 26 x 24 pictogram for a command; a null pixmap for a command without one.
QPixmap ToolBarImage(int id);
