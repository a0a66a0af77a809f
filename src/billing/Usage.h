#pragma once

#include "billing/BillHistoryObj.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CProviderObj;

// One call as its history tells it: from the connect to the end of its last priced piece.
struct CUsageCall {
    int32_t start = 0;
    int32_t end = 0;
    QString entryName;
};

// Connect time and cost of one bar of the usage chart: a day or a billing period.
struct CUsageFigures {
    int32_t seconds = 0;
    double cost = 0.0;
};

// Keyed by the local midnight that starts the day.
using CDailyUsage = std::map<int32_t, CUsageFigures>;

// The local midnight that starts the day of time.
int32_t DayStart(int32_t time);

// What the history records of each day billed: segment times and costs, by the day of the
// record that closed the segment.
CDailyUsage DailyUsage(const std::vector<CBillHistoryObj>& history);

// The calls of the history. A call whose end was never written (the program left while
// connected and did not see it end) ends at its last record.
std::vector<CUsageCall> CallsOfHistory(const std::vector<CBillHistoryObj>& history);

// A provider with the tariff's rates, free time and exceeded-time rule, at the start of a
// fresh billing cycle and with no call: what the calls would have cost there.
std::unique_ptr<CProviderObj> FreshCycleOf(const CProviderObj& tariff);

// Copies the rates and the billing state of provider, without history or launch items.
std::unique_ptr<CProviderObj> BillingCopyOf(const CProviderObj& provider);

// Prices the calls again, in order, under the tariff by the same update the program bills
// with, refreshed once a minute; the cost lands on the day of each refresh.
CDailyUsage ReplayCalls(const CProviderObj& tariff, const std::vector<CUsageCall>& calls);

// One billing period of the history archive: its label and figures.
struct CArchivePeriod {
    QString label; // "yy/mm", the month of the archived events
    CUsageFigures figures;
};

// Reads the archive "<provider>.history.csv" back into one period per month, oldest first.
// Missing or unreadable: no periods.
std::vector<CArchivePeriod> ArchivePeriods(const QString& csvPath);
