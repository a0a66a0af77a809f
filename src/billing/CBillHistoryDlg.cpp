/*
 * Lists one provider's billing records in text columns and exports them to a file the user picks.
 * The constructor sets up the columns, then the rows, then the buttons, and the rows are not
 * filled again later. Rows and export each look the provider up by name in the selector passed in,
 * so an unknown name gives an empty list, while the export still gets the archive's path. The
 * archive folder matters only to the export.
 */
#include "billing/CBillHistoryDlg.h"

#include "billing/BillHistoryObj.h"
#include "billing/HistoryArchive.h"
#include "billing/HistoryText.h"
#include "billing/ListColumns.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/Format.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"
#include "platform/windows/PlainText.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace {

constexpr int kBillHistoryDialogId = 268;

// widthTemplate is sample text: its measured cell width becomes the column's width.
struct CColumnLayout {
    const char* widthTemplate;
    Qt::Alignment alignment;
};

// One entry for each column in the order of the Column enum, since the column number is the index.
// A column added to the enum needs its entry here: with too few entries the array still compiles,
// and the last ones have a null template.
constexpr std::array<CColumnLayout, CBillHistoryDlg::COLUMN_COUNT> kColumns{{
    {"99/99/99 99:99:99 MO", Qt::AlignLeft},
    {"9 99:99:99 ", Qt::AlignLeft},
    {"X999.999", Qt::AlignRight},
    {"X99999.99", Qt::AlignRight},
    {"XXXXXXXXXXXX", Qt::AlignLeft},
    {"XXXXXXXXXXXXXXXXXXXX", Qt::AlignLeft},
}};

} // namespace

// The selector is kept for the export, so it must stay alive as long as the dialog is in use.
// SetArchiveFolder can be called after this, because filling the rows does not read the folder.
CBillHistoryDlg::CBillHistoryDlg(QComboBox* providers, const QString& providerName, QWidget* parent)
    : QDialog(parent), m_providers(providers), m_providerName(providerName),
      m_archiveFolder(QDir::currentPath()),
      m_providerLabel(platform::PlainLabel(providerName, this)), m_list(new QTreeWidget(this)),
      m_export(new QPushButton(QStringLiteral("&Export"), this)) {
    setObjectName(QStringLiteral("dialog%1").arg(kBillHistoryDialogId));
    setWindowTitle(QStringLiteral("Billing History"));

    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    CreateColumns();
    FillRows(providers, providerName);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_export, &QPushButton::clicked, this, &CBillHistoryDlg::OnExport);

    auto* providerRow = new QHBoxLayout;
    providerRow->addWidget(new QLabel(QStringLiteral("Provider:"), this));
    providerRow->addWidget(m_providerLabel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(providerRow);
    layout->addWidget(m_list, 1);
    layout->addWidget(new QLabel(this));
    layout->addLayout(buttons);
}

void CBillHistoryDlg::CreateColumns() {
    m_list->setColumnCount(COLUMN_COUNT);
    QHeaderView* header = m_list->header();
    header->setSectionsClickable(false);
    auto* labels = new QTreeWidgetItem;
    int totalWidth = 0;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        const CColumnLayout& layout = kColumns.at(static_cast<std::size_t>(column));
        labels->setText(column, HistoryColumnHeader(column));
        labels->setTextAlignment(column, layout.alignment | Qt::AlignVCenter);
        const int width = CellWidth(m_list, QLatin1String(layout.widthTemplate));
        header->resizeSection(column, width);
        totalWidth += width;
    }
    // The last column takes what the list has left, and the list leaves room for the
    // longest description the program writes itself.
    header->setStretchLastSection(true);
    // A throwaway record, made only to get its description text. The minimum width grows by what
    // that text needs beyond the section's size: 300 pixels of text in a section of 200 add 100,
    // while 150 add nothing.
    CBillHistoryObj exit;
    exit.m_kind = BILL_EXIT_WHILE_CONNECTED;
    totalWidth += std::max(0, CellWidth(m_list, HistoryColumnText(exit, COL_DESCRIPTION)) -
                                  header->sectionSize(COL_DESCRIPTION));
    // Hands the header item over to the list, which deletes it from then on.
    m_list->setHeaderItem(labels);
    // Both frame edges and the vertical scroll bar take room from the columns, so they are added.
    m_list->setMinimumWidth(totalWidth + 2 * m_list->frameWidth() +
                            m_list->verticalScrollBar()->sizeHint().width());
}

void CBillHistoryDlg::FillRows(QComboBox* providers, const QString& providerName) {
    const CProviderObj* provider = FindProvider(providers, providerName);
    if (provider == nullptr)
        return;
    // The rows are collected and added in one call, which passes their ownership to the list.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(provider->m_history.size()));
    for (const auto& record : provider->m_history) {
        auto* row = new QTreeWidgetItem;
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            row->setText(column, HistoryColumnText(record, column));
            row->setTextAlignment(column, kColumns.at(static_cast<std::size_t>(column)).alignment |
                                              Qt::AlignVCenter);
        }
        rows.append(row);
    }
    m_list->addTopLevelItems(rows);
    // The event time sorts as text, so the newest event comes first.
    m_list->sortItems(COL_WHEN, Qt::DescendingOrder);
}

void CBillHistoryDlg::OnExport() {
    platform::OpenFileRequest request;
    request.initialFile =
        QDir(m_archiveFolder).absoluteFilePath(m_providerName + QStringLiteral(".csv"));
    request.defaultExtension = QStringLiteral("csv");
    // An empty path, as after a cancelled dialog, ends the export with no message.
    const QString path = platform::services().dialogs->saveFile(this, request);
    if (!path.isEmpty())
        ExportTo(path);
}

bool CBillHistoryDlg::ExportTo(const QString& path) {
    // Stands in for a provider the selector does not hold, so ExportHistory still has a record to
    // read.
    static const CProviderObj kNoHistory;
    const CProviderObj* provider = FindProvider(m_providers, m_providerName);
    const QString archive =
        QDir(m_archiveFolder).absoluteFilePath(HistoryArchiveFileName(m_providerName));
    if (ExportHistory(provider != nullptr ? *provider : kNoHistory, archive, path))
        return true;
    // The user hears of a failure here, so OnExport can ignore the result.
    platform::services().dialogs->messageBox(
        this, QStringLiteral("Unable to write the billing history to %1").arg(path),
        LoadStr(IDS_APP_TITLE), platform::MB_OK);
    return false;
}
