#pragma once

#include <QPlainTextEdit>

// The multi-line edit of the chat panes. It inserts an Enter's line break first and then
// reports a completed Enter; a right-click is reported instead of the edit's own menu.
class CChatEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CChatEdit(QWidget* parent = nullptr);

    // A line break is the two characters CR LF.
    static constexpr int kLineBreakSize = 2;

    // Most characters the edit accepts; 0 is no limit.
    void SetLimitText(int maxChars) { m_limit = maxChars; }
    int CharacterCount() const;

signals:
    void RightClicked(const QPoint& screenPos);
    void EnterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // How many more characters fit when the selection is replaced.
    int Room() const;
    void InsertLineBreak();
    // The part of text that fits, never half of a surrogate pair.
    QString Fitting(QString text) const;

    int m_limit = 0;
};
