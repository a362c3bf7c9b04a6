#pragma once

#include "utils/service_registry.h"
#include "library/database.h"
#include "library/library_change.h"
#include "analysis/bpm_result.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <exception>
#include <optional>

#include "library/folder_scan.h"
#include "library/import_progress.h"
#include "library/run_queue.h"
#include "platform/import_dialogs.h"
#include "streams/stream_records.h"

class BpmWorkerPool;
class MetadataWriterService;

class ArtworkFetchService;

// The library as the running program sees it: library tracks, the play
// queue, the playlists with their member counts, and the progress of long
// runs. The only writer of the database; everything runs on the UI thread.
class LibraryService : public QObject {
    Q_OBJECT

    Q_PROPERTY(int trackCount READ trackCount NOTIFY trackCountChanged)
    Q_PROPERTY(int queueCount READ queueCount NOTIFY queueCountChanged)
    Q_PROPERTY(int playlistCount READ playlistCount NOTIFY playlistsChanged)
    Q_PROPERTY(QVariant importProgress READ importProgressValue NOTIFY importProgressChanged)
    Q_PROPERTY(QVariant bpmProgress READ bpmProgressValue NOTIFY bpmProgressChanged)
    Q_PROPERTY(QVariant keyProgress READ keyProgressValue NOTIFY keyProgressChanged)
    Q_PROPERTY(
        QVariant playlistImportProgress READ playlistImportProgressValue NOTIFY playlistImportProgressChanged)
    Q_PROPERTY(QVariant artworkProgress READ artworkProgressValue NOTIFY artworkProgressChanged)
    Q_PROPERTY(QVariant editProgress READ editProgressValue NOTIFY editProgressChanged)

public:
    // Reads the tags of an audio file off the UI thread; an empty answer or
    // an exception means the tags could not be read.
    using TagParser = std::function<QCoro::Task<std::optional<TrackTags>>(QString path)>;

    // Keeps `database` (not owned) and starts loading at once, not awaited.
    explicit LibraryService(AppDatabase* database, QObject* parent = nullptr);
    ~LibraryService() override;
    // The app-wide instance: a database at the default place, owned by it.
    static LibraryService* makeDefault();

    AppDatabase* database() const { return _database; }

    // ------------------------------------------------------------ reading
    // Copies that share storage until either side changes.
    QList<Track> tracks() const { return _tracks; }
    QList<Track> queue() const { return _queue; }
    QList<Playlist> playlists() const { return _playlists; }
    QHash<qint64, int> playlistTrackCounts() const { return _playlistTrackCounts; }
    int trackCount() const { return int(_tracks.size()); }
    int queueCount() const { return int(_queue.size()); }
    int playlistCount() const { return int(_playlists.size()); }
    // The queue's copy of the track first, else the library's.
    std::optional<Track> trackForPath(const QString& path) const;
    // What the now-playing views show of a path, from trackForPath: path,
    // title, artist, album, artworkUrl, durationMs, format (the extension in
    // capitals, or "STREAM"), sampleRate, bitrate, isVideo, isStream,
    // isFavorite, inQueue and inLibrary. Empty for a path neither holds.
    Q_INVOKABLE QVariantMap lookupTrack(const QString& path) const;
    bool isQueued(const QString& path) const;
    std::optional<Track> libraryTrack(const QString& path) const;
    // The library's own record of a path, for readers that keep an index of
    // tracks() from an earlier read instead of a copy of each track: the
    // record at `index` while it still holds the path, else wherever the path
    // now is; null once it is gone. Valid until the library's next change.
    const Track* libraryRecord(qsizetype index, const QString& path) const;
    // Where a path stands in tracks(), -1 when the library has no such row.
    qsizetype libraryIndex(const QString& path) const { return _trackIndex(path); }
    // True once the start-up load has ended (successfully or not).
    bool isLoaded() const { return !_loading; }

    // -------------------------------------------- queue, favourites, plays
    // Appends the paths not queued yet, in order. A long list is written in
    // slices of queueFillChunk() paths, one per turn of the event loop (the
    // first before this returns control); an append made meanwhile waits for
    // it, and a clear of the queue ends both.
    QCoro::Task<> addAllToQueue(QStringList paths);
    int queueFillChunk() const { return int(_queueFillChunk); }
    void setQueueFillChunk(int paths) { _queueFillChunk = std::max(1, paths); }
    QCoro::Task<> insertAfterCurrent(QStringList paths, std::optional<QString> currentPath);
    QCoro::Task<> addToQueueFront(QString path);
    QCoro::Task<> addAdHocToQueue(QStringList paths);
    QCoro::Task<> removeFromQueue(QString path);
    void reorderQueueTrack(int oldIndex, int newIndex);
    void shuffleQueue(std::optional<QString> currentPath);
    // For QML, which has no optional: an empty path keeps no entry first.
    Q_INVOKABLE void shuffleQueue(const QString& currentPath) {
        shuffleQueue(currentPath.isEmpty() ? std::nullopt : std::optional<QString>(currentPath));
    }
    QCoro::Task<> clearQueue();
    QCoro::Task<> promoteToLibrary(QString path);
    QCoro::Task<> deleteTrack(qint64 id);
    // The library rows of `paths` with their queue entries and memberships:
    // one transaction, one read of the member counts, one notification.
    QCoro::Task<> deleteTracks(QStringList paths);
    // Sets the favourite flag of the library tracks among `paths` (one
    // transaction, one notification naming the rows that changed).
    Q_INVOKABLE void setFavorites(const QStringList& paths, bool favorite);
    // Marks them all unless all are favourites already, which unmarks them.
    Q_INVOKABLE void toggleFavorites(const QStringList& paths);
    void toggleFavorite(const QString& path) { toggleFavorites({path}); }
    QCoro::Task<> incrementPlayCount(QString path);

    // ------------------------------------------------------------ playlists
    QCoro::Task<Playlist> createPlaylist(QString name);
    // A new playlist with its first members, stored together (one
    // transaction), then one notification.
    QCoro::Task<Playlist> createPlaylistWithTracks(QString name, QStringList paths);
    QCoro::Task<> renamePlaylist(qint64 id, QString name);
    QCoro::Task<> deletePlaylist(qint64 id);
    void reorderPlaylist(int oldIndex, int newIndex);
    QCoro::Task<> addTracksToPlaylist(qint64 id, QStringList paths);
    QCoro::Task<> removeTracksFromPlaylist(qint64 id, QStringList paths);
    QCoro::Task<> removeTrackFromPlaylist(qint64 id, QString path) { return removeTracksFromPlaylist(id, {path}); }
    QCoro::Task<> reorderPlaylistTrack(qint64 id, QStringList paths);
    QCoro::Task<> clearPlaylist(qint64 id);
    QCoro::Task<QStringList> getPlaylistTrackPaths(qint64 id);
    QCoro::Task<QList<qint64>> getPlaylistIdsForTrack(QString path);
    QCoro::Task<> clearAudioLibrary();
    QCoro::Task<> clearVideoLibrary();
    QCoro::Task<> clearStreamLibrary();

    // ------------------------------------------------------------ artwork
    // The cover bytes of a path (empty when it has none), read on demand and
    // kept in a cache bounded by size. Never call from another thread.
    QByteArray artworkFor(const QString& path);
    // The same bytes without a long stall: a cached cover comes back at once;
    // otherwise the blob is read on this thread in pieces of
    // artworkChunkBytes(), one per turn of the event loop. A row rewritten
    // mid-read is read again from the start (a few times at most, then the
    // answer is empty); a service disposed or destroyed mid-read answers
    // empty. Only a complete read enters the cache.
    QCoro::Task<QByteArray> readArtwork(QString path);
    int artworkChunkBytes() const { return _artworkChunkBytes; }
    void setArtworkChunkBytes(int bytes) { _artworkChunkBytes = std::max(1, bytes); }
    // The image URL of a track's cover for QML ("image://artwork/...?rev=N");
    // empty when the track is unknown or has none.
    Q_INVOKABLE QString artworkUrl(const QString& path) const;
    // For the runs that replace a cover: writes it, drops the cached bytes,
    // gives both copies of the track a new revision and notifies.
    QCoro::Task<> setArtwork(QString path, std::optional<QByteArray> image);

    // ------------------------------------------------------------ tag edits
    // Writes the present fields of `changes` (and the cover when its artwork
    // is present) into each local audio file, then into its row and memory.
    QCoro::Task<> editMetadata(QStringList paths, TracksCompanion changes);
    void cancelEditMetadata() { editCancelRequested = true; }
    // The tag writer, made on first use with the FFmpeg command; tests set their own.
    MetadataWriterService* metadataWriter();
    void setMetadataWriter(MetadataWriterService* writer);

    void setTagParser(TagParser parser) { _tagParser = std::move(parser); }
    // Run by dispose() in registration order: workers stop themselves there.
    void addDisposeHook(std::function<void()> hook) { _disposeHooks.append(std::move(hook)); }
    void dispose();

    // ------------------------------------------------ file and folder imports
    // (library_service_imports.cpp) Each run publishes importProgress; one
    // asked for while another runs waits for its turn, and importProgress
    // then covers both. A run asked for after dispose() does nothing.
    QCoro::Task<> importTracks();
    QCoro::Task<> importFolder();
    QCoro::Task<> importVideoTracks();
    QCoro::Task<> importVideoFolder();
    QCoro::Task<> importFolders(QStringList folders) { return importDropped({}, std::move(folders)); }
    // What is dropped on the library: a flat import of the files (each a
    // video or not by its extension), then a folder import of the folders.
    // The folders are listed first, so that both join the line of imports
    // together and one overlay covers the drop.
    QCoro::Task<> importDropped(QStringList files, QStringList folders);
    QCoro::Task<QStringList> scanMediaFiles(QString folder);
    // Files dropped on the library: a flat import, each file a video or not
    // by its extension.
    QCoro::Task<> importDroppedFiles(QStringList paths) { return _importFlat(std::move(paths)); }
    // Files dropped on the window outside every drop zone: the supported
    // files among `paths` and inside its folders (listed off the UI thread),
    // in that order, appended to the queue as ad hoc rows.
    QCoro::Task<> addDroppedToQueue(QStringList paths);
    // The dialogs the four dialog imports open (WidgetImportDialogs unless set).
    void setImportDialogs(std::shared_ptr<ImportDialogs> dialogs) { _importDialogs = std::move(dialogs); }
    // The eight audio and fifteen video extensions the file dialogs offer.
    static const QStringList& audioDialogExtensions();
    static const QStringList& videoDialogExtensions();

    // ------------------------------------------------------ artwork runs
    // (library_service_artwork.cpp) Looks covers up for the library tracks
    // of `paths` (only those without one unless `replace`), one lookup per
    // spacing interval, and ends with a toast.
    QCoro::Task<> fetchArtwork(QStringList paths, bool replace = false);
    // Stops the run before its next track and ends the lookup in flight.
    Q_INVOKABLE void cancelArtworkFetch();
    void setArtworkFetchSpacingMs(int ms) { _artworkSpacingMs = ms; }

    // ------------------------------------------------- stream imports
    // (library_service_streams.cpp) Links go through StreamResolverService.
    QCoro::Task<> addStreamToQueue(QString link);
    QCoro::Task<> importStream(QString link);
    QCoro::Task<> addYoutubePlaylistToQueue(PlaylistFetchResult result);
    QCoro::Task<> importYoutubePlaylist(PlaylistFetchResult result);
    static constexpr int playlistBatchSize = 8;

    // ------------------------------------------- tempo and key analysis
    // Measure the tempo (BPM) or the Camelot key of `paths` in the analysis
    // worker pool, storing each result as it arrives; a run of either kind
    // is refused while one is under way (library_service_analysis.cpp).
    QCoro::Task<> analyzeBpm(QStringList paths);
    QCoro::Task<> analyzeKey(QStringList paths);
    using AnalysisPoolStarter = std::function<QCoro::Task<std::shared_ptr<BpmWorkerPool>>()>;
    // Replaces how the pool is started (tests: stub programs, worker count).
    void setAnalysisPoolStarter(AnalysisPoolStarter starter) { _analysisPoolStarter = std::move(starter); }
    bool isAnalysisRunning() const { return _analysisBusy; }

    // ------------------------------------------------------ progress values
#define SONAVELL_PROGRESS(name, Name)                                                                        \
    std::optional<ImportProgress> name() const {                                                             \
        return _##name;                                                                                      \
    }                                                                                                        \
    void set##Name(std::optional<ImportProgress> value) {                                                    \
        _##name = std::move(value);                                                                          \
        emit name##Changed();                                                                                \
        emit changed();                                                                                      \
    }                                                                                                        \
    QVariant name##Value() const {                                                                           \
        return _##name ? QVariant::fromValue(*_##name) : QVariant();                                         \
    }
    SONAVELL_PROGRESS(importProgress, ImportProgress)
    SONAVELL_PROGRESS(bpmProgress, BpmProgress)
    SONAVELL_PROGRESS(keyProgress, KeyProgress)
    SONAVELL_PROGRESS(playlistImportProgress, PlaylistImportProgress)
    SONAVELL_PROGRESS(artworkProgress, ArtworkProgress)
    SONAVELL_PROGRESS(editProgress, EditProgress)
#undef SONAVELL_PROGRESS

    bool artworkCancelRequested = false;
    bool editCancelRequested = false;

signals:
    void changed();
    // Once per operation that changed the list, with what it changed.
    void tracksChanged(const LibraryChange& change);
    void queueChanged(const LibraryChange& change);
    void trackCountChanged();
    void queueCountChanged();
    void playlistsChanged();
    void loadFinished();
    void importProgressChanged();
    void bpmProgressChanged();
    void keyProgressChanged();
    void playlistImportProgressChanged();
    void artworkProgressChanged();
    void editProgressChanged();

private:
    friend struct LibraryServiceTestSeam;

    enum Part { PlaylistsPart = 4 };

    // Text after the last slash once backslashes are slashes; the whole text
    // when it has neither.
    static QString _basename(const QString& path);

    // ------------------------------------ shared by the library runs
    // Re-reads tracks, queue, playlists and counts, then notifies once.
    QCoro::Task<> _reloadAll();
    // The end of a long run's turn in `line`: reload everything, end the
    // turn (the progress clears unless another run waits; a failure ends the
    // whole line), then pass the run's error on, after a toast that says what
    // stopped it, `progress` telling how far `run` got.
    QCoro::Task<> _endRun(std::exception_ptr error, RunQueue& line, QString run, QString progress,
                          bool anythingDone);
    // Tells the user that `run` ("A tag edit") cannot start while one of its
    // kind goes on, or what stopped one part-way (see StorageFault).
    static void _toastBusy(const QString& run);
    static void _toastStopped(const std::exception_ptr& error, const QString& run, const QString& progress,
                              bool anythingDone);
    // Logs the failure of a write nobody waits for.
    static void _logUnawaited(const char* what, const std::exception& e);
    // Says that one change could not be stored, in a toast: `action` names
    // it ("Adding to favorites"), the error says why (see StorageFault).
    static void _toastFailed(const std::exception_ptr& error, const QString& action);
    // Runs one write of the database for a change the user asked for; when
    // it throws, the toast says so before the error goes on. Memory is
    // changed only after it returns, so the screens show what is stored.
    template <class Write> static auto _stored(const QString& action, Write&& write) -> decltype(write()) {
        try {
            return write();
        } catch (...) {
            _toastFailed(std::current_exception(), action);
            throw;
        }
    }
    // Reads the member counts after a stored change of the memberships.
    void _rereadPlaylistCounts();
    // After a write of the queue's order failed: says so and shows the
    // order the file holds, when it can still be read.
    void _queueOrderNotStored(const std::exception_ptr& error);
    // Inserts one file with its tags (videos titled by their file name);
    // a file whose tags cannot be read is stored with its path alone. When
    // isAdHoc is false the row ends as a library track.
    QCoro::Task<> _insertWithMetadata(QString path, bool isVideo, bool isAdHoc = false);
    // The two halves of it: reading the tags (none for a video, none when
    // unreadable) and storing the row, so an import can store many rows in
    // one transaction.
    QCoro::Task<std::optional<TrackTags>> _tagsForInsert(QString path, bool isVideo);
    void _storeInserted(const QString& path, bool isVideo, bool isAdHoc, const std::optional<TrackTags>& tags);
    struct PendingImport {
        QString path;
        bool isVideo = false;
        std::optional<TrackTags> tags;
    };
    // Stores the rows read so far in one transaction (one disk flush for the
    // lot instead of one per file) and empties the list.
    void _storeImportBatch(QList<PendingImport>& pending);
    // Reads one file of an import into `pending`, storing a full batch; false
    // when the run must end (the service went away or is being disposed, in
    // which case what was read is stored first).
    QCoro::Task<bool> _readForImport(QString path, bool isVideo, QList<PendingImport>& pending);
    // Applies the present entries to the first library and the first queue
    // element with the path (memory only); false when neither has it.
    bool _updateTrackInMemory(const QString& path, const TracksCompanion& changes);
    // Gives a row read from the database the cover revision this run gave
    // its path, so that a reload never brings back the address of a picture
    // replaced since start-up (the image cache would show the old one).
    void _stampArtworkRevision(Track& track) const;
    void _stampArtworkRevisions(QList<Track>& tracks) const;
    // The cached bytes of a path go, and the next row stored under it gets
    // a new address: it may come back with another picture.
    void _forgetArtwork(const QString& path);
    // The same for every path, after a clear of a whole section.
    void _forgetAllArtwork();

    // ------------------------------- file and folder imports, inside
    // The four dialog imports: a file or folder dialog, then an import of
    // what it gave.
    QCoro::Task<> _importFromDialog(bool folder, bool video);
    // `video` given: every path is (or is not) a video; else by extension.
    QCoro::Task<> _importFlat(QStringList paths, std::optional<bool> video = std::nullopt);
    QCoro::Task<FolderScan::FolderMap> _scanByDir(QString folder, std::function<bool(const QString&)> filter);
    QCoro::Task<> _importByDir(FolderScan::FolderMap byFolder, QStringList roots);
    // An import's turn of `files` files (false: the service is going away),
    // and its end.
    QCoro::Task<bool> _enterImport(int files);
    QCoro::Task<> _endImport(std::exception_ptr error);
    // Makes the tag-parsing worker the tag parser: started on the first
    // audio insertion, stopped by dispose().
    void _installTagParseWorker();

    // ------------------------------------------ stream imports, inside
    // The paths stored, batch after batch; publishes playlistImportProgress.
    QCoro::Task<QStringList> _importPlaylistVideos(QList<PlaylistVideoEntry> entries, bool adHoc);
    QString _uniquePlaylistName(const QString& name) const;
    // The two playlist imports: into the queue (ad hoc rows) or into the
    // library under a new playlist named after the fetched one.
    QCoro::Task<> _importOnlinePlaylist(PlaylistFetchResult result, bool toQueue);

    // -------------------------------------------------- analysis, inside
    // Progress goes to bpmProgress (tempo) or keyProgress (key).
    QCoro::Task<> _runAnalysis(QStringList paths, AnalysisMode mode);
    // The pool, started on first use; a start still under way is shared and
    // a failed start stays the answer for the rest of the run.
    QCoro::Task<std::shared_ptr<BpmWorkerPool>> _bpmPool();
    // Emitted when a pool start ends, for the runs waiting on it.
    Q_SIGNAL void _analysisPoolSettled();

    QCoro::Task<> _load();
    QCoro::Task<> _waitForLoad();
    void _readAll();
    void _notify();
    // Records what the next notification reports for each list.
    void _markTracks(const LibraryChange& change);
    void _markQueue(const LibraryChange& change);
    void _storeQueueOrder();
    // Stores the positions of the rows between the first and the last index
    // where the queue differs from `before` (the stored order); the rows
    // outside that stretch are not written.
    void _storeQueueChanges(const QStringList& before);
    // Stores the queue's order from row `first` to row `last` (both kept).
    void _storeQueueStretch(qsizetype first, qsizetype last);
    QStringList _queuePaths() const;
    void _queueEdited(const LibraryChange& change);
    // One slice of addAllToQueue: `seen` holds the paths of earlier slices.
    void _appendToQueue(const QStringList& paths, QSet<QString>& seen);
    void _reserveQueue(qsizetype rows);
    void _setTracks(QList<Track> tracks);
    void _setQueue(QList<Track> queue);
    qsizetype _queueIndex(const QString& path) const;
    qsizetype _trackIndex(const QString& path) const;
    void _rebuildQueueIndex() const;
    void _rebuildTrackIndex() const;
    static QString _resolveFfmpegCommand();

    AppDatabase* _database;
    QList<Track> _tracks;
    QList<Track> _queue;
    QList<Playlist> _playlists;
    QHash<qint64, int> _playlistTrackCounts;
    std::optional<ImportProgress> _importProgress;
    std::optional<ImportProgress> _bpmProgress;
    std::optional<ImportProgress> _keyProgress;
    std::optional<ImportProgress> _playlistImportProgress;
    std::optional<ImportProgress> _artworkProgress;
    std::optional<ImportProgress> _editProgress;
    // File imports and online-playlist imports wait for their turn in these
    // (one run of each kind at a time), with the rows each line stored.
    RunQueue _imports;
    RunQueue _playlistImports;
    int _importStored = 0;
    int _playlistStored = 0;

    // Path -> first index, rebuilt lazily after a list changes shape.
    mutable QHash<QString, qsizetype> _queueByPath;
    mutable QHash<QString, qsizetype> _tracksByPath;
    mutable bool _queueIndexStale = true;
    mutable bool _tracksIndexStale = true;

    QCache<QString, QByteArray> _artworkCache;
    // Cover revisions given during the run, by path; rows of other paths
    // carry _artworkBaseRevision, which changes with every section clear.
    QHash<QString, quint32> _artworkRevisions;
    quint32 _artworkBaseRevision = 0;
    // Measured on a loaded machine with cold pages while workers decode: a
    // 16 KiB piece took 0.5 to 1.3 ms of the UI thread, a 64 KiB one 1 to 3.
    int _artworkChunkBytes = 16 * 1024;
    TagParser _tagParser;
    std::shared_ptr<ImportDialogs> _importDialogs;
    QPointer<ArtworkFetchService> _artworkFetcher; // the lookup of the running artwork run
    int _artworkSpacingMs = 3500;
    QList<std::function<void()>> _disposeHooks;
    QString _ffmpegCommand;
    QPointer<MetadataWriterService> _metadataWriter;
    int _dirty = 0;
    // Measured with 100,000 library tracks: a slice of 8192 paths took 30 ms
    // on an empty queue and up to 80 ms near the end, most of it the write
    // (a longer queue has a larger index to insert into).
    qsizetype _queueFillChunk = 8192;
    int _queueFillTickets = 0;
    int _queueFillTurn = 0;
    int _queueClears = 0;
    std::optional<LibraryChange> _tracksChange;
    std::optional<LibraryChange> _queueChange;
    int _notifiedTrackCount = 0;
    int _notifiedQueueCount = 0;
    bool _loading = true;
    bool _queueEditedDuringLoad = false;
    bool _disposed = false;

    std::shared_ptr<BpmWorkerPool> _analysisPool;
    std::optional<QString> _analysisPoolError;
    AnalysisPoolStarter _analysisPoolStarter;
    bool _analysisPoolStarting = false;
    // Set before the first wait of a run, so that no second run can slip in
    // while the pool is still starting.
    bool _analysisBusy = false;
};

// QML's LibraryService is the registry's instance (see ServiceRegistry::forQml).
struct LibraryServiceForQml {
    Q_GADGET
    QML_FOREIGN(LibraryService)
    QML_NAMED_ELEMENT(LibraryService)
    QML_SINGLETON
public:
    static LibraryService* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<LibraryService>(); }
};
