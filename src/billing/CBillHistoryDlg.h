#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// The "Billing History" dialog: a provider's history, newest event first. Built once when it
// opens; it never changes the records.
class CBillHistoryDlg : public QDialog {
    Q_OBJECT

public:
    enum Column {
        COL_WHEN,
        COL_ELAPSED,
        COL_RATE,
        COL_CHARGE,
        COL_ENTRY,
        COL_DESCRIPTION,
        COLUMN_COUNT
    };

    // providers is the main window's selector: a provider not committed there yet has no
    // history to show.
    CBillHistoryDlg(QComboBox* providers, const QString& providerName, QWidget* parent = nullptr);

    QLabel* ProviderLabel() const { return m_providerLabel; }
    QTreeWidget* HistoryList() const { return m_list; }
    QPushButton* ExportButton() const { return m_export; }
    // Where the provider's history archive lies; the current directory unless told.
    void SetArchiveFolder(const QString& folder) { m_archiveFolder = folder; }
    // Writes the history, archive first, to the file; a message box tells a failure.
    bool ExportTo(const QString& path);

private:
    void CreateColumns();
    void FillRows(QComboBox* providers, const QString& providerName);
    void OnExport();

    QComboBox* m_providers;
    QString m_providerName;
    QString m_archiveFolder;

    QLabel* m_providerLabel;
    QTreeWidget* m_list;
    QPushButton* m_export;
};
