#pragma once

#include <QLineEdit>

// An edit control that lets only some characters in. A rejected typed character beeps and
// is dropped; control characters typed always pass, so editing keys keep working. Text
// pasted (keys, context menu, middle button) or dropped loses the characters a key would
// not have let in, with one beep. Texts the program sets are left as they are, and nothing
// checks the value as a whole.
class CFilterEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CFilterEdit(QWidget* parent = nullptr);

    virtual bool AcceptsChar(char16_t ch) const = 0;
    // True while the user brings in text from elsewhere.
    bool IsFilteringInsert() const { return m_filteringInsert; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    template <class Handler> void FilterInsert(Handler handler);

    bool m_filteringInsert = false;
};
