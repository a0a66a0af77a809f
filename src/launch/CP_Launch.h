#pragma once

#include "common/CPropertyPage.h"

#include <cstdint>

class CLaunchObj;
class CProviderObj;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What the fields below the launch list hold, as the user left them.
struct CLaunchFields {
    QString application;
    QString parameters;
    QString directory;
    QString windowTitle;
    QString delay;
    int showMode = 0; // position in the show-mode list; -1 when the text matches none
    bool closeOnEnd = true;
    bool multiple = false;
};

// The "Launch" page: the launch items of one provider at a time. Every change goes into the
// item record at once; the records reach the disk with the provider file at shutdown, so
// OK and Cancel have nothing left to do.
class CP_Launch : public CPropertyPage {
    Q_OBJECT

public:
    // The dialog-resource ids of the page's controls.
    enum ControlId {
        IDC_PROVIDERS = 1091,
        IDC_ADD = 1100,
        IDC_DELETE = 1102,
        IDC_TIP = 1155,
        IDC_CHANGE = 1133,
        IDC_LAUNCH_LIST = 1138,
        IDC_APPLICATION = 1142,
        IDC_BROWSE = 1024,
        IDC_SHOW_MODE = 1145,
        IDC_PARAMETERS = 1143,
        IDC_DIRECTORY = 1144,
        IDC_DELAY = 1151,
        IDC_CLOSE_ON_END = 1153,
        IDC_MULTIPLE = 1152,
        IDC_WINDOW_TITLE = 1146,
    };

    // The selector owns the provider records the page edits.
    explicit CP_Launch(QComboBox* providerSelector, QWidget* parent = nullptr);

    void OnInitDialog() override;

    CProviderObj* CurrentProvider() const { return m_provider; }

private:
    void CreateColumns();
    void ChooseProvider();
    // Default fields, one row per launch item, the first row selected.
    void RefillPage();
    QTreeWidgetItem* AddRow(CLaunchObj* item);
    void ShowRow(QTreeWidgetItem* row);
    void OnRowSelected();
    CLaunchFields ReadFields() const;
    void ShowFields(const CLaunchFields& fields);
    void ApplyFields();
    // A new item with its defaults, selected in a new last row; false without a provider.
    // Without showDefaults the fields keep what the user has typed.
    bool AddItem(bool showDefaults);
    void OnAdd();
    void OnDelete();
    void OnBrowse();
    void OnTip();

    QComboBox* m_providerSelector;
    CProviderObj* m_provider = nullptr;

    QComboBox* m_providers;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_tip;
    QPushButton* m_change;
    QTreeWidget* m_list;
    QLineEdit* m_application;
    QPushButton* m_browse;
    QComboBox* m_showMode;
    QLineEdit* m_parameters;
    QLineEdit* m_directory;
    QLineEdit* m_delay;
    QCheckBox* m_closeOnEnd;
    QCheckBox* m_multiple;
    QLineEdit* m_windowTitle;
};
