#pragma once

#include <QLineEdit>

// An edit control that lets only some characters in. A rejected typed character beeps and
// is dropped; control characters typed always pass, so editing keys keep working. Pasted
// and dropped text loses the characters a key would not have let in (with one beep).
// Nothing checks the value as a whole.
class CFilterEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CFilterEdit(QWidget* parent = nullptr);

    virtual bool AcceptsChar(char16_t ch) const = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
