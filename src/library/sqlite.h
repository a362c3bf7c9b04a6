#pragma once

#include "utils/async.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

// A thin RAII layer over the SQLite C API. Every value reaches SQL through a
// bound variable; statement text is always a constant of the caller.
namespace sql {

// An SQLite failure: the message is SQLite's text, with the result code kept
// for callers that tell a constraint error from an I/O error.
class Error : public SonavellError {
public:
    Error(const QString& message, int code) : SonavellError(message), _code(code) {}
    int code() const { return _code; }
    bool isConstraint() const;
    // The row under an open blob changed, or a rollback ended its read.
    bool isAbort() const;

private:
    int _code;
};

// One SQL value: NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, qint64, double, QString, QByteArray>;

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (creating when absent) the file; throws Error on failure, leaving
    // the connection closed.
    void open(const QString& path);
    void close();
    bool isOpen() const { return _db != nullptr; }
    sqlite3* handle() const { return _db; }

    // Runs statement text without variables (DDL, PRAGMA, BEGIN...).
    void exec(const char* sqlText);
    bool inTransaction() const;
    int changes() const;

private:
    sqlite3* _db = nullptr;
};

class Statement {
public:
    Statement(Connection& connection, const char* sqlText);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Variables are numbered from 1, as in SQLite.
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }
    Statement& bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const QByteArray& value);
    Statement& bindNull(int index);
    Statement& bind(int index, const Value& value);
    template <class T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Steps once: true while a row is available.
    bool step();
    // Steps to the end, for statements that yield no rows.
    void run();
    void reset();

    int columnIndex(const char* name) const; // -1 when absent
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    std::optional<int> optionalInt(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<QString> optionalText(int column) const;

private:
    Connection& _connection;
    sqlite3_stmt* _stmt = nullptr;
};

// A read-only handle on one blob value, for reading it in pieces. Any change
// to its row (an update of any column, a delete) expires the handle: every
// later read fails with an Error whose isAbort() is true.
class Blob {
public:
    // Throws Error when the row is missing or the value is not a blob or text.
    Blob(Connection& connection, const char* table, const char* column, qint64 rowId);
    ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    int size() const;
    // Appends `length` bytes from `offset` to `out`; throws Error.
    void read(QByteArray& out, int offset, int length);

private:
    sqlite3* _db = nullptr;
    sqlite3_blob* _blob = nullptr;
};

// A transaction that rolls back unless committed. Nested inside another one it
// becomes a savepoint, so an operation that wraps itself can also run inside
// a caller's larger transaction.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& _connection;
    bool _nested = false;
    bool _done = false;
};

} // namespace sql
