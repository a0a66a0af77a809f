#pragma once

// A provider with a call up and a file as full as one can be, so that every exit moves its
// oldest records into the archive; and the archive read back as rows.

#include "billing/BillHistoryObj.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline const QString kArchiveProvider = QStringLiteral("Metro");
inline const QString kArchiveEntry = QStringLiteral("Metro line");
// The most history records a file with one rate and no launch items holds.
inline constexpr int kFullHistory = 32756;

// REGEDIT4 text: the provider, active, and the entry under it.
QString ArchiveSettings();
// A provider file as full as one can be, its records a second apart.
QByteArray FullProviderFile();
// A record as the archive shows it, its columns joined.
QString RecordText(const CBillHistoryObj& record);
// The rows of a CSV text, each one's fields joined the same way; the header is left out.
QStringList ArchiveRows(const QByteArray& bytes);
