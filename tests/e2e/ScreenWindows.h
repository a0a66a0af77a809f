#pragma once

// The windows on the test's display, asked through the test's own connection to the X
// server: each question for a whole level of the window tree goes out at once, where a tool
// started for each look walks the tree one round trip at a time, and a test that polls kept
// both the server and the machine's cores busy with it.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace screen {

inline constexpr int64_t kAnyProcess = -1;

// The test's own connection to the display, or null off X.
xcb_connection_t* Connection();
// The atom of the name, interned once.
uint32_t Atom(const char* name);

// The windows whose title matches, of the process or of any, in the tree's order (parents
// first), shown or not: the title is the one a window manager shows, _NET_WM_NAME, else
// WM_NAME.
std::vector<uint32_t> WindowsTitled(const QRegularExpression& title, int64_t pid = kAnyProcess);
// The titles of the process's windows that are on the screen, to tell what a test met.
QStringList ShownTitles(int64_t pid);
// Pictures of those windows in the temporary folder, for a reader of a failure: the files.
QStringList KeepShownPictures(int64_t pid);
// Mapped, and all its ancestors mapped.
bool IsViewable(uint32_t window);
// Whether the atom list the property holds names the atom.
bool ListNames(uint32_t window, const char* property, const char* atom);

} // namespace screen
