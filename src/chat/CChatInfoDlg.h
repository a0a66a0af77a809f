#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

// What the "Chat Info" dialog shows of one member.
struct CChatInfoFields {
    QString handle;
    QString ipAddress;
    QString version;
    QString location;
    QString eMail;
    QString comment;

    bool operator==(const CChatInfoFields&) const = default;
};

// A member's details; every field is read-only.
class CChatInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CChatInfoDlg(QWidget* parent = nullptr);

    CChatInfoFields Fields() const;
    void SetFields(const CChatInfoFields& fields);

private:
    QLineEdit* m_handle;
    QLineEdit* m_ipAddress;
    QLineEdit* m_location;
    QLineEdit* m_eMail;
    QLineEdit* m_version;
    QPlainTextEdit* m_comment;
};
