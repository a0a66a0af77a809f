#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// The title strip across the top of each chat pane.
class CPaneHeader : public QWidget {
    Q_OBJECT
public:
    explicit CPaneHeader(const QString& title, QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    // A title worked out each time the strip is painted.
    void SetTitleSource(std::function<QString()> source);
    QString Title() const;
    // The height of "T" in the pane's font plus 5.
    int HeaderHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_title;
    std::function<QString()> m_titleSource;
};
