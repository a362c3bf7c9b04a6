#pragma once

#include <QString>
#include <QStringList>

// Reads the library database of a running player with the sqlite3 program,
// as an outside observer: read-only, waiting out the player's write locks.
namespace LibraryProbe {

// The database file in the isolated documents folder.
QString databasePath();

// The rows of a query, one line per row with the columns separated by "|";
// empty when the database does not exist yet, and the single line
// "sqlite3 failed" when every attempt failed.
QStringList query(const QString& sql);

// The queue's paths in play order.
QStringList queue();

} // namespace LibraryProbe
