/*
 * Builds the whole About box in its constructor: two labels filled from the version texts, an icon
 * beside them and an Ok button below that closes the dialog.
 */
#include "app/CAboutDlg.h"

#include "common/StringIds.h"
#include "common/Strings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int kAboutDialogId = 101;
constexpr int kIconSize = 32;
} // namespace

CAboutDlg::CAboutDlg(const CVersionTexts& texts, QWidget* parent)
    : QDialog(parent), m_title(new QLabel(AboutTitleLine(texts), this)),
      m_notice(new QLabel(AboutNoticeLine(texts), this)) {
    setObjectName(QStringLiteral("dialog%1").arg(kAboutDialogId));
    setWindowTitle(QStringLiteral("About %1").arg(LoadStr(IDS_APP_TITLE)));

    auto* icon = new QLabel(this);
    // Without a window icon the style's own information icon stands in, so the space is not left
    // blank.
    icon->setPixmap(windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kIconSize)
                        : windowIcon().pixmap(kIconSize));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* textColumn = new QVBoxLayout;
    textColumn->addWidget(m_title);
    textColumn->addWidget(m_notice);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    // Stretch 1 against the icon's 0 hands spare width to the text, while the icon stays at the
    // top left.
    row->addLayout(textColumn, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}
