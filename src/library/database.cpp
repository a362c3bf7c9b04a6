/*
 * Keeps the library's tracks, play queue, playlists and playlist members in one SQLite file, which
 * is opened lazily by the first call that needs the connection. Every public method reaches the
 * connection through _db(), which opens the file, creates or upgrades the schema, and remembers a
 * failed open so later calls fail fast with the same error. Track reads share one column list and
 * one row reader, and pull the cover flag separately so large cover blobs are not read. Multi-row
 * changes run inside sql::Transaction, and those transactions nest as savepoints when a caller or
 * another method already holds one.
 */
#include "library/database.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

#include <sqlite3.h>

namespace {

constexpr const char* folderOrg = "marrowleaf";
constexpr const char* folderApp = "sonavell";
constexpr const char* fileName = "sonavell.sqlite";

// ---------------------------------------------------------------- row reader

// The columns of a Track in field order. The cover itself is never selected:
// length() of a blob is answered from the record header without reading it,
// and the other columns come from the tracks_row_fields index, so a read never walks the
// pages of a cover to reach the columns stored after it.
QByteArray trackColumns(const char* prefix, bool artworkFlag = true) {
    // The nullptr slot is the hasArtwork column at index 9. The order must match the indices
    // readTrack reads, 22 entries in all.
    static const char* names[] = {"id",         "path",        "title",       "album",        "artist",
                                  "genre",      "track_key",   "tempo",       "year",         nullptr,
                                  "sort_order", "is_favorite", "duration",    "track_number", "disc_number",
                                  "composer",   "comment",     "sample_rate", "bitrate",      "play_count",
                                  "is_video",   "is_ad_hoc"};
    QByteArray out;
    for (const char* name : names) {
        if (!out.isEmpty())
            out += ", ";
        // With artworkFlag false the slot is a constant 0, which the caller overwrites. Otherwise
        // it is a correlated subquery; for prefix "t." it reads "(SELECT length(a.artwork) IS NOT
        // NULL FROM tracks a WHERE a.id = t.id)".
        if (!name && !artworkFlag)
            out += "0"; // filled in from AppDatabase::_tracksWithArtwork
        else if (!name)
            out += QByteArray("(SELECT length(a.artwork) IS NOT NULL FROM tracks a WHERE a.id = ") + prefix +
                   "id)";
        else
            out += QByteArray(prefix) + name;
    }
    return out;
}

[[noreturn]] void nullInRequired(const char* column) {
    throw sql::Error(QStringLiteral("NULL in the NOT NULL column tracks.%1").arg(QLatin1String(column)),
                     SQLITE_MISMATCH);
}

// Reads the Track at columns [0, 22) of the current row.
Track readTrack(const sql::Statement& s) {
    // Each index here pairs by position with the name in requiredNames, and must match its column
    // in trackColumns. A NULL in any of them throws before a Track is built, instead of reading 0
    // or an empty path.
    static const int required[] = {0, 1, 11, 19, 20, 21};
    static const char* requiredNames[] = {"id", "path", "is_favorite", "play_count", "is_video", "is_ad_hoc"};
    for (int i = 0; i < 6; ++i)
        if (s.isNull(required[i]))
            nullInRequired(requiredNames[i]);
    Track t;
    t.id = s.int64(0);
    t.path = s.text(1);
    t.title = s.optionalText(2);
    t.album = s.optionalText(3);
    t.artist = s.optionalText(4);
    t.genre = s.optionalText(5);
    t.trackKey = s.optionalText(6);
    t.tempo = s.optionalReal(7);
    t.year = s.optionalInt(8);
    t.hasArtwork = s.int64(9) != 0;
    t.sortOrder = s.optionalInt(10);
    t.isFavorite = s.int64(11) != 0;
    t.duration = s.optionalInt(12);
    t.trackNumber = s.optionalInt(13);
    t.discNumber = s.optionalInt(14);
    t.composer = s.optionalText(15);
    t.comment = s.optionalText(16);
    t.sampleRate = s.optionalInt(17);
    t.bitrate = s.optionalInt(18);
    t.playCount = s.int64(19);
    t.isVideo = s.int64(20) != 0;
    t.isAdHoc = s.int64(21) != 0;
    return t;
}

} // namespace

// ================================================================ database

AppDatabase::AppDatabase(QString filePath, QObject* parent)
    : QObject(parent), _filePath(std::move(filePath)) {}

AppDatabase::~AppDatabase() = default;

// Returns empty when Qt knows no Documents location. defaultFilePath and legacyFilePath then
// return empty too, and _openNow turns that into SQLITE_CANTOPEN.
QString AppDatabase::defaultFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        return {};
    return docs + QLatin1Char('/') + QLatin1String(folderOrg) + QLatin1Char('/') + QLatin1String(folderApp);
}

QString AppDatabase::defaultFilePath() {
    const QString folder = defaultFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(fileName);
}

// The older place of the file, directly in Documents without the two subfolders. _moveLegacyFile
// moves it from here.
QString AppDatabase::legacyFilePath() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QString() : docs + QLatin1Char('/') + QLatin1String(fileName);
}

QString AppDatabase::filePath() const {
    // An empty stored path means the default place, resolved anew on each call.
    return _filePath.isEmpty() ? defaultFilePath() : _filePath;
}

void AppDatabase::open() {
    (void)_db();
}

void AppDatabase::retryOpen() {
    // A live connection is left alone. Only a remembered failure is dropped, so the next _db()
    // call tries _openNow again.
    if (!_connection.isOpen())
        _openError.reset();
}

sql::Connection& AppDatabase::connection() {
    return _db();
}

void AppDatabase::checkWritable() {
    sql::Connection& c = _db();
    qint64 version = 0;
    {
        sql::Statement s(c, "PRAGMA user_version");
        if (s.step())
            version = s.int64(0);
    }
    // Rewriting the header's version with its own value needs what every
    // change needs (a journal beside the file, room for it, a writable file);
    // the transaction is rolled back, so the file stays as it was.
    sql::Transaction probe(c);
    // probe is never committed, so it is rolled back when it leaves scope. If the file cannot be
    // written, exec throws and the caller sees that error.
    c.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(version)).constData());
}

sql::Connection& AppDatabase::_db() {
    // The open, the failed and the fresh state are checked in that order. Once an open has failed,
    // every call rethrows the stored error without touching the disk, until retryOpen.
    if (_connection.isOpen())
        return _connection;
    if (_openError)
        throw *_openError;
    try {
        _openNow();
    } catch (const std::exception& e) {
        // Closing first keeps isOpen() false after a half-finished open, for example when an
        // upgrade throws part way through. The next call then reaches the stored error instead of
        // the broken connection.
        _connection.close();
        const auto* sqlError = dynamic_cast<const sql::Error*>(&e);
        // An error that is not an sql::Error, such as one thrown from the upgrade hook, is kept as
        // SQLITE_ERROR carrying its what() text.
        _openError = sqlError ? *sqlError : sql::Error(QString::fromUtf8(e.what()), SQLITE_ERROR);
        qWarning().noquote()
            << QStringLiteral("AppDatabase: opening %1 failed: %2").arg(filePath(), _openError->message());
        throw *_openError;
    }
    return _connection;
}

void AppDatabase::_moveLegacyFile(const QString& target) {
    const QString legacy = legacyFilePath();
    // Moves nothing when a file already exists at the target or no legacy file exists, so an
    // existing database is never overwritten.
    if (legacy.isEmpty() || QFileInfo::exists(target) || !QFileInfo::exists(legacy))
        return;
    // Copy-and-remove is tried only when rename fails.
    if (QFile::rename(legacy, target))
        return;
    if (QFile::copy(legacy, target))
        QFile::remove(legacy); // a failed delete leaves a stale copy, nothing worse
}

void AppDatabase::_openNow() {
    const bool usesDefaultPlace = _filePath.isEmpty();
    const QString path = filePath();
    if (path.isEmpty())
        throw sql::Error(QStringLiteral("the Documents folder is not known"), SQLITE_CANTOPEN);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw sql::Error(QStringLiteral("cannot create the folder %1").arg(folder), SQLITE_CANTOPEN);
    // Only the default place takes over the legacy file; an explicit path never does.
    if (usesDefaultPlace)
        _moveLegacyFile(path);

    _connection.open(path);
    int version = 0;
    {
        // The first read fails on a file that is not a database, before
        // anything has been written to it.
        sql::Statement s(_connection, "PRAGMA user_version");
        if (s.step())
            version = int(s.int64(0));
    }
    // Version 0 is taken as a new or empty file and gets the full schema. A newer file is used
    // unchanged, without upgrade or addIndexes. Anything older is upgraded step by step, with
    // _upgradeHook called along the way.
    if (version == 0) {
        Schema::create(_connection);
    } else if (version > Schema::version) {
        qWarning().noquote() << QStringLiteral(
                                    "AppDatabase: %1 has schema version %2, newer than %3; using it as it is")
                                    .arg(path)
                                    .arg(version)
                                    .arg(Schema::version);
    } else {
        if (version < Schema::version)
            Schema::upgrade(_connection, version, _upgradeHook);
        // Files made before the indexes existed get them once (a single pass).
        Schema::addIndexes(_connection);
    }
    // The flag is read from the file itself after any create or upgrade, so it also holds for a
    // newer file that may or may not have the index.
    sql::Statement s(
        _connection,
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'tracks_row_fields'");
    _hasRowFieldsIndex = s.step() && s.int64(0) > 0;
}

// ---------------------------------------------------------------- tracks

// The statements that look a track up by path name the covering index
// where the file has it; SQLite would otherwise prefer the UNIQUE index on
// `path` and read the row, cover pages included.
QByteArray AppDatabase::_tracksSource(const char* alias) const {
    // INDEXED BY fails the statement when the named index is missing, which is why it is added
    // only when _openNow found it. For alias "t" the result is "tracks t INDEXED BY
    // tracks_row_fields".
    return QByteArray("tracks ") + alias + (_hasRowFieldsIndex ? " INDEXED BY tracks_row_fields" : "");
}

// One pass over the table's own pages (the record headers only) gives every
// row with a cover; far cheaper for whole lists than a look-up per row.
QSet<qint64> AppDatabase::_tracksWithArtwork() {
    // The set holds every id with a non-NULL cover, including ad-hoc tracks. Callers only test it
    // against the ids they read.
    sql::Statement s(_db(), "SELECT id FROM tracks WHERE length(artwork) IS NOT NULL");
    QSet<qint64> ids;
    while (s.step())
        ids.insert(s.int64(0));
    return ids;
}

QList<Track> AppDatabase::getAllTracks() {
    // The text does not depend on the index flag, so it is built once for the process. Ad-hoc
    // tracks are left out. A row without sort_order sorts at its id: sort_order NULL with id 5
    // sorts as 5.
    static const QByteArray text =
        "SELECT " + trackColumns("t.", false) +
        " FROM tracks t WHERE t.is_ad_hoc = 0 ORDER BY COALESCE(t.sort_order, t.id)";
    // Built before the main statement runs, so hasArtwork can be filled in as each row is read.
    const QSet<qint64> withArtwork = _tracksWithArtwork();
    sql::Statement s(_db(), text.constData());
    QList<Track> out;
    while (s.step()) {
        out.append(readTrack(s));
        out.last().hasArtwork = withArtwork.contains(out.last().id);
    }
    return out;
}

std::optional<Track> AppDatabase::getTrackByPath(const QString& path) {
    sql::Connection& c = _db();
    const QByteArray text =
        "SELECT " + trackColumns("t.") + " FROM " + _tracksSource("t") + " WHERE t.path = ?";
    sql::Statement s(c, text.constData());
    s.bind(1, path);
    if (!s.step())
        return std::nullopt;
    return readTrack(s);
}

std::optional<QByteArray> AppDatabase::getArtwork(const QString& path) {
    sql::Statement s(_db(), "SELECT artwork FROM tracks WHERE path = ?");
    s.bind(1, path);
    // Returns nullopt for both a missing track and a NULL cover. An empty, non-NULL blob is
    // returned as an empty array.
    if (!s.step() || s.isNull(0))
        return std::nullopt;
    return s.blob(0);
}

std::unique_ptr<sql::Blob> AppDatabase::openArtwork(const QString& path) {
    sql::Connection& c = _db();
    qint64 rowId = 0;
    {
        // The length test makes a track with a NULL cover return null here, as if the track were
        // missing.
        sql::Statement s(c, "SELECT rowid FROM tracks WHERE path = ? AND length(artwork) IS NOT NULL");
        s.bind(1, path);
        if (!s.step())
            return nullptr;
        rowId = s.int64(0);
    }
    // The handle reads the cover in pieces by rowid, through the same connection.
    return std::make_unique<sql::Blob>(c, "tracks", "artwork", rowId);
}

void AppDatabase::_insertOrIgnore(const TableInfo& table, const ColumnMap& columns) {
    // Integrity check before any SQL: every required column must be given.
    for (const ColumnInfo& c : table.columns) {
        // Names are matched with qstrcmp, so a required column given under a different spelling
        // counts as missing. The throw happens before any SQL is prepared.
        if (!c.requiredOnInsert)
            continue;
        const bool given = std::any_of(columns.begin(), columns.end(),
                                       [&](const auto& pair) { return qstrcmp(pair.first, c.name) == 0; });
        if (!given)
            throw sql::Error(
                QStringLiteral("%1.%2 is required").arg(QLatin1String(table.name), QLatin1String(c.name)),
                SQLITE_CONSTRAINT_NOTNULL);
    }
    QByteArray names;
    QByteArray marks;
    for (const auto& [name, value] : columns) {
        if (!names.isEmpty()) {
            names += ", ";
            marks += ", ";
        }
        // Names and ? marks are built in the map's iteration order, and the bind loop below walks
        // the same map in the same order. That is how each value lands on its own column.
        names += QByteArray("\"") + name + "\"";
        marks += "?";
    }
    const QByteArray text =
        QByteArray("INSERT OR IGNORE INTO \"") + table.name + "\" (" + names + ") VALUES (" + marks + ")";
    sql::Statement s(_db(), text.constData());
    int i = 1;
    for (const auto& [name, value] : columns)
        s.bind(i++, value);
    s.run();
}

void AppDatabase::insertTrackCompanion(const TracksCompanion& row) {
    _insertOrIgnore(Schema::tracks(), row.toColumns());
}

void AppDatabase::insertTrack(const QString& path, bool isVideo, bool isAdHoc, const TrackTags& tags) {
    // Every tag is copied into the change set, and the row then passes through the same
    // required-column check as any other insert.
    TracksCompanion c = TracksCompanion::insert(path);
    c.title = Value<std::optional<QString>>::of(tags.title);
    c.album = Value<std::optional<QString>>::of(tags.album);
    c.artist = Value<std::optional<QString>>::of(tags.artist);
    c.genre = Value<std::optional<QString>>::of(tags.genre);
    c.year = Value<std::optional<int>>::of(tags.year);
    c.artwork = Value<std::optional<QByteArray>>::of(tags.artwork);
    c.trackKey = Value<std::optional<QString>>::of(tags.trackKey);
    c.tempo = Value<std::optional<double>>::of(tags.tempo);
    c.duration = Value<std::optional<int>>::of(tags.duration);
    c.trackNumber = Value<std::optional<int>>::of(tags.trackNumber);
    c.discNumber = Value<std::optional<int>>::of(tags.discNumber);
    c.composer = Value<std::optional<QString>>::of(tags.composer);
    c.comment = Value<std::optional<QString>>::of(tags.comment);
    c.sampleRate = Value<std::optional<int>>::of(tags.sampleRate);
    c.bitrate = Value<std::optional<int>>::of(tags.bitrate);
    c.isVideo = Value<bool>::of(isVideo);
    c.isAdHoc = Value<bool>::of(isAdHoc);
    insertTrackCompanion(c);
}

void AppDatabase::markAsLibraryTrack(const QString& path) {
    sql::Statement s(_db(), "UPDATE tracks SET is_ad_hoc = 0 WHERE path = ?");
    s.bind(1, path).run();
}

void AppDatabase::updateTrackFields(const QString& path, const TracksCompanion& changes) {
    const ColumnMap columns = changes.toColumns();
    // An empty change set would leave nothing after SET, so the method returns without touching
    // the database.
    if (columns.isEmpty())
        return;
    QByteArray sets;
    for (const auto& [name, value] : columns) {
        if (!sets.isEmpty())
            sets += ", ";
        sets += QByteArray("\"") + name + "\" = ?";
    }
    const QByteArray text = "UPDATE tracks SET " + sets + " WHERE path = ?";
    sql::Statement s(_db(), text.constData());
    int i = 1;
    for (const auto& [name, value] : columns)
        s.bind(i++, value);
    // The path takes the parameter after the last SET value. With two changed columns it is bound
    // at index 3.
    s.bind(i, path).run();
}

void AppDatabase::updateArtwork(const QString& path, const std::optional<QByteArray>& image) {
    sql::Statement s(_db(), "UPDATE tracks SET artwork = ? WHERE path = ?");
    s.bind(1, image).bind(2, path).run();
}

void AppDatabase::setFavorite(const QString& path, bool favorite) {
    sql::Statement s(_db(), "UPDATE tracks SET is_favorite = ? WHERE path = ?");
    s.bind(1, favorite).bind(2, path).run();
}

void AppDatabase::setFavorites(const QStringList& paths, bool favorite) {
    if (paths.isEmpty())
        return;
    sql::Transaction tx(_db());
    // One statement is prepared once and reset for each path; a path with no row updates nothing.
    sql::Statement s(_connection, "UPDATE tracks SET is_favorite = ? WHERE path = ?");
    for (const QString& path : paths) {
        s.reset();
        s.bind(1, favorite).bind(2, path).run();
    }
    tx.commit();
}

void AppDatabase::updateTrackKey(const QString& path, const QString& key) {
    sql::Statement s(_db(), "UPDATE tracks SET track_key = ? WHERE path = ?");
    s.bind(1, key).bind(2, path).run();
}

void AppDatabase::updateTempo(const QString& path, double tempo) {
    sql::Statement s(_db(), "UPDATE tracks SET tempo = ? WHERE path = ?");
    s.bind(1, tempo).bind(2, path).run();
}

void AppDatabase::incrementPlayCount(const QString& path) {
    sql::Statement s(_db(), "UPDATE tracks SET play_count = play_count + 1 WHERE path = ?");
    s.bind(1, path).run();
}

void AppDatabase::deleteTrack(qint64 id) {
    sql::Statement s(_db(), "DELETE FROM tracks WHERE id = ?");
    s.bind(1, id).run();
}

void AppDatabase::deleteTrackAndMemberships(qint64 id) {
    sql::Transaction tx(_db());
    // Memberships are deleted first because the subquery finds the path through the track row. In
    // the other order it would find no path and leave the memberships behind.
    sql::Statement(_connection,
                   "DELETE FROM playlist_tracks WHERE track_path = (SELECT path FROM tracks WHERE id = ?)")
        .bind(1, id)
        .run();
    sql::Statement(_connection, "DELETE FROM tracks WHERE id = ?").bind(1, id).run();
    tx.commit();
}

void AppDatabase::deleteTracksByPath(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    sql::Transaction tx(_db());
    sql::Statement members(_connection, "DELETE FROM playlist_tracks WHERE track_path = ?");
    sql::Statement queued(_connection, "DELETE FROM queue_entries WHERE track_path = ?");
    sql::Statement rows(_connection, "DELETE FROM tracks WHERE path = ?");
    for (const QString& path : paths) {
        // The three deletes run for each path, with members and queue entries before the track
        // row; a path that is not stored deletes nothing.
        for (sql::Statement* s : {&members, &queued, &rows}) {
            s->reset();
            s->bind(1, path).run();
        }
    }
    tx.commit();
}

void AppDatabase::deleteTrackByPath(const QString& path) {
    sql::Statement s(_db(), "DELETE FROM tracks WHERE path = ?");
    s.bind(1, path).run();
}

void AppDatabase::deleteAdHocTracks() {
    sql::Statement(_db(), "DELETE FROM tracks WHERE is_ad_hoc = 1").run();
}

// ----------------------------------------------------------------- queue

QList<Track> AppDatabase::getQueueTracks() {
    sql::Connection& c = _db();
    // The INNER JOIN drops queue entries whose path has no track row. Ad-hoc tracks are included,
    // unlike getAllTracks.
    const QByteArray text = "SELECT " + trackColumns("t.", false) + " FROM queue_entries q INNER JOIN " +
                            _tracksSource("t") + " ON t.path = q.track_path ORDER BY q.position ASC";
    const QSet<qint64> withArtwork = _tracksWithArtwork();
    sql::Statement s(c, text.constData());
    QList<Track> out;
    while (s.step()) {
        out.append(readTrack(s));
        out.last().hasArtwork = withArtwork.contains(out.last().id);
    }
    return out;
}

QList<QueueEntry> AppDatabase::getQueueEntries() {
    sql::Statement s(_db(), "SELECT id, track_path, position FROM queue_entries ORDER BY position ASC");
    QList<QueueEntry> out;
    // The three values fill QueueEntry in the order id, track_path, position.
    while (s.step())
        out.append({s.int64(0), s.text(1), s.int64(2)});
    return out;
}

void AppDatabase::addToQueueDb(const QString& path) {
    addAllToQueueDb({path});
}

void AppDatabase::addAllToQueueDb(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    sql::Transaction tx(_db());
    qint64 next = 0;
    {
        // New entries go after the current end: a queue with highest position 9 starts at 10, and
        // an empty queue (MAX NULL, so -1 + 1) starts at 0.
        sql::Statement s(_connection,
                         "SELECT COALESCE(MAX(position), -1) + 1 AS next_pos FROM queue_entries");
        if (s.step())
            next = s.int64(s.columnIndex("next_pos"));
    }
    // Many rows per statement: a whole library queued row by row spends most
    // of its time stepping one statement per row.
    constexpr qsizetype rowsPerInsert = 256;
    const auto insertText = [](qsizetype rows) {
        QByteArray text = "INSERT OR IGNORE INTO queue_entries (track_path, position) VALUES ";
        for (qsizetype r = 0; r < rows; ++r)
            text += r == 0 ? "(?, ?)" : ", (?, ?)";
        return text;
    };
    std::optional<sql::Statement> full;
    // Paths go in chunks of 256. The full-size statement is prepared once and reused; a shorter
    // last chunk gets its own statement. For 600 paths the chunks are 256, 256 and 88, so full
    // runs twice and tail once, binding 176 parameters.
    for (qsizetype from = 0; from < paths.size(); from += rowsPerInsert) {
        const qsizetype rows = std::min(rowsPerInsert, paths.size() - from);
        std::optional<sql::Statement> tail;
        if (rows == rowsPerInsert && !full)
            full.emplace(_connection, insertText(rows).constData());
        if (rows < rowsPerInsert)
            tail.emplace(_connection, insertText(rows).constData());
        sql::Statement& insert = rows == rowsPerInsert ? *full : *tail;
        insert.reset();
        for (qsizetype r = 0; r < rows; ++r)
            insert.bind(int(2 * r + 1), paths[from + r]).bind(int(2 * r + 2), next + qint64(from + r));
        insert.run();
    }
    tx.commit();
}

void AppDatabase::removeFromQueueDb(const QString& path) {
    sql::Statement s(_db(), "DELETE FROM queue_entries WHERE track_path = ?");
    s.bind(1, path).run();
}

void AppDatabase::clearQueueDb() {
    sql::Statement(_db(), "DELETE FROM queue_entries").run();
}

void AppDatabase::updateQueueOrder(const QStringList& paths) {
    sql::Transaction tx(_db());
    sql::Statement s(_connection, "UPDATE queue_entries SET position = ? WHERE track_path = ?");
    // Each listed path gets its index as its position; entries not in the list keep whatever
    // position they had.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        s.reset();
        s.bind(1, qint64(i)).bind(2, paths[i]).run();
    }
    tx.commit();
}

void AppDatabase::reorderQueueEntries(const QStringList& paths) {
    // With fewer than two paths there is nothing to exchange.
    if (paths.size() < 2)
        return;
    sql::Transaction tx(_db());
    QList<qint64> old;
    old.reserve(paths.size());
    {
        sql::Statement s(_connection, "SELECT position FROM queue_entries WHERE track_path = ?");
        for (const QString& path : paths) {
            s.reset();
            s.bind(1, path);
            // A path missing from the queue throws before any position is written, and the
            // transaction is rolled back.
            if (!s.step())
                throw sql::Error(QStringLiteral("%1 is not in the queue").arg(path), SQLITE_NOTFOUND);
            old.append(s.int64(0));
        }
    }
    // The positions the listed entries hold now are sorted and handed out in list order. For A=3,
    // B=4, C=5 and paths [C, A, B]: old is [5, 3, 4] and places is [3, 4, 5], so C gets 3, A gets
    // 4 and B gets 5.
    QList<qint64> places = old;
    std::sort(places.begin(), places.end());
    sql::Statement update(_connection, "UPDATE queue_entries SET position = ? WHERE track_path = ?");
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (places[i] == old[i])
            continue;
        update.reset();
        update.bind(1, places[i]).bind(2, paths[i]).run();
    }
    tx.commit();
}

void AppDatabase::moveQueueEntry(const QString& path, const QString& target) {
    sql::Transaction tx(_db());
    const auto positionOf = [&](const QString& p) {
        sql::Statement s(_connection, "SELECT position FROM queue_entries WHERE track_path = ?");
        s.bind(1, p);
        if (!s.step())
            throw sql::Error(QStringLiteral("%1 is not in the queue").arg(p), SQLITE_NOTFOUND);
        return s.int64(0);
    };
    const qint64 from = positionOf(path);
    const qint64 to = positionOf(target);
    // Same place: the transaction ends without a commit, and nothing has been written.
    if (from == to)
        return;
    // Moving up from 7 to 2 shifts positions 2..6 by +1; moving down from 2 to 7 shifts 3..7 by
    // -1. Both ranges leave out `from`, so the moved row is set once, by the statement after.
    if (from > to)
        sql::Statement(_connection,
                       "UPDATE queue_entries SET position = position + 1 WHERE position >= ? AND position < ?")
            .bind(1, to)
            .bind(2, from)
            .run();
    else
        sql::Statement(_connection,
                       "UPDATE queue_entries SET position = position - 1 WHERE position > ? AND position <= ?")
            .bind(1, from)
            .bind(2, to)
            .run();
    sql::Statement(_connection, "UPDATE queue_entries SET position = ? WHERE track_path = ?")
        .bind(1, to)
        .bind(2, path)
        .run();
    tx.commit();
}

// ------------------------------------------------------------- playlists

QList<Playlist> AppDatabase::getAllPlaylists() {
    // Playlists without sort_order sort by their id, as tracks do.
    sql::Statement s(_db(), "SELECT id, name, sort_order FROM playlists ORDER BY COALESCE(sort_order, id)");
    QList<Playlist> out;
    while (s.step())
        out.append({s.int64(0), s.text(1), s.optionalInt(2)});
    return out;
}

QHash<qint64, int> AppDatabase::getPlaylistTrackCounts() {
    // Only playlists with at least one member appear in the hash, so callers must treat a missing
    // id as zero.
    sql::Statement s(_db(), "SELECT playlist_id, COUNT(*) as cnt FROM playlist_tracks GROUP BY playlist_id");
    const int idColumn = s.columnIndex("playlist_id");
    const int countColumn = s.columnIndex("cnt");
    QHash<qint64, int> out;
    while (s.step())
        out.insert(s.int64(idColumn), int(s.int64(countColumn)));
    return out;
}

Playlist AppDatabase::createPlaylist(const QString& name) {
    // RETURNING hands back the stored row, including the new id and the default sort_order.
    sql::Statement s(_db(), "INSERT INTO playlists (name) VALUES (?) RETURNING id, name, sort_order");
    s.bind(1, name);
    if (!s.step())
        throw sql::Error(QStringLiteral("the new playlist row was not returned"), SQLITE_ERROR);
    Playlist p{s.int64(0), s.text(1), s.optionalInt(2)};
    // The row is read from the first step, and then run() finishes the statement.
    s.run();
    return p;
}

void AppDatabase::renamePlaylist(qint64 id, const QString& name) {
    sql::Statement s(_db(), "UPDATE playlists SET name = ? WHERE id = ?");
    s.bind(1, name).bind(2, id).run();
}

Playlist AppDatabase::createPlaylistWithTracks(const QString& name, const QStringList& paths) {
    // Both inner calls open their own transactions, which nest as savepoints inside this one. Only
    // this commit makes the playlist and its members lasting together.
    sql::Transaction tx(_db());
    const Playlist playlist = createPlaylist(name);
    addTracksToPlaylist(playlist.id, paths);
    tx.commit();
    return playlist;
}

void AppDatabase::deletePlaylist(qint64 id) {
    // Together, so a failure cannot leave a playlist stripped of its members.
    sql::Transaction tx(_db());
    sql::Statement(_connection, "DELETE FROM playlist_tracks WHERE playlist_id = ?").bind(1, id).run();
    sql::Statement(_connection, "DELETE FROM playlists WHERE id = ?").bind(1, id).run();
    tx.commit();
}

void AppDatabase::updatePlaylistOrder(const QList<qint64>& ids) {
    sql::Transaction tx(_db());
    sql::Statement s(_connection, "UPDATE playlists SET sort_order = ? WHERE id = ?");
    for (qsizetype i = 0; i < ids.size(); ++i) {
        s.reset();
        s.bind(1, qint64(i)).bind(2, ids[i]).run();
    }
    tx.commit();
}

// ------------------------------------------------------ playlist members

void AppDatabase::addTracksToPlaylist(qint64 playlistId, const QStringList& paths) {
    // New members go after the playlist's highest position, or at 0 when it has none. Paths
    // already in the playlist are skipped by OR IGNORE.
    sql::Transaction tx(_db());
    qint64 next = 0;
    {
        sql::Statement s(
            _connection,
            "SELECT COALESCE(MAX(position), -1) + 1 AS next FROM playlist_tracks WHERE playlist_id = ?");
        s.bind(1, playlistId);
        if (s.step())
            next = s.int64(s.columnIndex("next"));
    }
    sql::Statement insert(
        _connection,
        "INSERT OR IGNORE INTO playlist_tracks (playlist_id, track_path, position) VALUES (?, ?, ?)");
    // Positions follow list order: with next 4, paths[0] gets 4 and paths[1] gets 5.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        insert.reset();
        insert.bind(1, playlistId).bind(2, paths[i]).bind(3, next + qint64(i)).run();
    }
    tx.commit();
}

QStringList AppDatabase::getPlaylistTrackPaths(qint64 playlistId) {
    sql::Statement s(_db(),
                     "SELECT track_path FROM playlist_tracks WHERE playlist_id = ? ORDER BY position ASC");
    s.bind(1, playlistId);
    QStringList out;
    while (s.step())
        out.append(s.text(0));
    return out;
}

void AppDatabase::removeTrackFromPlaylist(qint64 playlistId, const QString& path) {
    sql::Statement s(_db(), "DELETE FROM playlist_tracks WHERE playlist_id = ? AND track_path = ?");
    s.bind(1, playlistId).bind(2, path).run();
}

void AppDatabase::removeTracksFromPlaylist(qint64 playlistId, const QStringList& paths) {
    if (paths.isEmpty())
        return;
    sql::Transaction tx(_db());
    sql::Statement s(_connection, "DELETE FROM playlist_tracks WHERE playlist_id = ? AND track_path = ?");
    for (const QString& path : paths) {
        s.reset();
        s.bind(1, playlistId).bind(2, path).run();
    }
    tx.commit();
}

void AppDatabase::updatePlaylistTrackOrder(qint64 playlistId, const QStringList& paths) {
    sql::Transaction tx(_db());
    sql::Statement s(_connection,
                     "UPDATE playlist_tracks SET position = ? WHERE playlist_id = ? AND track_path = ?");
    // Positions are list indices starting at 0; members not listed keep their old positions.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        s.reset();
        s.bind(1, qint64(i)).bind(2, playlistId).bind(3, paths[i]).run();
    }
    tx.commit();
}

void AppDatabase::clearPlaylistTracks(qint64 playlistId) {
    sql::Statement s(_db(), "DELETE FROM playlist_tracks WHERE playlist_id = ?");
    s.bind(1, playlistId).run();
}

QList<qint64> AppDatabase::getPlaylistIdsForTrack(const QString& path) {
    sql::Statement s(_db(), "SELECT playlist_id FROM playlist_tracks WHERE track_path = ?");
    s.bind(1, path);
    QList<qint64> out;
    while (s.step())
        out.append(s.int64(0));
    return out;
}

// --------------------------------------------------------------- clearing

void AppDatabase::_clearKind(const char* kind) {
    // kind is pasted into the SQL text and not bound, so it must be a fixed condition such as the
    // ones the three callers pass.
    const QByteArray tracksOfKind = QByteArray("SELECT path FROM tracks WHERE ") + kind;
    sql::Transaction tx(_db());
    // Queue entries and memberships are removed before the tracks, because their subqueries find
    // the paths through the track rows about to be deleted.
    _connection.exec(
        QByteArray("DELETE FROM queue_entries WHERE track_path IN (" + tracksOfKind + ")").constData());
    _connection.exec(
        QByteArray("DELETE FROM playlist_tracks WHERE track_path IN (" + tracksOfKind + ")").constData());
    _connection.exec(QByteArray(QByteArray("DELETE FROM tracks WHERE ") + kind).constData());
    // Every playlist left without members goes, also one that had none
    // before: a clear leaves no empty playlist behind.
    _connection.exec(
        "DELETE FROM playlists WHERE id NOT IN (SELECT DISTINCT playlist_id FROM playlist_tracks)");
    tx.commit();
}

namespace {
// The same stream test as the library's sections (MediaFiles::isStreamUrl):
// GLOB is case-sensitive where LIKE is not, so a clear removes exactly what
// its section lists.
constexpr const char* streamPathTest = "(path GLOB 'http://*' OR path GLOB 'https://*')";
} // namespace

void AppDatabase::clearStreamTracks() {
    // Ad-hoc tracks are never cleared by any of the three methods; they belong to no library
    // section.
    _clearKind((QByteArray(streamPathTest) + " AND is_ad_hoc = 0").constData());
}
void AppDatabase::clearVideoTracks() {
    _clearKind("is_video = 1 AND is_ad_hoc = 0");
}
void AppDatabase::clearAudioTracks() {
    // Every library track that is not a video: the library's stream links
    // are audio too, and go with the rest.
    _clearKind("is_video = 0 AND is_ad_hoc = 0");
}
