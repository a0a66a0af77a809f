/*
 * Shows one chat member's details in read-only fields and hands the same values back as a struct.
 * The constructor builds the widgets and layouts once; SetFields() then fills them, and Fields()
 * reads from the widgets, which hold the only copy.
 */
#include "chat/CChatInfoDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kWidthUnits = 258;
constexpr int kHeightUnits = 156;

QLineEdit* ReadOnlyLine(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

// The initializers create the fields in the order the header declares them, and Qt's default tab
// order follows creation.
CChatInfoDlg::CChatInfoDlg(QWidget* parent)
    : QDialog(parent), m_handle(ReadOnlyLine(this)), m_ipAddress(ReadOnlyLine(this)),
      m_location(ReadOnlyLine(this)), m_eMail(ReadOnlyLine(this)), m_version(ReadOnlyLine(this)),
      m_comment(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Chat Info"));
    m_comment->setReadOnly(true);

    auto* member = new QFormLayout;
    member->addRow(QStringLiteral("Handle:"), m_handle);
    member->addRow(QStringLiteral("IP address:"), m_ipAddress);

    auto* group =
        new QGroupBox(QStringLiteral("Info only available in version 0,0,1,31 or newer"), this);
    auto* details = new QFormLayout(group);
    details->addRow(QStringLiteral("Location:"), m_location);
    details->addRow(QStringLiteral("E-mail:"), m_eMail);
    details->addRow(QStringLiteral("Version:"), m_version);
    details->addRow(QStringLiteral("Comment:"), m_comment);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(member);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // Dialog units: a quarter of the average character width, an eighth of its height.
    const QFontMetrics metrics = fontMetrics();
    // Multiplying before dividing keeps the fraction: with a character width of 7, 258 * 7 / 4 is
    // 451, while 7 / 4 first would leave 258. A height of 16 gives 156 * 16 / 8 = 312.
    resize(kWidthUnits * metrics.averageCharWidth() / 4, kHeightUnits * metrics.height() / 8);
}

CChatInfoFields CChatInfoDlg::Fields() const {
    // The values are matched by position to CChatInfoFields, whose order differs from the form's.
    // All are strings, so a swapped pair would still compile.
    return {m_handle->text(),   m_ipAddress->text(), m_version->text(),
            m_location->text(), m_eMail->text(),     m_comment->toPlainText()};
}

void CChatInfoDlg::SetFields(const CChatInfoFields& fields) {
    m_handle->setText(fields.handle);
    m_ipAddress->setText(fields.ipAddress);
    m_version->setText(fields.version);
    m_location->setText(fields.location);
    m_eMail->setText(fields.eMail);
    m_comment->setPlainText(fields.comment);
}
