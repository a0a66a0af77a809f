#pragma once

class QString;
class QTreeWidget;

// The width of a column whose cells show the text whole: the text and the margins a cell
// draws around it.
int CellWidth(const QTreeWidget* list, const QString& text);
