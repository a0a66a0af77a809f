#pragma once

#include "app/VersionTexts.h"

#include <QDialog>

class QLabel;

// The About box: product name and version on one line, the legal notice and the maker below.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    CAboutDlg(const CVersionTexts& texts, QWidget* parent = nullptr);

    QLabel* TitleLabel() const { return m_title; }
    QLabel* NoticeLabel() const { return m_notice; }

private:
    QLabel* m_title;
    QLabel* m_notice;
};
