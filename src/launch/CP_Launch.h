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

// Writes the fields into the item: texts cut to what the record holds, the show mode and
// the delay as the numbers the launch engine reads.
void WriteLaunchFields(const CLaunchFields& fields, CLaunchObj& item);
// The delay text as seconds: 0 for anything that is not a decimal number, held to 16 bits.
uint16_t LaunchDelay(const QString& text);

// The "Launch" page: the launch items of one provider at a time. Every change goes into the
// item record at once; the records reach the disk with the provider file at shutdown, so
// OK and Cancel have nothing left to do.
class CP_Launch : public CPropertyPage {
    Q_OBJECT

public:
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
