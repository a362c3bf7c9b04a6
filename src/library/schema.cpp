/*
 * Describes the four tables of the library file as column lists, and builds their CREATE TABLE and
 * ALTER TABLE ADD COLUMN text from those lists, so a new file and an upgraded one get the same
 * column definitions. create builds every table and both indexes at user_version 11 in one
 * transaction. upgrade runs the numbered steps above a file's stored version, and each step
 * commits together with its own version number. addIndexes runs the two index statements again;
 * they are written with IF NOT EXISTS, so running them twice is harmless.
 */
#include "library/schema.h"

namespace {

// ---------------------------------------------------------------- tables

const TableInfo tracksTable{"tracks",
                        {
                            {"id", "INTEGER", true, nullptr, "PRIMARY KEY AUTOINCREMENT", false},
                            {"path", "TEXT", true, nullptr, "UNIQUE", true},
                            {"title", "TEXT", false, nullptr, nullptr, false},
                            {"album", "TEXT", false, nullptr, nullptr, false},
                            {"artist", "TEXT", false, nullptr, nullptr, false},
                            {"genre", "TEXT", false, nullptr, nullptr, false},
                            {"track_key", "TEXT", false, nullptr, nullptr, false},
                            {"tempo", "REAL", false, nullptr, nullptr, false},
                            {"year", "INTEGER", false, nullptr, nullptr, false},
                            {"artwork", "BLOB", false, nullptr, nullptr, false},
                            {"sort_order", "INTEGER", false, nullptr, nullptr, false},
                            {"is_favorite", "INTEGER", true, "0", "CHECK (\"is_favorite\" IN (0, 1))", false},
                            {"duration", "INTEGER", false, nullptr, nullptr, false},
                            {"track_number", "INTEGER", false, nullptr, nullptr, false},
                            {"disc_number", "INTEGER", false, nullptr, nullptr, false},
                            {"composer", "TEXT", false, nullptr, nullptr, false},
                            {"comment", "TEXT", false, nullptr, nullptr, false},
                            {"sample_rate", "INTEGER", false, nullptr, nullptr, false},
                            {"bitrate", "INTEGER", false, nullptr, nullptr, false},
                            {"play_count", "INTEGER", true, "0", nullptr, false},
                            {"is_video", "INTEGER", true, "0", "CHECK (\"is_video\" IN (0, 1))", false},
                            {"is_ad_hoc", "INTEGER", true, "0", "CHECK (\"is_ad_hoc\" IN (0, 1))", false},
                        },
                        {"id"},
                        nullptr};

// A queued path can appear only once, because of UNIQUE on track_path. The order of the queue is
// carried by position, not by id.
const TableInfo queueEntriesTable{"queue_entries",
                              {
                                  {"id", "INTEGER", true, nullptr, "PRIMARY KEY AUTOINCREMENT", false},
                                  {"track_path", "TEXT", true, nullptr, "UNIQUE", true},
                                  {"position", "INTEGER", true, nullptr, nullptr, true},
                              },
                              {"id"},
                              nullptr};

// Playlist names are UNIQUE in the file, so a second playlist with a name already in use fails to
// insert.
const TableInfo playlistsTable{"playlists",
                           {
                               {"id", "INTEGER", true, nullptr, "PRIMARY KEY AUTOINCREMENT", false},
                               {"name", "TEXT", true, nullptr, "UNIQUE", true},
                               {"sort_order", "INTEGER", false, nullptr, nullptr, false},
                           },
                           {"id"},
                           nullptr};

// This table has no single-column key. The pair of playlist and path is the key, written as a
// table constraint, so a track can be a member of a given playlist only once.
const TableInfo playlistTracksTable{"playlist_tracks",
                                {
                                    {"playlist_id", "INTEGER", true, nullptr, nullptr, true},
                                    {"track_path", "TEXT", true, nullptr, nullptr, true},
                                    {"position", "INTEGER", true, nullptr, nullptr, true},
                                },
                                {"playlist_id", "track_path"},
                                "PRIMARY KEY (\"playlist_id\", \"track_path\")"};

// Every column but the cover. Reads of whole rows are answered from this
// index alone; with covers of a few hundred KB in the table, reaching the
// columns after `artwork` would otherwise read every cover's pages.
constexpr const char* rowFieldsIndex = "CREATE INDEX IF NOT EXISTS tracks_row_fields ON tracks (path, id, "
                                        "title, album, artist, genre, track_key, "
                                        "tempo, year, sort_order, is_favorite, duration, track_number, "
                                        "disc_number, composer, comment, sample_rate, "
                                        "bitrate, play_count, is_video, is_ad_hoc)";

// Removing a track from every playlist looks its members up by path, which is
// the second column of the table's key: without this index each removal reads
// every member of every playlist.
constexpr const char* playlistMembersByPathIndex =
    "CREATE INDEX IF NOT EXISTS playlist_tracks_by_path ON playlist_tracks (track_path)";

} // namespace

// ================================================================== tables

QString TableInfo::columnDefinition(const char* column) const {
    // This is a linear search by C-string comparison. It returns at the first column whose name
    // matches.
    for (const ColumnInfo& c : columns) {
        if (qstrcmp(c.name, column) != 0)
            continue;
        // For example, is_favorite gives "is_favorite" INTEGER NOT NULL DEFAULT 0 CHECK
        // ("is_favorite" IN (0, 1)), and title gives "title" TEXT NULL.
        QString out = QStringLiteral("\"%1\" %2 %3")
                          .arg(QLatin1String(c.name), QLatin1String(c.sqlType),
                               c.notNull ? QStringLiteral("NOT NULL") : QStringLiteral("NULL"));
        if (c.defaultValue)
            out += QStringLiteral(" DEFAULT ") + QLatin1String(c.defaultValue);
        if (c.constraint)
            out += QLatin1Char(' ') + QLatin1String(c.constraint);
        return out;
    }
    // An unknown column name stops a debug build here. In a release build the assert does nothing
    // and an empty definition is returned.
    Q_ASSERT_X(false, "TableInfo::columnDefinition", column);
    return {};
}

// The statement reads CREATE TABLE IF NOT EXISTS. Because of that, running it on a file that
// already has the table changes nothing, which lets upgrade steps 4 and 7 reuse it.
QString TableInfo::createSql() const {
    QStringList parts;
    for (const ColumnInfo& c : columns)
        parts << columnDefinition(c.name);
    // The table constraint is appended after every column, in the order the columns are listed.
    if (tableConstraint)
        parts << QLatin1String(tableConstraint);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2)")
        .arg(QLatin1String(name), parts.join(QStringLiteral(", ")));
}

// ================================================================== schema

const TableInfo& Schema::tracks() {
    return tracksTable;
}
const TableInfo& Schema::queueEntries() {
    return queueEntriesTable;
}
const TableInfo& Schema::playlists() {
    return playlistsTable;
}
const TableInfo& Schema::playlistTracks() {
    return playlistTracksTable;
}
// Tables are created in this order, with tracks first.
QList<const TableInfo*> Schema::allTables() {
    return {&tracksTable, &queueEntriesTable, &playlistsTable, &playlistTracksTable};
}

// Everything is built in one transaction, together with the version, so a failure leaves no
// half-built schema behind.
void Schema::create(sql::Connection& connection) {
    sql::Transaction tx(connection);
    for (const TableInfo* table : allTables())
        connection.exec(table->createSql().toUtf8().constData());
    connection.exec(rowFieldsIndex);
    connection.exec(playlistMembersByPathIndex);
    // The version written here must be the number of the last upgrade step. Otherwise a new file
    // would have upgrade steps replayed on it.
    connection.exec("PRAGMA user_version = 11");
    tx.commit();
}

void Schema::upgrade(sql::Connection& connection, int fromVersion,
                     const std::function<void(int, int)>& statementHook) {
    struct Statement {
        QByteArray text;
        bool guarded;
    };
    // This builds an ADD COLUMN statement from the current definition of the column, on tracks
    // unless another table is given. For example, add("sort_order", true, playlistsTable) gives
    // ALTER TABLE "playlists" ADD COLUMN "sort_order" INTEGER NULL.
    const auto add = [](const char* column, bool guarded, const TableInfo& table = tracksTable) {
        return Statement{QByteArray("ALTER TABLE \"") + table.name + "\" ADD COLUMN " +
                             table.columnDefinition(column).toUtf8(),
                         guarded};
    };
    // Raw text is used for statements about columns and tables that the current TableInfo lists do
    // not describe, such as is_dynamic and dynamic_playlists.
    const auto stmt = [](const char* text, bool guarded) { return Statement{text, guarded}; };
    // Entry k of this list is version k + 2. A step added at the end needs the version written by
    // create raised to match.
    const QList<QList<Statement>> steps = {
        /* 2 */ {add("title", false), add("album", false), add("artist", false), add("genre", false),
                 add("track_key", false), add("tempo", false), add("year", false), add("artwork", false)},
        /* 3 */ {add("sort_order", false)},
        /* 4 */ {Statement{queueEntriesTable.createSql().toUtf8(), false}},
        /* 5 */ {add("is_favorite", true), add("duration", true), add("track_number", true)},
        /* 6 */
        {add("disc_number", false), add("composer", false), add("comment", false), add("sample_rate", false),
         add("bitrate", false), add("play_count", false)},
        /* 7 */
        {Statement{playlistsTable.createSql().toUtf8(), false},
         Statement{playlistTracksTable.createSql().toUtf8(), false}},
        /* 8 */
        {add("is_video", true),
         stmt("ALTER TABLE tracks ADD COLUMN is_dynamic INTEGER NOT NULL DEFAULT 0", true),
         stmt("CREATE TABLE IF NOT EXISTS dynamic_playlists (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
              "name TEXT NOT NULL, folder_path TEXT NOT NULL UNIQUE)",
              true)},
        /* 9 */
        {stmt("DELETE FROM dynamic_playlists", true), stmt("DELETE FROM tracks WHERE is_dynamic = 1", true)},
        /* 10 */
        {stmt("ALTER TABLE tracks RENAME COLUMN is_dynamic TO is_ad_hoc", true),
         stmt("DROP TABLE IF EXISTS dynamic_playlists", true)},
        /* 11 */ {add("sort_order", true, playlistsTable)},
    };

    // Each step commits together with its version number, so a failure or a
    // kill part-way leaves the file at the last complete step and the next
    // start repeats only what is missing.
    for (int step = 2; step <= version; ++step) {
        // Steps at or below the stored version are skipped. Starting from version 9, for example,
        // only steps 10 and 11 run.
        if (fromVersion >= step)
            continue;
        // The step's statements and its version number share this transaction.
        sql::Transaction tx(connection);
        int index = 0;
        for (const Statement& s : steps[step - 2]) {
            try {
                connection.exec(s.text.constData());
            } catch (const sql::Error&) {
                // A failing guarded statement is passed over, but only while the transaction is
                // still open. An unguarded failure, or an error that ended the transaction,
                // propagates, and the destructor of tx leaves the step uncommitted.
                if (!s.guarded || !connection.inTransaction())
                    throw;
            }
            // The hook receives the step and the statement's position within that step, counted
            // from zero. It is called after guarded statements whose failure was passed over, as
            // well as after statements that succeeded.
            if (statementHook)
                statementHook(step, index);
            ++index;
        }
        // The version is raised inside the step's own transaction, so the file can never claim a
        // step that it lacks.
        connection.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(step)).constData());
        tx.commit();
    }
}

// These are the same two statements that create runs. Both use IF NOT EXISTS, so this can be
// called on a file that already has the indexes.
void Schema::addIndexes(sql::Connection& connection) {
    connection.exec(rowFieldsIndex);
    connection.exec(playlistMembersByPathIndex);
}
