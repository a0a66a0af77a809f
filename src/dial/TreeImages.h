#pragma once

#include <QList>
#include <QPixmap>

// Positions in the phonebook tree's image list.
enum TreeImage : int {
    IMG_CLOSED_FOLDER = 0,
    IMG_OPEN_FOLDER = 1,
    IMG_PAGE = 2,
    IMG_RED_PHONE = 3,
    IMG_YELLOW_PHONE = 4,
    IMG_GREEN_PHONE = 5,
    IMG_DOLLAR = 6,
    IMG_SPARK_PAGE = 7,
    IMG_CLOCK = 8,
    IMG_COUNT = 9,
};

// The nine 16 x 16 images of the tree, drawn in code, in TreeImage order.
QList<QPixmap> MakeTreeImages();
