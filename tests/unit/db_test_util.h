#pragma once

#include "library/database.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>

// Small helpers over a raw connection: tests build old files with plain SQL
// and read results back as text ("a|0,b|1") to compare in one line.
namespace DbTestUtil {

inline QString valueText(sqlite3_stmt* s, int c) {
    switch (sqlite3_column_type(s, c)) {
    case SQLITE_NULL:
        return QStringLiteral("NULL");
    case SQLITE_BLOB:
        return QStringLiteral("<%1>").arg(sqlite3_column_bytes(s, c));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
    }
}

// Runs `text` on an open handle and renders the rows.
inline QString query(sqlite3* db, const QString& text) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, text.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(db));
    QStringList rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        QStringList cols;
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            cols << valueText(s, c);
        rows << cols.join(QLatin1Char('|'));
    }
    QString out = rows.join(QLatin1Char(','));
    if (rc != SQLITE_DONE)
        out = QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(s);
    return out;
}

inline QString query(AppDatabase& db, const QString& text) {
    return query(db.connection().handle(), text);
}

// A separate connection to a file, for building fixtures and for reading
// what another connection wrote.
class RawFile {
public:
    explicit RawFile(const QString& path) { sqlite3_open(path.toUtf8().constData(), &_db); }
    ~RawFile() { sqlite3_close(_db); }
    bool exec(const QString& text) {
        return sqlite3_exec(_db, text.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    QString query(const QString& text) { return DbTestUtil::query(_db, text); }
    sqlite3* handle() const { return _db; }

private:
    sqlite3* _db = nullptr;
};

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace DbTestUtil
