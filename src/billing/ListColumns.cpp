/*
 * Asks the list's own style how wide a cell with the given text is, and never returns less than
 * the text alone needs.
 */
#include "billing/ListColumns.h"

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <algorithm>

int CellWidth(const QTreeWidget* list, const QString& text) {
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    // Without this flag the style leaves the text out of the size.
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    const int cell =
        list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list).width();
    return std::max(cell, list->fontMetrics().horizontalAdvance(text));
}
