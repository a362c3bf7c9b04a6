#pragma once

#include "library/schema.h"
#include "library/sqlite.h"
#include "library/track.h"
#include "tags/track_tags.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The library database: one SQLite file, opened on the first statement and
// used from the UI thread only. Every operation throws sql::Error when SQLite
// fails or the file could not be opened; transactions roll back on error.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    // With no path, the file is "sonavell.sqlite" in Documents/marrowleaf/sonavell
    // (resolved when the connection is opened). Touches no file.
    explicit AppDatabase(QString filePath = {}, QObject* parent = nullptr);
    ~AppDatabase() override;

    static QString defaultFolder();
    static QString defaultFilePath();
    static QString legacyFilePath();

    QString filePath() const;
    // Opens the connection when it is not open yet. A failed open is
    // remembered: every later statement fails with the same error until
    // retryOpen() forgets it.
    void open();
    bool isOpen() const { return _connection.isOpen(); }
    void retryOpen();
    // Throws the error a change would meet when the file cannot be written
    // (read-only file or folder, full disk); writes nothing either way.
    void checkWritable();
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
    // A handle for reading the cover of `path` in pieces; null when the track
    // is missing or has no cover.
    std::unique_ptr<sql::Blob> openArtwork(const QString& path);
    void insertTrack(const QString& path, bool isVideo, bool isAdHoc, const TrackTags& tags = {});
    // INSERT OR IGNORE of an arbitrary change set, after the integrity check.
    void insertTrackCompanion(const TracksCompanion& row);
    void markAsLibraryTrack(const QString& path);
    void updateTrackFields(const QString& path, const TracksCompanion& changes);
    void updateArtwork(const QString& path, const std::optional<QByteArray>& image);
    void setFavorite(const QString& path, bool favorite);
    // One transaction for the lot: one disk flush instead of one per row.
    void setFavorites(const QStringList& paths, bool favorite);
    void updateTrackKey(const QString& path, const QString& key);
    void updateTempo(const QString& path, double tempo);
    void incrementPlayCount(const QString& path);
    void deleteTrack(qint64 id);
    // deleteTrack together with the row's playlist memberships, in one transaction.
    void deleteTrackAndMemberships(qint64 id);
    // The rows of `paths` with their queue entries and playlist memberships,
    // in one transaction.
    void deleteTracksByPath(const QStringList& paths);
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
    // Gives the entries of `paths` the positions they hold between them now,
    // handed out again in the order given: the rows outside keep theirs, and
    // only rows whose position changes are written. For a reorder within a
    // contiguous stretch of the queue.
    void reorderQueueEntries(const QStringList& paths);
    // Moves the entry of `path` to the stored place of the entry of `target`,
    // shifting the entries between the two by one place with one statement:
    // for long moves, where a statement per row would cost seconds.
    void moveQueueEntry(const QString& path, const QString& target);

    // Playlists
    QList<Playlist> getAllPlaylists();
    QHash<qint64, int> getPlaylistTrackCounts();
    Playlist createPlaylist(const QString& name);
    // A new playlist with its first members, in one transaction: after a
    // failure or a crash it exists with all of them or not at all.
    Playlist createPlaylistWithTracks(const QString& name, const QStringList& paths);
    void renamePlaylist(qint64 id, const QString& name);
    void deletePlaylist(qint64 id);
    void updatePlaylistOrder(const QList<qint64>& ids);

    // Playlist members
    void addTracksToPlaylist(qint64 playlistId, const QStringList& paths);
    QStringList getPlaylistTrackPaths(qint64 playlistId);
    void removeTrackFromPlaylist(qint64 playlistId, const QString& path);
    void removeTracksFromPlaylist(qint64 playlistId, const QStringList& paths);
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
