#include "platform/registry/SqliteRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcRegistry, "dialvane.registry")

namespace platform {

namespace {

// Marks a database as ours, so another program's database is never taken over.
constexpr int kApplicationId = 0x44563935; // "DV95"
constexpr int kBusyTimeoutMs = 5000;
constexpr sqlite3_int64 kRootKey = 1;

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS reg_keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER,
    name TEXT NOT NULL,
    folded TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS reg_keys_by_name ON reg_keys(parent, folded);
CREATE TABLE IF NOT EXISTS reg_values(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS reg_values_by_name ON reg_values(key, folded);
INSERT OR IGNORE INTO reg_keys(id, parent, name, folded) VALUES(1, NULL, '', '');
)";

enum Sql {
    Begin,
    BeginImmediate,
    Commit,
    Rollback,
    Savepoint,
    Release,
    RollbackTo,
    FindKey,
    InsertKey,
    SubkeyAt,
    Children,
    ValueNames,
    Values,
    ReadValue,
    WriteValue,
    DeleteValue,
    DeleteTreeValues,
    DeleteTreeKeys,
    DataVersion,
    SqlCount
};

// Ids grow with every insert, so ordering by id is the order of creation.
const std::array<const char*, SqlCount> kSql = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT nested",
    "RELEASE nested",
    "ROLLBACK TO nested",
    "SELECT id, name FROM reg_keys WHERE parent = ?1 AND folded = ?2",
    "INSERT INTO reg_keys(parent, name, folded) VALUES(?1, ?2, ?3)",
    "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT id, name FROM reg_keys WHERE parent = ?1 ORDER BY id",
    "SELECT name FROM reg_values WHERE key = ?1 ORDER BY id",
    "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id",
    "SELECT type, data FROM reg_values WHERE key = ?1 AND folded = ?2",
    "INSERT INTO reg_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM reg_values WHERE key = ?1 AND folded = ?2",
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
    "SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id) "
    "DELETE FROM reg_values WHERE key IN (SELECT id FROM tree)",
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
    "SELECT k.id FROM reg_keys k JOIN tree t ON k.parent = t.id) "
    "DELETE FROM reg_keys WHERE id IN (SELECT id FROM tree)",
    "PRAGMA data_version",
};

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbClose>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

QString folded(const QString& name) {
    return name.toCaseFolded();
}

// Names that REGEDIT4 text could not carry are refused, so every hive can be exported.
bool isStorableName(const QString& name) {
    return !name.contains(QChar(0)) && !name.contains(u'\n') && !name.contains(u'\r');
}

// Empty segments are skipped: "\\A\\\\B\\" and "A\\B" name the same key, "" the root.
QStringList segments(const QString& path) {
    return path.split(u'\\', Qt::SkipEmptyParts);
}

bool isValid(const RegValue& value) {
    switch (value.type) {
    case REG_SZ:
    case REG_BINARY:
        return true;
    case REG_DWORD:
        return value.data.size() == 4;
    default:
        return false;
    }
}

QString errorText(sqlite3* db);

// The first failure of a transaction, which later statements (a rollback above all) would
// hide behind their own messages.
class FirstError {
public:
    void clear() { m_text.clear(); }
    void note(sqlite3* db) {
        if (m_text.isEmpty())
            m_text = errorText(db);
    }
    void note(const QString& text) {
        if (m_text.isEmpty())
            m_text = text;
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// One use of a cached statement; resets it afterwards so it can be used again.
class Query {
public:
    Query(sqlite3_stmt* stmt, FirstError& error) : m_stmt(stmt), m_error(error) {}
    ~Query() {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, sqlite3_int64 value) {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Query& bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        if (m_stmt)
            sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& bindBlob(int index, const QByteArray& bytes) {
        // A zero-length blob must not bind as NULL.
        if (m_stmt)
            sqlite3_bind_blob(m_stmt, index, bytes.isEmpty() ? "" : bytes.constData(),
                              int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }

    // True while a row is available; false at the end or on an error.
    bool next() {
        if (!m_stmt)
            return false;
        m_rc = sqlite3_step(m_stmt);
        if (m_rc != SQLITE_ROW && m_rc != SQLITE_DONE) {
            qCWarning(lcRegistry) << "statement failed:"
                                  << sqlite3_errmsg(sqlite3_db_handle(m_stmt));
            m_error.note(sqlite3_db_handle(m_stmt));
        }
        return m_rc == SQLITE_ROW;
    }
    bool run() {
        next();
        return m_rc == SQLITE_DONE || m_rc == SQLITE_ROW;
    }

    sqlite3_int64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(chars, sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray blob(int column) const {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(bytes, sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt* m_stmt;
    FirstError& m_error;
    int m_rc = SQLITE_MISUSE;
};

QString errorText(sqlite3* db) {
    switch (sqlite3_extended_errcode(db)) {
    case SQLITE_OK:
        // The failure left no message of its own behind.
        return QStringLiteral("it could not be read or written");
    case SQLITE_READONLY_ROLLBACK:
        // A read-only look cannot finish what a crashed writer left behind.
        return QStringLiteral("it holds an unfinished transaction");
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

bool execScript(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    qCWarning(lcRegistry) << "statement failed:" << sqlite3_errmsg(db);
    return false;
}

// Runs a one-row query used while checking a file; reports an SQLite error in reason.
std::optional<QString> firstColumn(sqlite3* db, const char* sql, QString* reason) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        *reason = errorText(db);
        return std::nullopt;
    }
    StmtPtr stmt(raw);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW)
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    *reason = rc == SQLITE_DONE ? QStringLiteral("no answer to a check") : errorText(db);
    return std::nullopt;
}

DbPtr openDatabase(const QByteArray& name, int flags, QString* reason) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &raw, flags, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        *reason = db ? errorText(db.get()) : QString::fromUtf8(sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    return db;
}

// Both tables with every column the statements use; creating a lost one again would
// quietly empty the hive.
bool hasTables(sqlite3* db) {
    for (const char* sql : {"SELECT id, parent, name, folded FROM reg_keys",
                            "SELECT id, key, name, folded, type, data FROM reg_values"}) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        StmtPtr stmt(raw);
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

bool checkContents(sqlite3* db, QString* reason) {
    const auto tables = firstColumn(db, "SELECT count(*) FROM sqlite_schema", reason);
    if (!tables)
        return false;
    const auto appId = firstColumn(db, "PRAGMA application_id", reason);
    if (!appId)
        return false;
    // A new file: the tables are made on opening.
    if (tables->toInt() == 0 && appId->toInt() == 0)
        return true;
    if (appId->toInt() != kApplicationId) {
        *reason = QStringLiteral("it is a database of another program");
        return false;
    }
    if (!hasTables(db)) {
        *reason = QStringLiteral("it is damaged: a table of the registry is missing");
        return false;
    }
    const auto check = firstColumn(db, "PRAGMA quick_check", reason);
    if (!check)
        return false;
    if (*check != QLatin1String("ok")) {
        qCWarning(lcRegistry) << "check of the registry file:" << *check;
        *reason = QStringLiteral("it is damaged");
        return false;
    }
    return true;
}

// Looks at the file through a read-only connection, which can neither roll back another
// program's unfinished transaction nor write anything back on closing.
bool checkExistingFile(const QByteArray& name, QString* reason) {
    const DbPtr probe = openDatabase(name, SQLITE_OPEN_READONLY, reason);
    return probe && checkContents(probe.get(), reason);
}

// What is wrong with a path that is neither missing nor a regular file (or a link to one),
// said of it: "is a named pipe (FIFO), not a regular file". Opening a named pipe would wait
// for a writer for ever, so nothing but a regular file is ever opened.
std::optional<QString> notARegularFile(const QByteArray& name) {
    struct stat link {};
    if (lstat(name.constData(), &link) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return QStringLiteral("cannot be looked at: %1")
            .arg(QString::fromLocal8Bit(strerror(errno)));
    }
    struct stat target {};
    if (stat(name.constData(), &target) != 0) {
        if (errno == ENOENT)
            return QStringLiteral("is a link to a file that does not exist");
        return QStringLiteral("cannot be followed: %1")
            .arg(QString::fromLocal8Bit(strerror(errno)));
    }
    if (S_ISREG(target.st_mode))
        return std::nullopt;
    const QString kind = S_ISDIR(target.st_mode)    ? QStringLiteral("a folder")
                         : S_ISFIFO(target.st_mode) ? QStringLiteral("a named pipe (FIFO)")
                         : S_ISSOCK(target.st_mode) ? QStringLiteral("a socket")
                         : S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode)
                             ? QStringLiteral("a device")
                             : QStringLiteral("something");
    return S_ISLNK(link.st_mode)
               ? QStringLiteral("is a link to %1, not to a regular file").arg(kind)
               : QStringLiteral("is %1, not a regular file").arg(kind);
}

// The file and the journal files SQLite keeps beside it must all be regular files.
bool checkFileKinds(const QString& file, QString* reason) {
    if (const auto problem = notARegularFile(QFile::encodeName(file))) {
        *reason = QStringLiteral("it ") + *problem;
        return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = file + QLatin1String(suffix);
        if (const auto problem = notARegularFile(QFile::encodeName(companion))) {
            *reason = QStringLiteral("\"%1\" beside it %2")
                          .arg(QFileInfo(companion).fileName(), *problem);
            return false;
        }
    }
    return true;
}

bool createFileIfMissing(const QString& file, QString* reason) {
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath())) {
        *reason = QStringLiteral("its folder cannot be created");
        return false;
    }
    if (info.exists())
        return true;
    // The hive is private to its user.
    QFile created(file);
    if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        QFileInfo::exists(file))
        return true;
    *reason = created.errorString();
    return false;
}

} // namespace

struct SqliteRegistry::Impl {
    // One key of the path resolved last: where its name ends in that path's text.
    struct KnownKey {
        qsizetype end;
        sqlite3_int64 id;
        QString name; // as stored
    };

    DbPtr m_db;
    std::array<StmtPtr, SqlCount> m_stmts;
    std::recursive_mutex m_mutex;
    int m_depth = 0;
    // Commits by this connection, which the file's data version does not count.
    uint64_t m_ownCommits = 0;
    QString m_file;
    QString m_lastWriteError;
    FirstError m_firstError;
    // Valid inside one transaction: the lines of an import name one path after another, and
    // walking each from the hive's root again would take the square of a deep path's depth.
    QString m_lastPathText;
    std::vector<KnownKey> m_lastPath;

    static std::unique_ptr<Impl> connect(const QByteArray& name, int flags, QString* reason) {
        DbPtr db = openDatabase(name, flags, reason);
        if (!db)
            return nullptr;
        auto impl = std::make_unique<Impl>();
        impl->m_db = std::move(db);
        return impl;
    }

    // What went wrong first in the last transaction.
    QString failure() const {
        const QString first = m_firstError.text();
        return first.isEmpty() ? errorText(m_db.get()) : first;
    }

    bool script(const char* sql) {
        if (execScript(m_db.get(), sql))
            return true;
        m_firstError.note(m_db.get());
        return false;
    }

    bool initialise() {
        const QByteArray markAsOurs =
            "PRAGMA application_id = " + QByteArray::number(kApplicationId);
        return inTransaction(true,
                             [&] { return script(kSchema) && script(markAsOurs.constData()); });
    }

    sqlite3_stmt* statement(Sql which) {
        StmtPtr& slot = m_stmts[which];
        if (!slot) {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v3(m_db.get(), kSql[which], -1, SQLITE_PREPARE_PERSISTENT, &raw,
                                   nullptr) != SQLITE_OK) {
                qCWarning(lcRegistry) << "cannot prepare:" << sqlite3_errmsg(m_db.get());
                m_firstError.note(m_db.get());
                return nullptr;
            }
            slot.reset(raw);
        }
        return slot.get();
    }

    Query query(Sql which) { return Query(statement(which), m_firstError); }

    bool exec(Sql which) { return query(which).run(); }

    bool inTransactionNow() const { return sqlite3_get_autocommit(m_db.get()) == 0; }

    // Outermost call: a transaction (IMMEDIATE for writes, so a writer waits for the busy
    // timeout at the start instead of failing half way). Nested writes: a savepoint, so
    // each operation stays all-or-nothing inside a batch.
    bool inTransaction(bool writes, const std::function<bool()>& work) {
        std::lock_guard lock(m_mutex);
        if (m_depth > 0 && !writes)
            return work();
        // Counted whatever the outcome: even a write that fails may have changed the file.
        if (writes)
            ++m_ownCommits;
        const bool outer = m_depth == 0;
        if (outer)
            m_firstError.clear();
        if (!exec(outer ? (writes ? BeginImmediate : Begin) : Savepoint))
            return noteFailure(writes);
        ++m_depth;
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            --m_depth;
            end(outer, false);
            throw;
        }
        --m_depth;
        return end(outer, ok) || noteFailure(writes);
    }

    // Always false, so a failing path can return it.
    bool noteFailure(bool writes) {
        // The first failing statement's message, not the rollback's after it.
        if (writes && !m_firstError.text().isEmpty())
            m_lastWriteError = m_firstError.text();
        else if (writes && sqlite3_errcode(m_db.get()) != SQLITE_OK)
            m_lastWriteError = QString::fromUtf8(sqlite3_errmsg(m_db.get()));
        return false;
    }

    bool end(bool outer, bool ok) {
        // An I/O or busy error can roll the whole transaction back behind our back.
        const bool lost = !inTransactionNow();
        if (outer || lost || !ok)
            forgetLastPath();
        if (outer) {
            if (ok && !lost && exec(Commit))
                return true;
            // A failed commit may have ended the transaction already.
            if (inTransactionNow())
                exec(Rollback);
            return false;
        }
        if (lost)
            return false;
        if (!ok)
            exec(RollbackTo);
        exec(Release);
        return ok;
    }

    std::optional<std::pair<sqlite3_int64, QString>> findChild(sqlite3_int64 parent,
                                                               const QString& foldedName) {
        Query q = query(FindKey);
        q.bind(1, parent).bind(2, foldedName);
        if (q.next())
            return std::make_pair(q.integer(0), q.text(1));
        return std::nullopt;
    }

    std::optional<sqlite3_int64> insertChild(sqlite3_int64 parent, const QString& name,
                                             const QString& foldedName) {
        if (!isStorableName(name)) {
            m_firstError.note(
                QStringLiteral("a key name cannot hold a line break or a null character"));
            return std::nullopt;
        }
        Query q = query(InsertKey);
        if (!q.bind(1, parent).bind(2, name).bind(3, foldedName).run())
            return std::nullopt;
        return sqlite3_last_insert_rowid(m_db.get());
    }

    // How many keys of the path resolved last the path names too: compared as text, so a
    // deep path costs no more than reading it.
    size_t knownKeysOf(const QString& path) const {
        const qsizetype same =
            std::mismatch(path.begin(), path.end(), m_lastPathText.begin(), m_lastPathText.end())
                .first -
            path.begin();
        size_t known = 0;
        while (known < m_lastPath.size()) {
            const qsizetype end = m_lastPath[known].end;
            if (end > same || (end < path.size() && path[end] != u'\\'))
                break;
            ++known;
        }
        return known;
    }

    // The key's id, from the keys of the path resolved last as far as the two paths agree;
    // create makes the missing keys. Only inside a transaction.
    std::optional<sqlite3_int64> resolve(const QString& path, bool create) {
        const size_t known = knownKeysOf(path);
        m_lastPath.resize(known);
        m_lastPathText = path;
        sqlite3_int64 id = known > 0 ? m_lastPath.back().id : kRootKey;
        qsizetype pos = known > 0 ? m_lastPath.back().end : 0;
        while (pos < path.size()) {
            if (path[pos] == u'\\') {
                ++pos;
                continue;
            }
            qsizetype end = path.indexOf(u'\\', pos);
            if (end < 0)
                end = path.size();
            QString name = path.sliced(pos, end - pos);
            const QString foldedName = folded(name);
            if (auto child = findChild(id, foldedName)) {
                id = child->first;
                name = std::move(child->second);
            } else if (const auto made =
                           create ? insertChild(id, name, foldedName) : std::nullopt) {
                id = *made;
            } else {
                return std::nullopt;
            }
            m_lastPath.push_back({end, id, std::move(name)});
            pos = end;
        }
        return id;
    }

    void forgetLastPath() {
        m_lastPath.clear();
        m_lastPathText.clear();
    }

    // The stored names of the path resolved last.
    QString lastPathAsStored() const {
        QStringList names;
        for (const KnownKey& key : m_lastPath)
            names.append(key.name);
        return names.join(u'\\');
    }

    QList<RegNamedValue> values(sqlite3_int64 key) {
        QList<RegNamedValue> found;
        Query q = query(Values);
        q.bind(1, key);
        while (q.next())
            found.append({q.text(0), RegValue{uint32_t(q.integer(1)), q.blob(2)}});
        return found;
    }

    // Parents before children, siblings in order of creation. The walk keeps its own list of
    // keys still to visit: a hive may nest deeper than a thread's stack would allow.
    void walk(sqlite3_int64 top, const QString& topPath, const KeyVisitor& visit) {
        std::vector<std::pair<sqlite3_int64, QString>> pending{{top, topPath}};
        std::vector<std::pair<sqlite3_int64, QString>> children;
        while (!pending.empty()) {
            const auto [id, path] = std::move(pending.back());
            pending.pop_back();
            visit(path, values(id));
            const QString prefix = path.isEmpty() ? QString() : path + u'\\';
            children.clear();
            Query q = query(Children);
            q.bind(1, id);
            while (q.next())
                children.emplace_back(q.integer(0), prefix + q.text(1));
            pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                           std::make_move_iterator(children.rend()));
        }
    }
};

SqliteRegistry::SqliteRegistry(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

SqliteRegistry::~SqliteRegistry() = default;

std::unique_ptr<SqliteRegistry> SqliteRegistry::open(const QString& file, QString* error) {
    QString reason;
    const bool existed = QFileInfo::exists(file) || QFileInfo(file).isSymLink();
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The registry file \"%1\" cannot be used: %2.%3")
                         .arg(QDir::toNativeSeparators(file), why,
                              existed ? QStringLiteral(" It was left as it is.") : QString());
        return nullptr;
    };
    if (file.isEmpty())
        return fail(QStringLiteral("no file name was given"));
    if (!checkFileKinds(file, &reason) || !createFileIfMissing(file, &reason))
        return fail(reason);
    const QByteArray name = QFile::encodeName(file);
    if (!checkExistingFile(name, &reason))
        return fail(reason);
    auto impl = Impl::connect(name, SQLITE_OPEN_READWRITE, &reason);
    if (!impl)
        return fail(reason);
    sqlite3* db = impl->m_db.get();
    if (sqlite3_db_readonly(db, "main") == 1)
        return fail(QStringLiteral("it cannot be written"));
    const auto mode = firstColumn(db, "PRAGMA journal_mode = WAL", &reason);
    if (!mode)
        return fail(reason);
    if (*mode != QLatin1String("wal"))
        qCWarning(lcRegistry) << "the registry cannot share its file safely, journal mode" << *mode;
    if (!impl->script("PRAGMA synchronous = NORMAL") || !impl->initialise())
        return fail(impl->failure());
    impl->m_file = file;
    return std::unique_ptr<SqliteRegistry>(new SqliteRegistry(std::move(impl)));
}

std::unique_ptr<SqliteRegistry> SqliteRegistry::openInMemory() {
    QString reason;
    auto impl = Impl::connect(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &reason);
    if (!impl || !impl->initialise()) {
        qCWarning(lcRegistry) << "cannot create an in-memory registry:" << reason;
        return nullptr;
    }
    return std::unique_ptr<SqliteRegistry>(new SqliteRegistry(std::move(impl)));
}

QString SqliteRegistry::location() const {
    return m_impl->m_file;
}

QString SqliteRegistry::lastWriteError() const {
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_lastWriteError;
}

QString SqliteRegistry::defaultPath() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The base-directory rules ignore a relative XDG_CONFIG_HOME; this Qt passes it through.
    if (QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/dialvane95/registry.db");
}

bool SqliteRegistry::keyExists(const QString& path) {
    bool found = false;
    m_impl->inTransaction(false, [&] {
        found = m_impl->resolve(path, false).has_value();
        return true;
    });
    return found;
}

bool SqliteRegistry::createKey(const QString& path) {
    return m_impl->inTransaction(true, [&] { return m_impl->resolve(path, true).has_value(); });
}

bool SqliteRegistry::deleteKey(const QString& path) {
    // The hive itself stays; only keys below it can go.
    if (segments(path).isEmpty())
        return false;
    return m_impl->inTransaction(true, [&] {
        const auto id = m_impl->resolve(path, false);
        m_impl->forgetLastPath();
        return id && m_impl->query(DeleteTreeValues).bind(1, *id).run() &&
               m_impl->query(DeleteTreeKeys).bind(1, *id).run();
    });
}

std::optional<QString> SqliteRegistry::subkey(const QString& path, int index) {
    std::optional<QString> name;
    if (index < 0)
        return name;
    m_impl->inTransaction(false, [&] {
        if (const auto id = m_impl->resolve(path, false)) {
            Query q = m_impl->query(SubkeyAt);
            if (q.bind(1, *id).bind(2, sqlite3_int64(index)).next())
                name = q.text(0);
        }
        return true;
    });
    return name;
}

QStringList SqliteRegistry::valueNames(const QString& path) {
    QStringList names;
    m_impl->inTransaction(false, [&] {
        if (const auto id = m_impl->resolve(path, false)) {
            Query q = m_impl->query(ValueNames);
            q.bind(1, *id);
            while (q.next())
                names.append(q.text(0));
        }
        return true;
    });
    return names;
}

std::optional<RegValue> SqliteRegistry::readValue(const QString& path, const QString& name) {
    std::optional<RegValue> value;
    m_impl->inTransaction(false, [&] {
        if (const auto id = m_impl->resolve(path, false)) {
            Query q = m_impl->query(ReadValue);
            if (q.bind(1, *id).bind(2, folded(name)).next())
                value = RegValue{uint32_t(q.integer(0)), q.blob(1)};
        }
        return true;
    });
    return value;
}

bool SqliteRegistry::writeValue(const QString& path, const QString& name, const RegValue& value) {
    if (!isValid(value) || !isStorableName(name)) {
        std::lock_guard lock(m_impl->m_mutex);
        m_impl->m_lastWriteError =
            isValid(value)
                ? QStringLiteral("a value name cannot hold a line break or a null character")
                : QStringLiteral("the value's type or size is not valid");
        return false;
    }
    return m_impl->inTransaction(true, [&] {
        const auto id = m_impl->resolve(path, true);
        if (!id)
            return false;
        Query q = m_impl->query(WriteValue);
        q.bind(1, *id).bind(2, name).bind(3, folded(name)).bind(4, sqlite3_int64(value.type));
        return q.bindBlob(5, value.data).run();
    });
}

bool SqliteRegistry::deleteValue(const QString& path, const QString& name) {
    return m_impl->inTransaction(true, [&] {
        const auto id = m_impl->resolve(path, false);
        if (!id)
            return false;
        Query q = m_impl->query(DeleteValue);
        return q.bind(1, *id).bind(2, folded(name)).run() &&
               sqlite3_changes(m_impl->m_db.get()) > 0;
    });
}

bool SqliteRegistry::runInTransaction(const std::function<bool()>& work) {
    return m_impl->inTransaction(true, work);
}

std::optional<uint64_t> SqliteRegistry::changeStamp() {
    std::lock_guard lock(m_impl->m_mutex);
    Query q = m_impl->query(DataVersion);
    if (!q.next())
        return std::nullopt;
    // Other connections' commits move the data version, this one's the counter.
    return (uint64_t(q.integer(0)) << 32) ^ m_impl->m_ownCommits;
}

bool SqliteRegistry::walkTree(const QString& key, const KeyVisitor& visit) {
    bool found = false;
    m_impl->inTransaction(false, [&] {
        if (const auto id = m_impl->resolve(key, false)) {
            found = true;
            m_impl->walk(*id, m_impl->lastPathAsStored(), visit);
        }
        return true;
    });
    return found;
}

} // namespace platform
