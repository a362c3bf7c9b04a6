#pragma once

#include "library/sqlite.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A change-set entry: absent (the column is left alone) or present. For an
// optional column a present entry may hold an empty optional, which writes NULL.
template <class T> struct Value {
    bool present = false;
    T value{};

    static Value absent() { return {}; }
    static Value of(T v) { return {true, std::move(v)}; }
    bool operator==(const Value&) const = default;
};

struct TracksCompanion;

// One row of `tracks`. Rows in memory never hold the cover image: `hasArtwork`
// says whether the row has one and `artworkRevision` changes whenever it is
// replaced during the run, so image caches keyed by it refresh. The bytes are
// read on demand with AppDatabase::getArtwork.
struct Track {
    qint64 id = 0;
    QString path;
    std::optional<QString> title;
    std::optional<QString> album;
    std::optional<QString> artist;
    std::optional<QString> genre;
    std::optional<QString> trackKey;
    std::optional<double> tempo;
    std::optional<int> year;
    bool hasArtwork = false;
    quint32 artworkRevision = 0;
    std::optional<int> sortOrder;
    bool isFavorite = false;
    std::optional<int> duration;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<QString> composer;
    std::optional<QString> comment;
    std::optional<int> sampleRate;
    std::optional<int> bitrate;
    qint64 playCount = 0;
    bool isVideo = false;
    bool isAdHoc = false;

    bool operator==(const Track&) const = default;

    // A copy with every present entry of the change set applied. Present
    // artwork sets hasArtwork and gives the copy a fresh revision.
    Track copyWithCompanion(const TracksCompanion& changes) const;
    QJsonObject toJson() const;
    QString toString() const;

    // A revision no other artwork of this run has had.
    static quint32 nextArtworkRevision();
};
size_t qHash(const Track& track, size_t seed = 0);

struct QueueEntry {
    qint64 id = 0;
    QString trackPath;
    qint64 position = 0;
    bool operator==(const QueueEntry&) const = default;
    QString toString() const;
};

struct Playlist {
    qint64 id = 0;
    QString name;
    std::optional<int> sortOrder;
    bool operator==(const Playlist&) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const Playlist& playlist, size_t seed = 0);

struct PlaylistTrack {
    qint64 playlistId = 0;
    QString trackPath;
    qint64 position = 0;
    bool operator==(const PlaylistTrack&) const = default;
    QString toString() const;
};

// (SQL column name, value) pairs of the present entries, in column order.
using ColumnMap = QList<std::pair<const char*, sql::Value>>;

struct TracksCompanion {
    Value<qint64> id;
    Value<QString> path;
    Value<std::optional<QString>> title;
    Value<std::optional<QString>> album;
    Value<std::optional<QString>> artist;
    Value<std::optional<QString>> genre;
    Value<std::optional<QString>> trackKey;
    Value<std::optional<double>> tempo;
    Value<std::optional<int>> year;
    Value<std::optional<QByteArray>> artwork;
    Value<std::optional<int>> sortOrder;
    Value<bool> isFavorite;
    Value<std::optional<int>> duration;
    Value<std::optional<int>> trackNumber;
    Value<std::optional<int>> discNumber;
    Value<std::optional<QString>> composer;
    Value<std::optional<QString>> comment;
    Value<std::optional<int>> sampleRate;
    Value<std::optional<int>> bitrate;
    Value<qint64> playCount;
    Value<bool> isVideo;
    Value<bool> isAdHoc;

    // The insert form: `path` given; id, sortOrder, isFavorite and playCount
    // absent so the key and the column defaults apply.
    static TracksCompanion insert(const QString& path);

    bool operator==(const TracksCompanion&) const = default;
    bool isEmpty() const { return toColumns().isEmpty(); }
    ColumnMap toColumns() const;
    QString toString() const;
};

struct QueueEntriesCompanion {
    Value<qint64> id;
    Value<QString> trackPath;
    Value<qint64> position;
    static QueueEntriesCompanion insert(const QString& trackPath, qint64 position);
    bool operator==(const QueueEntriesCompanion&) const = default;
    ColumnMap toColumns() const;
};

struct PlaylistsCompanion {
    Value<qint64> id;
    Value<QString> name;
    Value<std::optional<int>> sortOrder;
    bool operator==(const PlaylistsCompanion&) const = default;
    ColumnMap toColumns() const;
};

struct PlaylistTracksCompanion {
    Value<qint64> playlistId;
    Value<QString> trackPath;
    Value<qint64> position;
    Value<qint64> rowid;
    bool operator==(const PlaylistTracksCompanion&) const = default;
    ColumnMap toColumns() const;
};

// The tag fields an insert may carry (each NULL when absent).
struct TrackTags {
    std::optional<QString> title;
    std::optional<QString> album;
    std::optional<QString> artist;
    std::optional<QString> genre;
    std::optional<int> year;
    std::optional<QByteArray> artwork;
    std::optional<QString> trackKey;
    std::optional<double> tempo;
    std::optional<int> duration;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<QString> composer;
    std::optional<QString> comment;
    std::optional<int> sampleRate;
    std::optional<int> bitrate;
};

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

// The library database: one SQLite file, opened on the first statement and
// used from the UI thread only. Every operation throws sql::Error when SQLite
// fails or the file could not be opened; transactions roll back on error.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int schemaVersion = 11;

    // With no path, the file is "sonavell.sqlite" in Documents/marrowleaf/sonavell
    // (resolved when the connection is opened). Touches no file.
    explicit AppDatabase(QString filePath = {}, QObject* parent = nullptr);
    ~AppDatabase() override;

    static QString defaultFolder();
    static QString defaultFilePath();
    static QString legacyFilePath();

    // The tables in creation order: tracks, queue_entries, playlists, playlist_tracks.
    static const TableInfo& tracks();
    static const TableInfo& queueEntries();
    static const TableInfo& playlists();
    static const TableInfo& playlistTracks();
    static QList<const TableInfo*> allTables();

    QString filePath() const;
    // Opens the connection when it is not open yet. A failed open is
    // remembered: every later statement fails with the same error until
    // retryOpen() forgets it.
    void open();
    bool isOpen() const { return _connection.isOpen(); }
    void retryOpen();
    // The connection, for callers that group several operations in one
    // transaction (sql::Transaction nests as a savepoint inside it).
    sql::Connection& connection();

    // Called after each statement of an upgrade step with (step, statement
    // index); throwing from it aborts the open as a failing statement would.
    void setUpgradeStatementHook(std::function<void(int, int)> hook) { _upgradeHook = std::move(hook); }

    // Tracks
    QList<Track> getAllTracks();
    std::optional<Track> getTrackByPath(const QString& path);
    std::optional<QByteArray> getArtwork(const QString& path);
    void insertTrack(const QString& path, bool isVideo, bool isAdHoc, const TrackTags& tags = {});
    // INSERT OR IGNORE of an arbitrary change set, after the integrity check.
    void insertTrackCompanion(const TracksCompanion& row);
    void markAsLibraryTrack(const QString& path);
    void updateTrackFields(const QString& path, const TracksCompanion& changes);
    void updateArtwork(const QString& path, const std::optional<QByteArray>& image);
    void setFavorite(const QString& path, bool favorite);
    void updateTrackKey(const QString& path, const QString& key);
    void updateTempo(const QString& path, double tempo);
    void incrementPlayCount(const QString& path);
    void deleteTrack(qint64 id);
    // deleteTrack together with the row's playlist memberships, in one transaction.
    void deleteTrackAndMemberships(qint64 id);
    void deleteTrackByPath(const QString& path);
    void deleteAdHocTracks();

    // Play queue
    QList<Track> getQueueTracks();
    QList<QueueEntry> getQueueEntries();
    void addToQueueDb(const QString& path);
    void addAllToQueueDb(const QStringList& paths);
    void removeFromQueueDb(const QString& path);
    void clearQueueDb();
    void updateQueueOrder(const QStringList& paths);

    // Playlists
    QList<Playlist> getAllPlaylists();
    QHash<qint64, int> getPlaylistTrackCounts();
    Playlist createPlaylist(const QString& name);
    void renamePlaylist(qint64 id, const QString& name);
    void deletePlaylist(qint64 id);
    void updatePlaylistOrder(const QList<qint64>& ids);

    // Playlist members
    void addTracksToPlaylist(qint64 playlistId, const QStringList& paths);
    QStringList getPlaylistTrackPaths(qint64 playlistId);
    void removeTrackFromPlaylist(qint64 playlistId, const QString& path);
    void updatePlaylistTrackOrder(qint64 playlistId, const QStringList& paths);
    void clearPlaylistTracks(qint64 playlistId);
    QList<qint64> getPlaylistIdsForTrack(const QString& path);

    // Clearing one kind of library track with its queue entries and
    // memberships; a playlist that the clear leaves empty goes too.
    void clearStreamTracks();
    void clearVideoTracks();
    void clearAudioTracks();

private:
    sql::Connection& _db();
    void _openNow();
    void _moveLegacyFile(const QString& target);
    void _createTables();
    void _upgrade(int fromVersion);
    void _clearKind(const char* kindCondition);
    void _insertOrIgnore(const TableInfo& table, const ColumnMap& columns);
    QByteArray _tracksSource(const char* alias) const;
    QSet<qint64> _tracksWithArtwork();

    QString _filePath;
    sql::Connection _connection;
    std::optional<sql::Error> _openError;
    std::function<void(int, int)> _upgradeHook;
    bool _hasRowFieldsIndex = false;
};
