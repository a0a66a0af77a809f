/*
 * Keeps a provider's history small enough for its numbered file by moving the oldest records to a
 * CSV archive, and writes archive and history together as an export. Archiving first compares the
 * end of each existing archive with the history's rows, so that records appended by an interrupted
 * run are only dropped from the history. The remaining ones are appended to the first place that
 * accepts them, and the history is shortened only after that append is on disk. Matching compares
 * bytes, so a record must give the same row every time it is made.
 */
#include "billing/HistoryArchive.h"

#include "billing/Archive.h"
#include "billing/BillHistoryObj.h"
#include "billing/CBillHistoryDlg.h"
#include "billing/HistoryText.h"
#include "billing/ProviderObj.h"

#include "billing/ProviderFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A list takes its class once it has elements, and one number per element.
template <class List> int ListItems(const List& list) {
    // Three rates count as four items, the class and three objects; an empty list adds nothing.
    return list.empty() ? 0 : 1 + static_cast<int>(list.size());
}

// The provider's class and object, the list class, and the three lists themselves.
constexpr int kFixedItems = 6;

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =1,2 from outside
// becomes "'=1,2".
QString CsvField(QString text, bool fromOutside) {
    // Names and descriptions come from users and peers; a spreadsheet must not take one
    // for a formula.
    if (fromOutside && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    // Separators, quotes and line breaks would split the field, and blanks at either end may be
    // trimmed by a reader. Quotes inside are doubled.
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
        text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')))
        return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return text;
}

// The fields must already have been through CsvField. The line end has to stay the same as
// kLineEnd, by which MatchTail finds where the last whole row stops.
QByteArray CsvRow(const QStringList& fields) {
    return (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray HeaderRow() {
    QStringList fields;
    for (int column = 0; column < CBillHistoryDlg::COLUMN_COUNT; ++column)
        fields.append(CsvField(HistoryColumnHeader(column), false));
    return CsvRow(fields);
}

// Only the entry name and the description carry text from outside. Any change to how a column is
// written makes rows archived earlier compare as different, so an interrupted move would no longer
// be recognised.
QByteArray RecordRow(const CBillHistoryObj& record) {
    QStringList fields;
    for (int column = 0; column < CBillHistoryDlg::COLUMN_COUNT; ++column) {
        const bool fromOutside =
            column == CBillHistoryDlg::COL_ENTRY || column == CBillHistoryDlg::COL_DESCRIPTION;
        fields.append(CsvField(HistoryColumnText(record, column), fromOutside));
    }
    return CsvRow(fields);
}

// Counted in encoded bytes, not characters.
constexpr int kFileNameBytes = 255;
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An archive open for reading its tail and appending; only ever a regular file of its own.
class CArchiveFile {
public:
    ~CArchiveFile() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    // Fails with the reason in why. A path with nothing there passes the first check, so without
    // create it is the open that fails. A descriptor opened before a later check fails is closed
    // by the destructor.
    bool Open(const QString& path, bool create, QString* why) {
        if (const std::optional<QString> kind = NotARegularFile(path)) {
            *why = *kind;
            return false;
        }
        if (create)
            QDir().mkpath(QFileInfo(path).absolutePath());
        // No link followed, and a pipe put there since must not block the save.
        const int flags =
            O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
        m_descriptor = ::open(QFile::encodeName(path).constData(), flags, 0644);
        struct stat status {};
        if (m_descriptor < 0 || ::fstat(m_descriptor, &status) != 0) {
            *why = SystemError();
            return false;
        }
        // The check is repeated on the descriptor itself, because the path may have come to name
        // something else since the first look.
        if (!S_ISREG(status.st_mode)) {
            *why = QStringLiteral("it is not a regular file");
            return false;
        }
        // Taken once: Append does not update it, so Size() and ReadFrom() keep describing the file
        // as it was when opened.
        m_size = status.st_size;
        return true;
    }

    qint64 Size() const { return m_size; }

    // The bytes of the file from offset on.
    QByteArray ReadFrom(qint64 offset) const {
        // The offset must lie between 0 and the size at opening. If the file ends early or a read
        // fails, only the bytes read so far are returned.
        QByteArray bytes(static_cast<qsizetype>(m_size - offset), '\0');
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::pread(m_descriptor, bytes.data() + done,
                                        static_cast<size_t>(bytes.size() - done), offset + done);
            if (got <= 0)
                return bytes.left(static_cast<qsizetype>(done));
            done += got;
        }
        return bytes;
    }

    // All rows or none: a failed append is cut back to where it began, which is keep (the
    // end of the file unless a cut-short row is to go).
    bool Append(qint64 keep, const QByteArray& bytes, QString* why) {
        // The file is opened with O_APPEND, so writes land at its end; cutting it to keep first
        // makes that end the place wanted.
        if (keep < m_size && ::ftruncate(m_descriptor, keep) != 0) {
            *why = SystemError();
            return false;
        }
        qint64 done = 0;
        while (done < bytes.size()) {
            // One write may take only part of the bytes, so the loop goes on from where it
            // stopped.
            const ssize_t wrote = ::write(m_descriptor, bytes.constData() + done,
                                          static_cast<size_t>(bytes.size() - done));
            if (wrote <= 0)
                break;
            done += wrote;
        }
        // The caller drops the records from the history on success, so the rows must have reached
        // the disk by then.
        if (done == bytes.size() && ::fsync(m_descriptor) == 0)
            return true;
        *why = SystemError();
        // The reason was stored above because this call may overwrite errno.
        if (::ftruncate(m_descriptor, keep) != 0)
            *why += QStringLiteral("; the rows written could not be taken back");
        return false;
    }

private:
    int m_descriptor = -1;
    qint64 m_size = 0;
};

// The rows of the records from first on, made only as far as they are asked for.
class CRecordRows {
public:
    // Refers to the provider's history without copying it, so nothing may be erased from it while
    // rows are still being asked for.
    explicit CRecordRows(const CProviderObj& provider) : m_provider(provider) {}
    int Count() const { return static_cast<int>(m_provider.m_history.size()); }
    // Asking for a later row may grow the vector and move the earlier ones, so a returned
    // reference holds only until a row not yet made is asked for.
    const QByteArray& Row(int index) {
        while (static_cast<int>(m_rows.size()) <= index)
            m_rows.push_back(
                RecordRow(m_provider.m_history[static_cast<std::size_t>(m_rows.size())]));
        return m_rows[static_cast<std::size_t>(index)];
    }

private:
    const CProviderObj& m_provider;
    std::vector<QByteArray> m_rows;
};

// How an archive ends against the history: the oldest records it already holds, and where
// to append (before a row a killed append left half written).
struct CArchiveTail {
    int archived = 0;
    qint64 appendAt = 0;
};

// Records are archived oldest first, so those already there are the newest rows of the
// archive and the oldest of the history.
CArchiveTail MatchTail(const CArchiveFile& file, CRecordRows& rows) {
    // Only the end of the archive is read: room for every row of the history plus one cut-short
    // row, which cannot be longer than the longest.
    qint64 longest = 0;
    qint64 total = 0;
    for (int index = 0; index < rows.Count(); ++index) {
        longest = std::max<qint64>(longest, rows.Row(index).size());
        total += rows.Row(index).size();
    }
    const qint64 from = std::max<qint64>(0, file.Size() - total - longest);
    const QByteArray bytes = file.ReadFrom(from);
    // Whatever follows the last line end is a partial row. Without any line end, everything read
    // is partial.
    const qsizetype lastBreak = bytes.lastIndexOf(kLineEnd);
    const qsizetype wholeEnd = lastBreak < 0 ? 0 : lastBreak + kLineEnd.size();
    const QByteArray partial = bytes.mid(wholeEnd);
    const auto endsAt = [&](qsizetype end, const QByteArray& row) {
        return end >= row.size() && bytes.mid(end - row.size(), row.size()) == row;
    };
    // The largest count is tried first, so the longest match wins. With history A, B, C and an
    // archive ending in A, B and the start of C, count 3 is skipped because no row follows C.
    // Count 2 fits: the partial text begins C, and B and A match going backwards. The result is 2
    // records archived, with the append to start where the partial C does.
    for (int count = rows.Count(); count >= 0; --count) {
        // A killed append leaves the start of the row after the ones it wrote whole.
        if (!partial.isEmpty() && (count == rows.Count() || !rows.Row(count).startsWith(partial)))
            continue;
        qsizetype end = wholeEnd;
        int index = count - 1;
        for (; index >= 0 && endsAt(end, rows.Row(index)); --index)
            end -= rows.Row(index).size();
        // With no partial row, count 0 ends up here at the latest, as there is nothing left to
        // compare; the append then goes to the end of the file.
        if (index < 0)
            return {count, from + wholeEnd};
    }
    // The last line is someone else's: nothing of it is cut.
    return {0, file.Size()};
}

// With the suffix .history.csv, the tilde, 12 digest digits and the suffix take 25 bytes, leaving
// 230 for the name. The digest covers the whole name, so two long names that differ only in the
// part cut off still get different files.
QString ShortFileName(const QString& name, const QString& suffix) {
    if (QFile::encodeName(name + suffix).size() <= kFileNameBytes)
        return name + suffix;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    QString cut = name;
    // One UTF-16 unit may encode to several bytes, so the size is measured again after each cut.
    while (!cut.isEmpty() &&
           QFile::encodeName(cut + QLatin1Char('~') + digest + suffix).size() > kFileNameBytes)
        cut.chop(1);
    return cut + QLatin1Char('~') + digest + suffix;
}

} // namespace

// Two rates, ten history records and no launch items give 6 + 3 + 11 + 0 = 20.
int ProviderItemCount(const CProviderObj& provider) {
    return kFixedItems + ListItems(provider.m_rates) + ListItems(provider.m_history) +
           ListItems(provider.m_launchItems);
}

QString HistoryArchiveFileName(const QString& providerName) {
    return providerName + QStringLiteral(".history.csv");
}

// The first name is never shortened; one too long for the file system fails to open there, and the
// second place gets its turn.
QStringList HistoryArchivePlaces(const QString& startDirectory, const QString& providerName) {
    const QDir start(startDirectory);
    return {start.absoluteFilePath(HistoryArchiveFileName(providerName)),
            start.absoluteFilePath(QStringLiteral("archive/") +
                                   ShortFileName(providerName, QStringLiteral(".history.csv")))};
}

CHistoryArchiveResult ArchiveOldHistory(CProviderObj& provider, const QStringList& places) {
    CHistoryArchiveResult result;
    if (provider.m_history.empty())
        return result;
    CRecordRows rows(provider);
    std::vector<std::unique_ptr<CArchiveFile>> files;
    std::vector<CArchiveTail> tails;
    int archived = 0;
    for (const QString& place : places) {
        auto file = std::make_unique<CArchiveFile>();
        QString why;
        // A link whose target is missing does not count as existing, so links are asked about
        // separately.
        if (QFileInfo::exists(place) || QFileInfo(place).isSymLink()) {
            if (file->Open(place, false, &why)) {
                tails.push_back(MatchTail(*file, rows));
                archived = std::max(archived, tails.back().archived);
                files.push_back(std::move(file));
                continue;
            }
        }
        // Both lists get an entry for every place, so one index serves places, files and tails. A
        // null file is opened, or created, only if its turn to be written comes.
        files.push_back(nullptr);
        tails.push_back({});
    }
    const int excess = ProviderItemCount(provider) - CArchive::MaxNumberedItems;
    // Records already archived leave the history even when it would fit. With 5 items too many and
    // 3 records archived, 5 are moved and only indexes 3 and 4 are appended; with none too many,
    // those 3 are dropped and nothing is written.
    const int moved = std::min(std::max(excess, archived), rows.Count());
    if (moved <= 0)
        return result;
    if (moved > archived) {
        QByteArray appended;
        for (int index = archived; index < moved; ++index)
            appended += rows.Row(index);
        bool written = false;
        for (std::size_t at = 0; at < static_cast<std::size_t>(places.size()) && !written; ++at) {
            const QString& place = places[static_cast<qsizetype>(at)];
            QString why;
            if (!files[at]) {
                files[at] = std::make_unique<CArchiveFile>();
                if (!files[at]->Open(place, true, &why)) {
                    result.refusals << QStringLiteral("%1: %2").arg(place, why);
                    continue;
                }
                tails[at] = {0, files[at]->Size()};
            }
            QByteArray bytes = appended;
            // An append at offset 0 starts the archive, so the headers go first. If the file's
            // last line has no line end and is being kept, one is added so that the first new row
            // does not join it.
            if (tails[at].appendAt == 0)
                bytes.prepend(HeaderRow());
            else if (tails[at].appendAt == files[at]->Size() && files[at]->Size() > 0 &&
                     !files[at]->ReadFrom(files[at]->Size() - 1).endsWith('\n'))
                bytes.prepend(kLineEnd);
            written = files[at]->Append(tails[at].appendAt, bytes, &why);
            if (written)
                result.place = place;
            else
                result.refusals << QStringLiteral("%1: %2").arg(place, why);
        }
        // The history is left whole, so the records are still there for another attempt.
        if (!written) {
            result.failed = true;
            return result;
        }
    }
    // This comes after the append: a kill in between leaves the records in both files, which
    // MatchTail recognises next time, whereas the other order could lose them.
    provider.m_history.erase(provider.m_history.begin(), provider.m_history.begin() + moved);
    result.moved = moved;
    return result;
}

bool ExportHistory(const CProviderObj& provider, const QString& archivePath,
                   const QString& destination) {
    QByteArray bytes;
    QFile archive(archivePath);
    if (archive.open(QIODevice::ReadOnly)) {
        bytes = archive.readAll();
        // A half-read archive must not pass for the whole history; the destination has not been
        // touched yet.
        if (archive.error() != QFileDevice::NoError)
            return false;
    }
    // An archive with content brings its own header row.
    if (bytes.isEmpty())
        bytes = HeaderRow();
    else if (!bytes.endsWith('\n'))
        bytes += "\r\n"; // an append cut short must not join two rows
    for (const auto& record : provider.m_history)
        bytes += RecordRow(record);
    QSaveFile file(destination);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
