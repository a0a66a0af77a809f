#pragma once

#include "billing/CUsageChart.h"

#include <QDialog>

class CNumberEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

// "Usage and budget": where a provider's money went, day by day in the current billing cycle
// and month by month in its archive; what another provider's tariff would have charged for
// the same calls; and the provider's budget.
class CUsageDlg : public QDialog {
    Q_OBJECT

public:
    // providers is the main window's selector; the archives lie in startDirectory.
    CUsageDlg(QComboBox* providers, QString startDirectory, QWidget* parent = nullptr);

    // Shows the active provider of the main window again, with fresh figures.
    void Reload();

    CUsageChart* Chart() const { return m_chart; }
    QComboBox* ProviderList() const { return m_provider; }
    QComboBox* CompareList() const { return m_compare; }
    QLabel* FiguresLine() const { return m_figures; }
    QLabel* TotalsLine() const { return m_totals; }
    CNumberEdit* BudgetEdit() const { return m_budget; }
    QSpinBox* WarnPercent() const { return m_warnPercent; }
    QCheckBox* HangUpBox() const { return m_hangUp; }

private:
    void FillProviderLists();
    void ShowProvider();
    void ShowBudget();
    void StoreBudget();
    void ShowFigures(int index);
    void ShowTotals();
    QString ComparedName() const;

    QComboBox* m_providers;
    QString m_startDirectory;
    QComboBox* m_provider;
    QComboBox* m_compare;
    CUsageChart* m_chart;
    QLabel* m_figures;
    QLabel* m_totals;
    CNumberEdit* m_budget;
    QSpinBox* m_warnPercent;
    QCheckBox* m_hangUp;
};
