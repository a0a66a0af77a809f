#pragma once

#include <QString>
#include <functional>
#include <vector>

// The application object's settings helpers. Section and value are string-table ids,
// loaded as text before each access; nothing is cached.
int GetSettingInt(int section, int value, int defaultValue);
QString GetSettingString(int section, int value, const QString& defaultText);
bool WriteSettingInt(int section, int value, int data);
bool WriteSettingString(int section, int value, const QString& text);
// Settings that only make sense together (a window's placement and its pane sizes) reach the
// store all at once or not at all, even when the program is killed while writing them.
// writes returns false when one of them failed; nothing is stored then.
bool WriteSettingsTogether(const std::function<bool()>& writes);

// One position of the interval table behind "Refresh Screen" and "Busy Delay".
struct CInterval {
    QString label;
    int seconds;
};

// The nine positions, in table order (position 1 first).
const std::vector<CInterval>& IntervalTable();
// A stored position below 1 or above 9 counts as position 3.
int ClampIntervalPosition(int position);
// The seconds of a stored "Refresh Screen" or "Busy Delay" position, clamped first.
int IntervalSeconds(int storedPosition);
