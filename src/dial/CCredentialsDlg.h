#pragma once

#include "platform/ras/Ras.h"

#include <QDialog>
#include <cstddef>

class QGridLayout;
class QLineEdit;

// The login data of one phonebook entry: user name, password, callback number and
// authentication domain of the dial-parameters record it is given. OK copies the four
// edits back into the record; Cancel leaves it as it was.
class CCredentialsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 203;

    enum ControlId {
        IDC_USER_NAME = 1003,
        IDC_PASSWORD = 170,
        IDC_CALLBACK_NUMBER = 1001,
        IDC_DOMAIN = 1002,
    };

    CCredentialsDlg(platform::RASDIALPARAMSA& params, QWidget* parent = nullptr);

public slots:
    void accept() override;

private:
    QLineEdit* AddField(QGridLayout* grid, const QString& label, int controlId, const char* field,
                        std::size_t capacity);

    platform::RASDIALPARAMSA& m_params;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_callbackNumber = nullptr;
    QLineEdit* m_domain = nullptr;
};
