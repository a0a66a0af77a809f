#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

class CDailyBreakdownObj;
class CNumberEdit;
class CTimeEdit;
class QCheckBox;
class QLineEdit;

// The "Daily billing rate(s)" dialog: edits one daily billing rate. The record is written
// only when the dialog ends with OK.
class CDailyRateDlg : public QDialog {
    Q_OBJECT

public:
    enum ControlId {
        IDC_RATE = 1076,
        IDC_FROM = 1087,
        IDC_TO = 1021,
        IDC_MONDAY = 1120, // to 1126, Sunday
    };

    struct CTimeOfDay {
        uint16_t hour = 0;
        uint16_t minute = 0;
    };
    // The time a typed text stands for: hour before the first ":", minute after it, each
    // 0 when missing, held to 23 and 59.
    static CTimeOfDay ReadTime(const QString& text);

    explicit CDailyRateDlg(CDailyBreakdownObj& rate, QWidget* parent = nullptr);

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void NormaliseTime(QLineEdit* edit);
    void ShowRefusal(const QString& message);

    CDailyBreakdownObj& m_record;
    CNumberEdit* m_rate;
    CTimeEdit* m_from;
    CTimeEdit* m_to;
    std::array<QCheckBox*, 7> m_days{}; // Monday first
};
