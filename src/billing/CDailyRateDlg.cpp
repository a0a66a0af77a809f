/*
 * Edits the price per minute, the hours and the days of one rate. The constructor fills the
 * controls from the record, and accept copies them back once both its checks have passed. A typed
 * time is read and rewritten when its field loses the focus and again on OK, so the times checked
 * are the ones shown. The record is held by reference and must live as long as the dialog.
 */
#include "billing/CDailyRateDlg.h"

#include "billing/DailyBreakdownObj.h"
#include "billing/DialogKeys.h"
#include "billing/FieldText.h"
#include "common/CNumberEdit.h"
#include "common/CTimeEdit.h"
#include "common/StringIds.h"
#include "common/Strings.h"
#include "platform/services/PlatformServices.h"
#include "platform/system/ISystem.h"
#include "platform/windows/IWindowSystem.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kRateDialogId = 235;
constexpr int kRateLength = 6;
constexpr int kTimeLength = 5;

// The same index picks the text, the check box, the record's day and the control id, so the order
// must not change. No two days share a mnemonic letter.
const std::array<const char*, 7> kDayTexts{
    "&Monday", "&Tuesday", "&Wednesday", "T&hursday", "&Friday", "&Saturday", "S&unday",
};

// A part of a typed time, read as the C library reads a number, held to at most limit.
// Held before it is narrowed, so a large number never wraps round to a small one.
uint16_t TimePart(const QString& text, int limit) {
    const double value = ReadDecimal(text);
    // With a limit of 59, 70000 becomes 59, where narrowing first would have given 4464; -3
    // becomes 0 and 7.9 becomes 7.
    return static_cast<uint16_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
}

// Serves both kinds of edit field; the parent owns the result.
template <class Edit> Edit* NewEdit(QWidget* parent, int controlId, int maxLength) {
    auto* edit = new Edit(parent);
    edit->setProperty(platform::kControlIdProperty, controlId);
    edit->setMaxLength(maxLength);
    return edit;
}

} // namespace

// "7:5" gives 7 and 5, "25:70" gives 23 and 59. For "12" there is no second part, and value(1)
// then returns an empty string where at(1) would be out of range. A third part, as in "8:30:15",
// is ignored.
CDailyRateDlg::CTimeOfDay CDailyRateDlg::ReadTime(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    CTimeOfDay time;
    time.hour = TimePart(parts.value(0), 23);
    time.minute = TimePart(parts.value(1), 59);
    return time;
}

CDailyRateDlg::CDailyRateDlg(CDailyBreakdownObj& rate, QWidget* parent)
    : QDialog(parent), m_record(rate) {
    setObjectName(QStringLiteral("dialog%1").arg(kRateDialogId));
    setWindowTitle(QStringLiteral("Daily billing rate(s)"));

    auto* rateLabel = new QLabel(QStringLiteral("&Billing rate:"), this);
    m_rate = NewEdit<CNumberEdit>(this, IDC_RATE, kRateLength);
    rateLabel->setBuddy(m_rate);
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(rateLabel);
    rateRow->addWidget(m_rate);
    rateRow->addWidget(new QLabel(QStringLiteral("per minute."), this));
    rateRow->addStretch(1);

    auto* times = new QGroupBox(QStringLiteral("Time (in 24 hour format)"), this);
    auto* fromLabel = new QLabel(QStringLiteral("Fr&om:"), times);
    m_from = NewEdit<CTimeEdit>(times, IDC_FROM, kTimeLength);
    fromLabel->setBuddy(m_from);
    auto* toLabel = new QLabel(QStringLiteral("To:"), times);
    m_to = NewEdit<CTimeEdit>(times, IDC_TO, kTimeLength);
    toLabel->setBuddy(m_to);
    auto* timeRow = new QHBoxLayout(times);
    timeRow->addWidget(fromLabel);
    timeRow->addWidget(m_from);
    timeRow->addWidget(toLabel);
    timeRow->addWidget(m_to);
    for (QLineEdit* edit : {static_cast<QLineEdit*>(m_from), static_cast<QLineEdit*>(m_to)}) {
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("99:99")) * 2);
        // Lets eventFilter see the field lose the focus.
        edit->installEventFilter(this);
    }

    auto* days = new QGroupBox(QStringLiteral("Which Days"), this);
    auto* dayGrid = new QGridLayout(days);
    // Monday to Thursday fill the first column and the other days the second: Saturday, day 5,
    // lands in row 1, column 1 with the id 1125.
    for (std::size_t day = 0; day < m_days.size(); ++day) {
        auto* box = new QCheckBox(QString::fromUtf8(kDayTexts.at(day)), days);
        box->setProperty(platform::kControlIdProperty, IDC_MONDAY + static_cast<int>(day));
        box->setChecked(rate.m_days.at(day) != 0);
        dayGrid->addWidget(box, static_cast<int>(day % 4), static_cast<int>(day / 4));
        m_days.at(day) = box;
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rateRow);
    layout->addWidget(times);
    layout->addWidget(days);
    layout->addWidget(buttons);

    m_rate->setText(RateText(rate.m_rate));
    m_from->setText(TimeText(rate.m_fromHour, rate.m_fromMinute));
    m_to->setText(TimeText(rate.m_toHour, rate.m_toMinute));
    // The rate has the focus first; typing replaces it.
    m_rate->selectAll();
    UseDialogMnemonics(this);
}

// "24:10" comes back as 23 hours and 10 minutes, so the user sees the value that will be used.
void CDailyRateDlg::NormaliseTime(QLineEdit* edit) {
    const CTimeOfDay time = ReadTime(edit->text());
    edit->setText(TimeText(time.hour, time.minute));
}

bool CDailyRateDlg::eventFilter(QObject* watched, QEvent* event) {
    // Checking the watched object first makes the cast valid. The event still goes on to the base
    // class, so the field handles its focus loss as usual.
    if (event->type() == QEvent::FocusOut && (watched == m_from || watched == m_to))
        NormaliseTime(static_cast<QLineEdit*>(watched));
    return QDialog::eventFilter(watched, event);
}

void CDailyRateDlg::ShowRefusal(const QString& message) {
    platform::services().dialogs->messageBox(this, message, LoadStr(IDS_APP_TITLE),
                                             platform::MB_OK);
}

// Both checks return before the first write, so a refusal leaves the dialog open and the record as
// it was. Enter can press OK while a time field still has the focus, so the times are normalised
// here too.
void CDailyRateDlg::accept() {
    NormaliseTime(m_from);
    NormaliseTime(m_to);
    const CTimeOfDay from = ReadTime(m_from->text());
    const CTimeOfDay to = ReadTime(m_to->text());
    // Compared as minutes since midnight: 22:00 to 06:00 is 1320 against 360 and is refused, so a
    // span cannot run past midnight. Equal times pass.
    if (from.hour * 60 + from.minute > to.hour * 60 + to.minute) {
        ShowRefusal(QStringLiteral("Illegal time span!"));
        return;
    }
    if (std::none_of(m_days.begin(), m_days.end(),
                     [](QCheckBox* box) { return box->isChecked(); })) {
        ShowRefusal(QStringLiteral("Must select at least one active day!"));
        return;
    }
    m_record.m_rate = static_cast<float>(ReadDecimal(m_rate->text()));
    for (std::size_t day = 0; day < m_days.size(); ++day)
        m_record.m_days.at(day) = m_days.at(day)->isChecked() ? 1 : 0;
    m_record.m_fromHour = from.hour;
    m_record.m_fromMinute = from.minute;
    m_record.m_toHour = to.hour;
    m_record.m_toMinute = to.minute;
    // Comes last, so the record is complete when exec returns to the caller.
    QDialog::accept();
}
