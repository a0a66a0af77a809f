/*
 * Shows one provider's usage as a chart with two lines of figures, and edits that provider's
 * budget. ShowProvider collects the archived periods and then the days of the current cycle into
 * bars and hands them to the chart; the chart's cursorMoved signal fills the figures line, and
 * ShowTotals sums the bars the chart holds. A comparison replays the cycle's calls under another
 * provider's tariff, so only cycle bars carry a compared cost, and the totals use that to tell
 * them from archive bars. The dialog's own lists are copies of the names in the main window's
 * selector, renewed by Reload.
 */
#include "billing/CUsageDlg.h"

#include "billing/Budget.h"
#include "billing/HistoryArchive.h"
#include "billing/ProviderObj.h"
#include "billing/ProviderStore.h"
#include "common/CNumberEdit.h"
#include "common/Format.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Room for amounts up to 999999.99.
constexpr int kBudgetChars = 9;

// Every day from the first event of the cycle to its last, empty days included.
void AddCycleDays(const CProviderObj& provider, const CProviderObj* compared,
                  std::vector<CUsageBar>& bars) {
    // front() and back() below need at least one event.
    if (provider.m_history.empty())
        return;
    const CDailyUsage days = DailyUsage(provider.m_history);
    // The same calls are charged again under the other tariff, so a difference in cost comes from
    // the tariff and not from the usage.
    const CDailyUsage other = compared != nullptr
                                  ? ReplayCalls(*compared, CallsOfHistory(provider.m_history))
                                  : CDailyUsage{};
    const int32_t last = DayStart(provider.m_history.back().m_when);
    // A local day lasts 23 or 25 hours when the clocks change. Adding 26 hours to its start lands
    // in the next day in either case, at 03:00 or 01:00, and DayStart goes back to midnight;
    // adding 24 would stay within a 25-hour day and the loop would not advance.
    for (int32_t day = DayStart(provider.m_history.front().m_when); day <= last;
         day = DayStart(day + 26 * 3600)) {
        CUsageBar bar;
        bar.label = FormatLocalTime(day, "%m/%d");
        bar.title = FormatLocalTime(day, "%a %y/%m/%d");
        if (const auto found = days.find(day); found != days.end())
            bar.figures = found->second;
        // With a comparison, days without calls get 0 instead of no value, so every cycle bar has
        // a compared cost and ShowTotals counts it to the cycle.
        if (compared != nullptr) {
            const auto found = other.find(day);
            bar.compared = found != other.end() ? found->second.cost : 0.0;
        }
        bars.push_back(std::move(bar));
    }
}

// Sums stay in double and are narrowed to float only for display.
QString Money(double value) {
    return CurrencyText(static_cast<float>(value));
}

} // namespace

CUsageDlg::CUsageDlg(QComboBox* providers, QString startDirectory, QWidget* parent)
    : QDialog(parent), m_providers(providers), m_startDirectory(std::move(startDirectory)),
      m_provider(new QComboBox(this)), m_compare(new QComboBox(this)),
      m_chart(new CUsageChart(this)), m_figures(new QLabel(this)), m_totals(new QLabel(this)),
      m_budget(new CNumberEdit(this)), m_warnPercent(new QSpinBox(this)),
      m_hangUp(new QCheckBox(QStringLiteral("&Hang up when the budget is reached"), this)) {
    setObjectName(QStringLiteral("usageWindow"));
    setWindowTitle(QStringLiteral("Usage and budget"));
    // Plain text keeps a provider name that contains markup characters from being shown as rich
    // text.
    m_figures->setTextFormat(Qt::PlainText);
    m_totals->setTextFormat(Qt::PlainText);
    m_budget->setMaxLength(kBudgetChars);
    m_warnPercent->setRange(1, 100);
    m_warnPercent->setSuffix(QStringLiteral(" %"));

    auto* providerLabel = new QLabel(QStringLiteral("&Provider:"), this);
    providerLabel->setBuddy(m_provider);
    auto* compareLabel = new QLabel(QStringLiteral("Compare &with:"), this);
    compareLabel->setBuddy(m_compare);
    auto* chartLabel =
        new QLabel(QStringLiteral("&Chart (cost, compared cost, connect time):"), this);
    chartLabel->setBuddy(m_chart);
    auto* selectors = new QHBoxLayout;
    selectors->addWidget(providerLabel);
    selectors->addWidget(m_provider, 1);
    selectors->addSpacing(12);
    selectors->addWidget(compareLabel);
    selectors->addWidget(m_compare, 1);

    auto* budgetBox = new QGroupBox(QStringLiteral("Budget per billing cycle"), this);
    auto* budgetLabel = new QLabel(QStringLiteral("&Budget:"), budgetBox);
    budgetLabel->setBuddy(m_budget);
    auto* warnLabel = new QLabel(QStringLiteral("W&arn at:"), budgetBox);
    warnLabel->setBuddy(m_warnPercent);
    auto* setBudget = new QPushButton(QStringLiteral("&Set budget"), budgetBox);
    auto* budgetGrid = new QGridLayout(budgetBox);
    budgetGrid->addWidget(budgetLabel, 0, 0);
    budgetGrid->addWidget(m_budget, 0, 1);
    budgetGrid->addWidget(warnLabel, 0, 2);
    budgetGrid->addWidget(m_warnPercent, 0, 3);
    budgetGrid->addWidget(setBudget, 0, 4);
    budgetGrid->addWidget(m_hangUp, 1, 0, 1, 5);

    auto* copy = new QPushButton(QStringLiteral("Cop&y figures"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(selectors);
    layout->addWidget(chartLabel);
    layout->addWidget(m_chart, 1);
    layout->addWidget(m_figures);
    layout->addWidget(m_totals);
    layout->addWidget(budgetBox);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(setBudget, &QPushButton::clicked, this, &CUsageDlg::StoreBudget);
    connect(copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_figures->text() + QLatin1Char('\n') +
                                              m_totals->text());
    });
    // Connected before Reload, because the signal SetBars emits there fills the figures line for
    // the first time.
    connect(m_chart, &CUsageChart::cursorMoved, this, &CUsageDlg::ShowFigures);
    Reload();
    // Another provider has another budget, so the budget fields are loaded again too, replacing
    // input that was not stored. A change of the comparison leaves them alone.
    connect(m_provider, &QComboBox::currentIndexChanged, this, [this] {
        ShowBudget();
        ShowProvider();
    });
    connect(m_compare, &QComboBox::currentIndexChanged, this, &CUsageDlg::ShowProvider);
}

void CUsageDlg::Reload() {
    // Clearing and refilling the lists changes their current index several times; unblocked, each
    // change would rebuild the chart from half-filled lists. The calls below do that work once
    // instead.
    const QSignalBlocker blockProvider(m_provider);
    const QSignalBlocker blockCompare(m_compare);
    FillProviderLists();
    ShowBudget();
    ShowProvider();
}

void CUsageDlg::FillProviderLists() {
    // Read before the lists are cleared, so the comparison survives a reload.
    const QString compared = ComparedName();
    m_provider->clear();
    m_compare->clear();
    m_compare->addItem(QStringLiteral("(nobody)"));
    for (int index = 0; index < m_providers->count(); ++index) {
        m_provider->addItem(m_providers->itemText(index));
        m_compare->addItem(m_providers->itemText(index));
    }
    // The selector's index is -1 when nothing is selected there, and findText gives -1 for a name
    // that is gone; the first falls back to the first provider, the second to "(nobody)".
    m_provider->setCurrentIndex(std::max(0, m_providers->currentIndex()));
    m_compare->setCurrentIndex(std::max(0, m_compare->findText(compared)));
}

// Entry 0 is "(nobody)", so index 0 and -1 both give an empty name.
QString CUsageDlg::ComparedName() const {
    return m_compare->currentIndex() > 0 ? m_compare->currentText() : QString();
}

void CUsageDlg::ShowProvider() {
    std::vector<CUsageBar> bars;
    const QString name = m_provider->currentText();
    if (!name.isEmpty()) {
        const QString archive =
            QDir(m_startDirectory).absoluteFilePath(HistoryArchiveFileName(name));
        // Archived periods come before the cycle's days, so the latest day is the last bar, where
        // SetBars puts the cursor. They have no compared cost.
        for (const CArchivePeriod& period : ArchivePeriods(archive))
            bars.push_back({period.label, QStringLiteral("Archive %1").arg(period.label),
                            period.figures, std::nullopt});
    }
    if (const CProviderObj* provider = FindProvider(m_providers, name))
        AddCycleDays(*provider, FindProvider(m_providers, ComparedName()), bars);
    // SetBars must precede ShowTotals, which reads the bars back from the chart.
    m_chart->SetBars(std::move(bars));
    ShowTotals();
}

void CUsageDlg::ShowFigures(int index) {
    // The chart reports -1 when it was given no bars.
    if (index < 0) {
        m_figures->setText(QStringLiteral("No calls in this period"));
        return;
    }
    const CUsageBar& bar = m_chart->Bars().at(static_cast<std::size_t>(index));
    QString text = QStringLiteral("%1: %2 connected, %3")
                       .arg(bar.title, FormatSpan(bar.figures.seconds), Money(bar.figures.cost));
    // A positive difference means the compared tariff is dearer: 3.50 against 2.00 paid shows
    // 1.50.
    if (bar.compared)
        text +=
            QStringLiteral("; with %1: %2, difference %3")
                .arg(ComparedName(), Money(*bar.compared), Money(*bar.compared - bar.figures.cost));
    m_figures->setText(text);
}

void CUsageDlg::ShowTotals() {
    CUsageFigures total;
    double compared = 0.0;
    bool anyCompared = false;
    for (const CUsageBar& bar : m_chart->Bars()) {
        total.seconds += bar.figures.seconds;
        total.cost += bar.figures.cost;
        if (bar.compared) {
            compared += *bar.compared;
            anyCompared = true;
        }
    }
    QString text = QStringLiteral("Shown period: %1 connected, %2")
                       .arg(FormatSpan(total.seconds), Money(total.cost));
    if (anyCompared) {
        double cycleCost = 0.0;
        // Only bars with a compared cost are summed, so both sides cover the same days. With an
        // archive bar of 10.00 and cycle days of 1.00 and 2.00 compared at 1.50 and 2.50, the
        // period costs 13.00, but the comparison reads 4.00 instead of 3.00, difference 1.00.
        for (const CUsageBar& bar : m_chart->Bars())
            cycleCost += bar.compared ? bar.figures.cost : 0.0;
        text += QStringLiteral("; this cycle with %1: %2 instead of %3, difference %4")
                    .arg(ComparedName(), Money(compared), Money(cycleCost),
                         Money(compared - cycleCost));
    }
    m_totals->setText(text);
}

void CUsageDlg::ShowBudget() {
    // An unset budget leaves the field empty instead of showing 0.00. asprintf writes "." in any
    // locale, which toFloat in StoreBudget expects.
    const CBudget budget = ReadBudget(m_provider->currentText());
    m_budget->setText(budget.IsSet() ? QString::asprintf("%.2f", double(budget.amount))
                                     : QString());
    m_warnPercent->setValue(budget.warnPercent);
    m_hangUp->setChecked(budget.hangUp);
}

void CUsageDlg::StoreBudget() {
    CBudget budget;
    // Empty or unreadable text converts to 0, and negative amounts are raised to 0.
    budget.amount = std::max(0.0f, m_budget->text().toFloat());
    budget.warnPercent = m_warnPercent->value();
    budget.hangUp = m_hangUp->isChecked();
    WriteBudget(m_provider->currentText(), budget);
    // Reads the budget back, so the fields show what was stored and not what was typed.
    ShowBudget();
}
