#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

class CDailyBreakdownObj;
class CNumberEdit;
class CProviderObj;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What the provider dialog asks of the phonebook about a provider's entries.
class IProviderEntries {
public:
    virtual ~IProviderEntries() = default;
    virtual uint16_t CountProviderEntries(const QString& providerName) const = 0;
    // Drops, attempts and connects of the provider's entries, summed, "%04d" each.
    virtual void SumProviderStatistics(const QString& providerName, QString& drops,
                                       QString& attempts, QString& connects) const = 0;
};

// The "Provider info" dialog: chooses or creates a provider and edits its billing. It works
// on the records the main window's provider selector holds, so its buttons take effect at
// once; a provider created here reaches the selector when the dialog closes, and only the
// one selected then.
class CProviderInfoDlg : public QDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDC_PROVIDERS = 157,
        IDC_NEW = 1083,
        IDC_NEW_NAME = 1082,
        IDC_ENTRY_COUNT = 1096,
        IDC_DROPS = 1097,
        IDC_ATTEMPTS = 1098,
        IDC_CONNECTS = 1099,
        IDC_TOTAL_TIME = 1131,
        IDC_TOTAL_BILL = 1134,
        IDC_HISTORY = 1117,
        IDC_RATES = 1095,
        IDC_ADD = 1100,
        IDC_CHANGE = 1101,
        IDC_DELETE = 1102,
        IDC_GRACE = 1080,
        IDC_SET_FREE_TIME = 1132,
        IDC_FREE_LEFT = 1130,
        IDC_EXCEED_HOURS = 1076,
        IDC_EXCEED_RATE = 1016,
        IDC_SET_EXCEEDED = 1133,
        IDC_NEW_CYCLE = 1081,
        IDOK = 1,
        IDCANCEL = 2,
    };
    enum RateColumn { COL_FROM, COL_TO, COL_RATE, COL_DAYS, RATE_COLUMN_COUNT };

    // selector is the main window's provider selector; entryProvider the provider name of
    // the entry the dialog was opened for.
    CProviderInfoDlg(const IProviderEntries& entries, QComboBox* selector,
                     const QString& entryProvider, QWidget* parent = nullptr);
    ~CProviderInfoDlg() override;

    // After OK: the provider shown when the dialog closed.
    QString ProviderName() const { return m_providerName; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    template <class Slot>
    QPushButton* NewButton(QWidget* parent, const QString& text, int id, Slot slot);
    QGroupBox* CreateProviderGroup();
    QGroupBox* CreateStatisticsGroup();
    QGroupBox* CreateSummaryGroup();
    QGroupBox* CreateRateGroup();
    QGroupBox* CreateFreeTimeGroup();
    QGroupBox* CreateExceededTimeGroup();
    QHBoxLayout* CreateButtonRow();
    void FillProviderList(const QString& entryProvider);
    void CreateRateColumns();
    QString ShownProviderName() const;

    void ChooseCurrentProvider();
    void StoreEditFields();
    void Refresh();
    void RebuildRateList();
    QTreeWidgetItem* AddRateRow(CDailyBreakdownObj* rate);
    static void SetRateRowTexts(QTreeWidgetItem* row, const CDailyBreakdownObj& rate);
    QTreeWidgetItem* SelectedRateRow() const;

    void OnNew();
    // False when the name was refused and stays in the field.
    enum Refusal { RefusalNow, RefusalAfterFocusChange };
    bool FinishNewName(Refusal refusal = RefusalNow);
    void EndNewName();
    void RefuseNewName();
    void OnAddRate();
    void OnChangeRate();
    void OnDeleteRate();
    void OnSetFreeTime();
    void OnSetExceededTime();
    void OnNewBillingCycle();
    void OnBillingHistory();
    void CommitNewProviders();

    const IProviderEntries& m_entries;
    QComboBox* m_selector;
    CProviderObj* m_current = nullptr;
    // The providers created here until the dialog commits them; the list shows them too.
    std::vector<std::unique_ptr<CProviderObj>> m_newProviders;
    QString m_providerName;
    bool m_enteringName = false;

    QComboBox* m_providers = nullptr;
    QLineEdit* m_newName = nullptr;
    QLabel* m_entryCount = nullptr;
    QLabel* m_drops = nullptr;
    QLabel* m_attempts = nullptr;
    QLabel* m_connects = nullptr;
    QLabel* m_totalTime = nullptr;
    QLabel* m_totalBill = nullptr;
    QTreeWidget* m_rates = nullptr;
    CNumberEdit* m_grace = nullptr;
    QLabel* m_freeLeft = nullptr;
    CNumberEdit* m_exceedHours = nullptr;
    CNumberEdit* m_exceedRate = nullptr;
};
