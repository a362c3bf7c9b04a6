#pragma once

#include "library/sqlite.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Description of one column, as created and as added by an upgrade step.
struct ColumnInfo {
    const char* name;
    const char* sqlType;
    bool notNull;
    const char* defaultValue; // SQL text, nullptr for none
    const char* constraint;   // SQL text, nullptr for none
    // true when an insert must give the column
    bool requiredOnInsert;
};

struct TableInfo {
    const char* name;
    QList<ColumnInfo> columns;
    QStringList primaryKey;
    const char* tableConstraint; // written after the columns, nullptr for none

    QString createSql() const;                          // CREATE TABLE IF NOT EXISTS ...
    QString columnDefinition(const char* column) const; // name, type, NULL/NOT NULL, DEFAULT, constraint
    bool operator==(const TableInfo& other) const { return qstrcmp(name, other.name) == 0; }
};

// The layout of the library file: its tables in creation order (tracks,
// queue_entries, playlists, playlist_tracks), the covering index of the row
// columns, and the upgrade steps that bring an older file to `version`.
class Schema {
public:
    static constexpr int version = 11;

    static const TableInfo& tracks();
    static const TableInfo& queueEntries();
    static const TableInfo& playlists();
    static const TableInfo& playlistTracks();
    static QList<const TableInfo*> allTables();

    // Every table and index of a new file, stamped with `version`, in one
    // transaction.
    static void create(sql::Connection& connection);
    // Runs the steps after fromVersion up to `version`. statementHook, when
    // set, is called after each statement with (step, statement index);
    // throwing from it aborts the upgrade as a failing statement would.
    static void upgrade(sql::Connection& connection, int fromVersion,
                        const std::function<void(int, int)>& statementHook);
    // Creates the indexes a file made by an older build does not have yet.
    // They change no data, so the version number stays.
    static void addIndexes(sql::Connection& connection);
};
