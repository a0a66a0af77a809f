#pragma once

#include <QImage>

// The connection pane's background: sky with clouds, 372 x 124 pixels in 256 colours.
// Drawn here rather than shipped, and the same on every call.
QImage SkyBackground();
