/*
 * Lets the user edit the login fields of a dial-parameters record that the caller owns. The
 * constructor copies the four fields into line edits, each with a validator that counts UTF-8
 * bytes against the field's size. The edits are written back in accept alone, so the record stays
 * as it was on any other way out. The record has to outlive the dialog, which keeps a reference to
 * it.
 */
#include "dial/CCredentialsDlg.h"

#include "common/Format.h"
#include "platform/windows/IWindowSystem.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

constexpr int kWidthUnits = 186;
constexpr int kHeightUnits = 117;

// The record's fields hold UTF-8 bytes, one of them the terminating zero: a keystroke or a
// paste that would not fit is refused rather than cut later without the user seeing it.
class CFieldWidthValidator : public QValidator {
public:
    // One byte is set aside for the terminating zero. A field of 16 bytes takes 15 plain letters,
    // while eight letters of two bytes each make 16 and are refused.
    CFieldWidthValidator(std::size_t capacity, QObject* parent)
        : QValidator(parent), m_maxBytes(static_cast<qsizetype>(capacity) - 1) {}

    State validate(QString& input, int& position) const override {
        (void)position;
        // Invalid, unlike Intermediate, makes the line edit refuse the change on the spot.
        return input.toUtf8().size() <= m_maxBytes ? Acceptable : Invalid;
    }

private:
    qsizetype m_maxBytes;
};

} // namespace

CCredentialsDlg::CCredentialsDlg(platform::RASDIALPARAMSA& params, QWidget* parent)
    : QDialog(parent), m_params(params) {
    setObjectName(QStringLiteral("dialog%1").arg(kDialogId));
    setWindowTitle(BufferText(params.szEntryName));

    auto* grid = new QGridLayout;
    m_userName = AddField(grid, QStringLiteral("User name:"), IDC_USER_NAME, params.szUserName,
                          sizeof params.szUserName);
    m_password = AddField(grid, QStringLiteral("Password:"), IDC_PASSWORD, params.szPassword,
                          sizeof params.szPassword);
    m_password->setEchoMode(QLineEdit::Password);
    m_callbackNumber = AddField(grid, QStringLiteral("Callback number:"), IDC_CALLBACK_NUMBER,
                                params.szCallbackNumber, sizeof params.szCallbackNumber);
    m_domain = AddField(grid, QStringLiteral("Authentication domain:"), IDC_DOMAIN, params.szDomain,
                        sizeof params.szDomain);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setProperty(platform::kControlIdProperty, 1);
    buttons->button(QDialogButtonBox::Cancel)->setProperty(platform::kControlIdProperty, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CCredentialsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(buttons);

    // Dialog units: a quarter of the average character width, an eighth of its height.
    const QFontMetrics metrics = fontMetrics();
    // Multiplies before dividing to lose less to rounding. With an average width of 7 and a height
    // of 16 pixels this gives 186 * 7 / 4 = 325 by 117 * 16 / 8 = 234.
    resize(kWidthUnits * metrics.averageCharWidth() / 4, kHeightUnits * metrics.height() / 8);
    m_userName->setFocus();
}

QLineEdit* CCredentialsDlg::AddField(QGridLayout* grid, const QString& label, int controlId,
                                     const char* field, std::size_t capacity) {
    auto* edit = new QLineEdit(BufferText(field, capacity), this);
    edit->setProperty(platform::kControlIdProperty, controlId);
    edit->setValidator(new CFieldWidthValidator(capacity, edit));
    auto* caption = new QLabel(label, this);
    caption->setBuddy(edit);
    // Each field adds a caption and an edit, so the count runs 0, 2, 4, 6 and the rows 0 to 3. Any
    // other widget in this grid would upset that.
    const int row = grid->count() / 2;
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

void CCredentialsDlg::accept() {
    // The validators have kept typed text within the field sizes, so StoreText does not cut it.
    // The record is complete before the base class ends the dialog.
    StoreText(m_params.szUserName, m_userName->text());
    StoreText(m_params.szPassword, m_password->text());
    StoreText(m_params.szDomain, m_domain->text());
    StoreText(m_params.szCallbackNumber, m_callbackNumber->text());
    QDialog::accept();
}
