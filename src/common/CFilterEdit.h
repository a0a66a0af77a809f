#pragma once

#include <QLineEdit>

// An edit control that lets only some typed characters through. A rejected character
// beeps and is dropped; control characters always pass, so editing keys keep working.
// Pasted text is not filtered, and nothing checks the value as a whole.
class CFilterEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CFilterEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

protected:
    virtual bool AcceptsChar(char16_t ch) const = 0;
    void keyPressEvent(QKeyEvent* event) override;
};
