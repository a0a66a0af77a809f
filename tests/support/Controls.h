#pragma once

#include "platform/windows/IWindowSystem.h"

#include <QWidget>

// The control of that dialog-resource id below parent, or null.
template <class T> T* ControlById(const QWidget* parent, int id) {
    const QList<T*> controls = parent->findChildren<T*>();
    for (T* control : controls) {
        bool ok = false;
        if (control->property(platform::kControlIdProperty).toInt(&ok) == id && ok)
            return control;
    }
    return nullptr;
}
