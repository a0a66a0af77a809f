#pragma once

#include <QString>

// The string table: every user-interface text, section and value name by id.
QString LoadStr(int id);
