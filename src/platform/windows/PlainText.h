#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace platform {

// Names and texts from files, the registry, peers or the user are shown as they are:
// never as markup, and never losing a "[*]", which a window title takes for its
// modified-mark placeholder.

inline QString PlainTitle(QString text) {
    return text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

inline QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace platform
