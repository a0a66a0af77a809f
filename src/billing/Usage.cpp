/*
 * Works out how much time and money fell on each day or month, from different sources. DailyUsage
 * adds up stored history records; CallsOfHistory and ReplayCalls rebuild the calls and price them
 * again under a given tariff; ArchivePeriods sums the rows of a CSV archive. A replay runs
 * UpdateBilling on a scratch provider made by FreshCycleOf, so the provider passed in keeps its
 * totals and history. Calls belong in time order, because free time and cycle totals carry over
 * from one to the next.
 */
#include "billing/Usage.h"

#include "billing/ProviderObj.h"
#include "billing/Rates.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace {

constexpr int32_t kRefreshSeconds = 60;

bool ClosesSegment(uint8_t kind) {
    return kind == BILL_RATE_CHANGE || kind == BILL_DISCONNECT || kind == BILL_DROPPED ||
           kind == BILL_EXIT_WHILE_CONNECTED;
}

// An exit while connected is absent although it closes a segment: that call goes on after a
// restart.
bool EndsCall(uint8_t kind) {
    return kind == BILL_DISCONNECT || kind == BILL_DROPPED;
}

void PriceCall(CProviderObj& tariff, const CUsageCall& call, CDailyUsage& days) {
    for (int32_t now = call.start; now < call.end;) {
        // Steps like a live connection: a call from 1000 to 1150 is updated at 1060, 1120 and
        // 1150, the last step cut to the end of the call.
        now = std::min(call.end, now + kRefreshSeconds);
        const float before = tariff.m_cycleCost;
        const int32_t timeBefore = tariff.m_cycleTime;
        tariff.m_now = now;
        tariff.m_callElapsed = now - call.start;
        tariff.UpdateBilling(call.start, call.entryName, BILLING_UPDATE, QString());
        // A refresh at midnight prices the minute before it.
        CUsageFigures& day = days[DayStart(now - 1)];
        // The cycle totals only grow by what this update priced, so the difference from before is
        // the share of this day.
        day.cost += static_cast<double>(tariff.m_cycleCost - before);
        day.seconds += tariff.m_cycleTime - timeBefore;
    }
    tariff.UpdateBilling(call.start, call.entryName, BILLING_DISCONNECT, QString());
    // A replay of a long history must not grow the scratch history without end.
    tariff.m_history.clear();
}

// The archive's columns, as its writer lays them out.
enum ArchiveColumn { ARC_WHEN, ARC_ELAPSED, ARC_RATE, ARC_CHARGE, ARC_FIXED_COLUMNS };

// One CSV field from pos, quotes undone; pos is left after the field's separator.
const char* ReadField(const char* pos, const char* end, QByteArray& field, bool& lineEnded) {
    field.clear();
    lineEnded = false;
    if (pos < end && *pos == '"') {
        for (++pos; pos < end; ++pos) {
            if (*pos == '"') {
                // A doubled quote stands for one quote character, so "a""b" reads as a"b; a single
                // one ends the field.
                if (pos + 1 < end && pos[1] == '"') {
                    field += '"';
                    ++pos;
                    continue;
                }
                ++pos;
                break;
            }
            field += *pos;
        }
    } else {
        const char* start = pos;
        while (pos < end && *pos != ',' && *pos != '\r' && *pos != '\n')
            ++pos;
        // No copy is made: the field points into the caller's buffer and is valid only as long as
        // that buffer lives.
        field = QByteArray::fromRawData(start, pos - start);
    }
    if (pos < end && *pos == ',')
        return pos + 1;
    // Takes a whole run of line ends, which covers both CR LF and blank lines between rows.
    while (pos < end && (*pos == '\r' || *pos == '\n'))
        ++pos;
    lineEnded = true;
    return pos;
}

// To the start of the next row; separators and line ends inside quotes belong to the field.
const char* SkipLine(const char* pos, const char* end) {
    bool quoted = false;
    for (; pos < end; ++pos) {
        // A doubled quote flips the state twice and so leaves it unchanged. The scan must start
        // outside quotes, at the beginning of a field.
        if (*pos == '"')
            quoted = !quoted;
        else if (*pos == '\n' && !quoted)
            return pos + 1;
    }
    return pos;
}

// "%D %H:%M:%S" back to seconds; anything else reads as 0.
int32_t SpanSeconds(const QByteArray& text) {
    int64_t days = 0;
    int64_t clock = 0;
    int64_t part = 0;
    bool inClock = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing the multiplication.
            part = std::min<int64_t>(part * 10 + (c - '0'), INT32_MAX);
        } else if (c == ' ' && !inClock) {
            days = part;
            part = 0;
            inClock = true;
        } else if (c == ':') {
            // Each colon moves what was read so far up one unit. For "2 03:04:05" the clock goes
            // 180, then 11040; with the last 5 seconds and two days the result is 183845.
            clock = (clock + part) * 60;
            part = 0;
        }
    }
    const int64_t seconds = days * 86400 + clock + part;
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, INT32_MAX));
}

// The locale's currency text back to a number: only its digits, sign and decimal point.
double MoneyValue(const QByteArray& text, char decimalPoint) {
    double value = 0.0;
    double scale = 0.0; // 0 until the decimal point
    bool negative = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // Before the decimal point a digit shifts the value left; after it, each digit counts
            // a tenth of the one before. With '.' as the point, "$1,234.50" gives 1234.5, as the
            // currency sign and the comma match no branch.
            if (scale == 0.0) {
                value = value * 10.0 + (c - '0');
            } else {
                scale /= 10.0;
                value += (c - '0') * scale;
            }
        } else if (c == decimalPoint && scale == 0.0) {
            scale = 1.0;
        } else if (c == '-' || c == '(') {
            negative = true; // '(' is the accounting form of a negative amount
        }
    }
    return negative ? -value : value;
}

} // namespace

int32_t DayStart(int32_t time) {
    return TimeOnSameDay(time, 0);
}

CDailyUsage DailyUsage(const std::vector<CBillHistoryObj>& history) {
    CDailyUsage days;
    int32_t lastDay = 0;
    int32_t lastDayEnd = 0;
    for (const auto& record : history) {
        // Other kinds of record are passed over, so that each segment is counted once, on the day
        // it was closed.
        if (!ClosesSegment(record.m_kind))
            continue;
        // Records come in time order; most share the day of the one before.
        if (record.m_when < lastDay || record.m_when >= lastDayEnd) {
            lastDay = DayStart(record.m_when);
            // A local day can last 23 or 25 hours when the clocks change. 26 hours past midnight
            // lies in the next day either way, and DayStart brings it back to that day's midnight.
            lastDayEnd = DayStart(lastDay + 26 * 3600);
        }
        CUsageFigures& day = days[lastDay];
        day.seconds += record.m_segmentTime;
        day.cost += static_cast<double>(record.m_segmentCost);
    }
    return days;
}

// Each connect opens a call, and later records push its end forward until a disconnect or drop.
// Connect at 100, rate change at 400 and drop at 700 give one call from 100 to 700. A call with no
// ending record ends at its last known record; records before the first connect belong to no call
// and are skipped.
std::vector<CUsageCall> CallsOfHistory(const std::vector<CBillHistoryObj>& history) {
    std::vector<CUsageCall> calls;
    bool open = false;
    for (const auto& record : history) {
        if (record.m_kind == BILL_CONNECT) {
            calls.push_back({record.m_when, record.m_when, record.m_entryName.Text()});
            open = true;
        } else if (open) {
            calls.back().end = std::max(calls.back().end, record.m_when);
            open = !EndsCall(record.m_kind);
        }
    }
    return calls;
}

std::unique_ptr<CProviderObj> BillingCopyOf(const CProviderObj& provider) {
    auto copy = std::make_unique<CProviderObj>();
    // The constructor put in a default rate, which would be charged on top of the copied ones.
    copy->m_rates.clear();
    for (const auto& rate : provider.m_rates)
        copy->m_rates.push_back(std::make_unique<CDailyBreakdownObj>(*rate));
    copy->m_graceHours = provider.m_graceHours;
    copy->m_exceedHours = provider.m_exceedHours;
    copy->m_exceedRate = provider.m_exceedRate;
    copy->m_currentRate = provider.m_currentRate;
    copy->m_segmentCost = provider.m_segmentCost;
    copy->m_callCost = provider.m_callCost;
    copy->m_cycleCost = provider.m_cycleCost;
    copy->m_now = provider.m_now;
    copy->m_lastBilled = provider.m_lastBilled;
    copy->m_callElapsed = provider.m_callElapsed;
    copy->m_segmentTime = provider.m_segmentTime;
    copy->m_freeLeft = provider.m_freeLeft;
    copy->m_cycleTime = provider.m_cycleTime;
    copy->m_exceedAfter = provider.m_exceedAfter;
    return copy;
}

std::unique_ptr<CProviderObj> FreshCycleOf(const CProviderObj& tariff) {
    auto fresh = BillingCopyOf(tariff);
    // No rate is in force before the first call; the rates themselves and the grace and exceed
    // settings stay as copied.
    fresh->m_currentRate = -1.0f;
    fresh->m_segmentCost = fresh->m_callCost = fresh->m_cycleCost = 0.0f;
    fresh->m_now = fresh->m_lastBilled = fresh->m_callElapsed = 0;
    fresh->m_segmentTime = fresh->m_cycleTime = 0;
    // As a new billing cycle grants them.
    fresh->m_freeLeft = HoursToSpan(tariff.m_graceHours);
    fresh->m_exceedAfter = HoursToSpan(tariff.m_exceedHours);
    return fresh;
}

CDailyUsage ReplayCalls(const CProviderObj& tariff, const std::vector<CUsageCall>& calls) {
    const std::unique_ptr<CProviderObj> scratch = FreshCycleOf(tariff);
    CDailyUsage days;
    for (const CUsageCall& call : calls) {
        // A call that starts no later than the time already billed is left out, so that
        // overlapping calls do not charge the same time twice.
        if (call.start > scratch->m_lastBilled)
            PriceCall(*scratch, call, days);
    }
    return days;
}

std::vector<CArchivePeriod> ArchivePeriods(const QString& csvPath) {
    // Only a regular file: a pipe would block the window, and a mapping would turn a file cut
    // short by another program into SIGBUS.
    QFile file(csvPath);
    if (!QFileInfo(csvPath).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const char* pos = bytes.constData();
    const char* end = pos + bytes.size();
    const char decimalPoint = QLocale::system().decimalPoint().at(0).toLatin1();
    pos = SkipLine(pos, end); // the column headers

    std::vector<CArchivePeriod> periods;
    QByteArray field;
    QByteArray month;
    QByteArray lastMonth;
    while (pos < end) {
        bool lineEnded = false;
        CUsageFigures row;
        month.clear();
        // The rate column is read too, though its value is not used, because reading is what moves
        // pos to the charge. A short row stops the loop and leaves the remaining figures at 0.
        for (int column = 0; column < ARC_FIXED_COLUMNS && !lineEnded; ++column) {
            pos = ReadField(pos, end, field, lineEnded);
            if (column == ARC_WHEN)
                month = field.left(5);
            else if (column == ARC_ELAPSED)
                row.seconds = SpanSeconds(field);
            else if (column == ARC_CHARGE)
                row.cost = MoneyValue(field, decimalPoint);
        }
        if (!lineEnded)
            pos = SkipLine(pos, end);
        // A first field shorter than five characters names no month, so the row is dropped.
        if (month.size() != 5)
            continue;
        // Only neighbouring rows are joined: a month that comes up again after another one starts
        // a new period.
        if (periods.empty() || month != lastMonth) {
            lastMonth = month;
            periods.push_back({QString::fromLatin1(month), {}});
        }
        CUsageFigures& period = periods.back().figures;
        // Added in 64 bits and capped, so a very long total stays at the maximum instead of
        // wrapping to a negative time.
        period.seconds = static_cast<int32_t>(
            std::min<int64_t>(int64_t(period.seconds) + row.seconds, INT32_MAX));
        period.cost += row.cost;
    }
    return periods;
}
