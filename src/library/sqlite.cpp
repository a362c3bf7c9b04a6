/*
 * Wraps the SQLite C API in RAII types that turn every non-OK result code into a thrown sql::Error
 * carrying SQLite's message and the extended code. A Connection owns the database handle, and
 * Statement, Blob and Transaction each borrow a Connection and must not outlive it. A Statement is
 * prepared once, bound with 1-based variables, stepped, then optionally reset and bound again. A
 * Transaction issues BEGIN IMMEDIATE, or a savepoint when one is already open, and rolls back in
 * its destructor unless commit() succeeded.
 */
#include "library/sqlite.h"

#include <sqlite3.h>

namespace sql {

namespace {
// Prefers the connection's own message, which names the failing statement's cause; with no handle
// it falls back to SQLite's generic text for the code.
[[noreturn]] void fail(sqlite3* db, int rc) {
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw Error(QString::fromUtf8(text), rc);
}
} // namespace

// open() turns on extended result codes, so the primary code sits in the low byte; masking it lets
// every constraint subtype (unique, foreign key, not null) count.
bool Error::isConstraint() const {
    return (_code & 0xff) == SQLITE_CONSTRAINT;
}

bool Error::isAbort() const {
    return (_code & 0xff) == SQLITE_ABORT;
}

Connection::~Connection() {
    close();
}

// Closes any file already open first, so a failed open leaves the object closed rather than
// pointing at the old file.
void Connection::open(const QString& path) {
    close();
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc =
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails; the message is read from it
    // before it is released, and _db is never set.
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw Error(message, rc);
    }
    sqlite3_extended_result_codes(db, 1);
    // A second process holding the file briefly should not fail a statement at
    // once, but the UI thread must never stall for long either.
    sqlite3_busy_timeout(db, 200);
    _db = db;
}

void Connection::close() {
    if (_db) {
        sqlite3_close_v2(_db);
        _db = nullptr;
    }
}

// sqlite3_exec runs every semicolon-separated statement in the text and stops at the first
// failure; the message it allocates must be freed with sqlite3_free before throwing.
void Connection::exec(const char* sqlText) {
    char* message = nullptr;
    const int rc = sqlite3_exec(_db, sqlText, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw Error(text, rc);
    }
}

// Autocommit is off exactly while a transaction or savepoint is open; a closed connection reports
// false.
bool Connection::inTransaction() const {
    return _db && sqlite3_get_autocommit(_db) == 0;
}
// Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
int Connection::changes() const {
    return sqlite3_changes(_db);
}

Statement::Statement(Connection& connection, const char* sqlText) : _connection(connection) {
    const int rc = sqlite3_prepare_v2(connection.handle(), sqlText, -1, &_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(connection.handle(), rc);
}

Statement::~Statement() {
    sqlite3_finalize(_stmt);
}

#define SONAVELL_CHECK_BIND(call)                                                                            \
    do {                                                                                                     \
        const int rc_ = (call);                                                                              \
        if (rc_ != SQLITE_OK)                                                                                \
            fail(_connection.handle(), rc_);                                                                 \
    } while (0)

// Each bind overload returns *this, so calls can be chained; a bad index or a finalized statement
// throws.
Statement& Statement::bind(int index, qint64 value) {
    SONAVELL_CHECK_BIND(sqlite3_bind_int64(_stmt, index, value));
    return *this;
}
Statement& Statement::bind(int index, double value) {
    SONAVELL_CHECK_BIND(sqlite3_bind_double(_stmt, index, value));
    return *this;
}
// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
// this function returns.
Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    SONAVELL_CHECK_BIND(
        sqlite3_bind_text(_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}
Statement& Statement::bind(int index, const QByteArray& value) {
    // An empty but present blob must stay a zero-length blob, not NULL.
    SONAVELL_CHECK_BIND(sqlite3_bind_blob(_stmt, index, value.isEmpty() ? "" : value.constData(),
                                          int(value.size()), SQLITE_TRANSIENT));
    return *this;
}
Statement& Statement::bindNull(int index) {
    SONAVELL_CHECK_BIND(sqlite3_bind_null(_stmt, index));
    return *this;
}
// The monostate alternative binds NULL; each other alternative goes to its exact overload, so a
// qint64 never goes through the int or bool overloads.
Statement& Statement::bind(int index, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                bindNull(index);
            else
                bind(index, v);
        },
        value);
    return *this;
}
#undef SONAVELL_CHECK_BIND

bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail is [[noreturn]], so no value is returned on this path.
    fail(_connection.handle(), rc);
}

void Statement::run() {
    while (step()) {
    }
}

// Besides rewinding, this also clears every binding to NULL, so a reused statement must be bound
// again before stepping.
void Statement::reset() {
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

// Linear search over the result columns; with duplicate names the first match wins.
int Statement::columnIndex(const char* name) const {
    const int n = sqlite3_column_count(_stmt);
    for (int i = 0; i < n; ++i)
        if (qstrcmp(sqlite3_column_name(_stmt, i), name) == 0)
            return i;
    return -1;
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}
qint64 Statement::int64(int column) const {
    return sqlite3_column_int64(_stmt, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(_stmt, column);
}

// sqlite3_column_text must be called before sqlite3_column_bytes so the byte count refers to the
// UTF-8 form; a NULL column yields an empty string.
QString Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(_stmt, column));
}

QByteArray Statement::blob(int column) const {
    const void* data = sqlite3_column_blob(_stmt, column);
    const int size = sqlite3_column_bytes(_stmt, column);
    // A NULL or zero-length blob yields a non-null empty QByteArray, matching how bind() stores an
    // empty blob.
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray("");
}

// The stored 64-bit integer is narrowed to int.
std::optional<int> Statement::optionalInt(int column) const {
    return isNull(column) ? std::nullopt : std::optional(int(int64(column)));
}
std::optional<double> Statement::optionalReal(int column) const {
    return isNull(column) ? std::nullopt : std::optional(real(column));
}
std::optional<QString> Statement::optionalText(int column) const {
    return isNull(column) ? std::nullopt : std::optional(text(column));
}

Blob::Blob(Connection& connection, const char* table, const char* column, qint64 rowId)
    : _db(connection.handle()) {
    const int rc = sqlite3_blob_open(_db, "main", table, column, rowId, 0, &_blob);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle to release.
        sqlite3_blob_close(_blob);
        _blob = nullptr;
        fail(_db, rc);
    }
}

Blob::~Blob() {
    // Safe after the connection's close_v2: the connection lingers until its
    // last blob is released.
    sqlite3_blob_close(_blob);
}

int Blob::size() const {
    return sqlite3_blob_bytes(_blob);
}

// Grows out by length before reading into its tail; on failure it shrinks back, so out is left as
// it was. A read that runs past the blob's end fails.
void Blob::read(QByteArray& out, int offset, int length) {
    const qsizetype at = out.size();
    out.resize(at + length);
    const int rc = sqlite3_blob_read(_blob, out.data() + at, length, offset);
    if (rc != SQLITE_OK) {
        out.resize(at);
        fail(_db, rc);
    }
}

// BEGIN IMMEDIATE takes the write lock at once, so a busy file fails here instead of partway
// through the writes.
Transaction::Transaction(Connection& connection) : _connection(connection) {
    _nested = connection.inTransaction();
    connection.exec(_nested ? "SAVEPOINT sonavell_nested" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (_done)
        return;
    try {
        // ROLLBACK TO undoes the savepoint's work but leaves it open, so RELEASE is still needed
        // to drop it from the enclosing transaction.
        if (_nested) {
            _connection.exec("ROLLBACK TO sonavell_nested");
            _connection.exec("RELEASE sonavell_nested");
        } else if (_connection.inTransaction()) {
            _connection.exec("ROLLBACK");
        }
    } catch (const Error&) {
        // SQLite may already have rolled back on its own (a full disk, an
        // interrupted statement); nothing more can be undone here.
    }
}

// If the COMMIT or RELEASE throws, _done stays false and the destructor still rolls back.
void Transaction::commit() {
    _connection.exec(_nested ? "RELEASE sonavell_nested" : "COMMIT");
    _done = true;
}

} // namespace sql
