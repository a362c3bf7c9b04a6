/*
 * Holds the library tracks, queue and playlists in memory and keeps them in step with the
 * database. _readAll copies the stored rows into the lists, and each edit records what it changed
 * through _markTracks or _markQueue. _notify then emits one signal per list carrying the folded
 * change. Lookups by path go through hashes that are rebuilt on the first lookup after a list
 * changes shape. Start-up loading retries with a growing pause and emits loadFinished when it
 * ends.
 */
#include "library/library_service.h"

#include "utils/ffmpeg_locator.h"

#include "library/artwork_image_provider.h"
#include "library/storage_fault.h"
#include "state/toast_service.h"
#include "utils/async.h"
#include "utils/ffmpeg_locator.h"
#include "utils/media_files.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace {

// The pause grows with the attempt number: 120, 240, … 840 ms between the eight attempts, about
// 3.4 s of waiting in all before giving up.
constexpr int loadAttempts = 8;
constexpr int loadBackoffMs = 120;
// Covers are a few hundred KB each; this keeps a screenful or two of them.
constexpr int artworkCacheBytes = 48 * 1024 * 1024;

} // namespace

void LibraryService::_logUnawaited(const char* what, const std::exception& e) {
    qWarning().noquote()
        << QStringLiteral("LibraryService.%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what()));
}

void LibraryService::_toastFailed(const std::exception_ptr& error, const QString& action) {
    qWarning().noquote() << QStringLiteral("LibraryService: %1 failed: %2").arg(action, errorText(error));
    ToastService::instance()->show(StorageFault::failedText(error, action));
}

// The two run lines publish their progress through the matching setters, so importProgressChanged
// and playlistImportProgressChanged fire on each of their updates. _loading starts true, so
// _waitForLoad holds callers until the load that starts here ends.
LibraryService::LibraryService(AppDatabase* database, QObject* parent)
    : QObject(parent), _database(database),
      _imports([this](std::optional<ImportProgress> value) { setImportProgress(std::move(value)); }),
      _playlistImports(
          [this](std::optional<ImportProgress> value) { setPlaylistImportProgress(std::move(value)); }),
      _artworkCache(artworkCacheBytes) {
    _ffmpegCommand = _resolveFfmpegCommand();
    _installTagParseWorker();
    fireAndForget(_load(), QStringLiteral("LibraryService._load"));
}

LibraryService::~LibraryService() {
    dispose();
}

// The database becomes a child of the service, so Qt deletes it together with the service.
LibraryService* LibraryService::makeDefault() {
    auto* database = new AppDatabase();
    auto* service = new LibraryService(database);
    database->setParent(service);
    return service;
}

QString LibraryService::_resolveFfmpegCommand() {
    // The analysis runs and the tag writer take the command found here.
    return FfmpegLocator::resolve();
}

QString LibraryService::_basename(const QString& path) {
    return MediaFiles::baseName(path);
}

// ------------------------------------------------------------ indexes

void LibraryService::_rebuildQueueIndex() const {
    // The descending pass overwrites each entry, so a path queued twice ends mapped to its first
    // index: rows 2 and 5 write 5, then 2.
    _queueByPath.clear();
    _queueByPath.reserve(_queue.size());
    for (qsizetype i = 0; i < _queue.size(); ++i)
        _queueByPath.insert(_queue[i].path, i); // later duplicates must not win
    for (qsizetype i = _queue.size() - 1; i >= 0; --i)
        _queueByPath[_queue[i].path] = i;
    _queueIndexStale = false;
}

// QHash::insert replaces an existing value, so walking backwards leaves each path at its lowest
// index (rows 1 and 4 map to 1).
void LibraryService::_rebuildTrackIndex() const {
    _tracksByPath.clear();
    _tracksByPath.reserve(_tracks.size());
    for (qsizetype i = _tracks.size() - 1; i >= 0; --i)
        _tracksByPath.insert(_tracks[i].path, i);
    _tracksIndexStale = false;
}

// Rebuilt only when asked while stale; -1 when the queue has no row with the path.
qsizetype LibraryService::_queueIndex(const QString& path) const {
    if (_queueIndexStale)
        _rebuildQueueIndex();
    return _queueByPath.value(path, -1);
}

qsizetype LibraryService::_trackIndex(const QString& path) const {
    if (_tracksIndexStale)
        _rebuildTrackIndex();
    return _tracksByPath.value(path, -1);
}

std::optional<Track> LibraryService::trackForPath(const QString& path) const {
    if (const qsizetype q = _queueIndex(path); q >= 0)
        return _queue[q];
    return libraryTrack(path);
}

std::optional<Track> LibraryService::libraryTrack(const QString& path) const {
    if (const qsizetype t = _trackIndex(path); t >= 0)
        return _tracks[t];
    return std::nullopt;
}

// The fast path costs no hash lookup and no index rebuild while the caller's index still matches.
// The pointer aims into _tracks and dangles once that list is replaced or reshaped.
const Track* LibraryService::libraryRecord(qsizetype index, const QString& path) const {
    if (index >= 0 && index < _tracks.size() && _tracks[index].path == path)
        return &_tracks[index];
    const qsizetype at = _trackIndex(path);
    return at >= 0 ? &_tracks[at] : nullptr;
}

bool LibraryService::isQueued(const QString& path) const {
    return _queueIndex(path) >= 0;
}

// The queue's copy wins when both lists hold the path. Absent optional values become invalid
// QVariants, which QML reads as undefined.
QVariantMap LibraryService::lookupTrack(const QString& path) const {
    const qsizetype q = _queueIndex(path);
    const qsizetype l = _trackIndex(path);
    if (q < 0 && l < 0)
        return {};
    const Track& t = q >= 0 ? _queue[q] : _tracks[l];
    const bool stream = MediaFiles::isStreamUrl(t.path);
    const auto text = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    const auto number = [](const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(); };
    return {
        {QStringLiteral("path"), t.path},
        {QStringLiteral("title"), t.title.value_or(_basename(t.path))},
        {QStringLiteral("artist"), text(t.artist)},
        {QStringLiteral("album"), text(t.album)},
        {QStringLiteral("artworkUrl"),
         t.hasArtwork ? ArtworkImageProvider::urlFor(t.path, t.artworkRevision) : QString()},
        {QStringLiteral("durationMs"), t.duration ? QVariant(qint64(*t.duration) * 1000) : QVariant()},
        {QStringLiteral("format"),
         stream ? QStringLiteral("STREAM") : MediaFiles::extension(t.path).toUpper()},
        {QStringLiteral("sampleRate"), number(t.sampleRate)},
        {QStringLiteral("bitrate"), number(t.bitrate)},
        {QStringLiteral("isVideo"), t.isVideo},
        {QStringLiteral("isStream"), stream},
        {QStringLiteral("isFavorite"), t.isFavorite},
        {QStringLiteral("inQueue"), q >= 0},
        {QStringLiteral("inLibrary"), l >= 0},
    };
}

// The list is replaced wholesale: the index is rebuilt on the next lookup and the next
// notification is a reset.
void LibraryService::_setTracks(QList<Track> tracks) {
    _tracks = std::move(tracks);
    _tracksIndexStale = true;
    _markTracks(LibraryChange::wholeList());
}

void LibraryService::_setQueue(QList<Track> queue) {
    _queue = std::move(queue);
    _queueIndexStale = true;
    _markQueue(LibraryChange::wholeList());
}

// ------------------------------------------------------------ notify

void LibraryService::_markTracks(const LibraryChange& change) {
    // Changes between two notifications are folded with `then`. Example: changed{a} then
    // changed{b} reports changed{a, b}; changed then inserted reports a reset.
    _tracksChange = _tracksChange ? _tracksChange->then(change) : change;
}

void LibraryService::_markQueue(const LibraryChange& change) {
    _queueChange = _queueChange ? _queueChange->then(change) : change;
}

void LibraryService::_notify() {
    // The pending state is taken and cleared before any signal goes out, so a slot that edits
    // again marks the next notification, not this one.
    const int dirty = std::exchange(_dirty, 0);
    const std::optional<LibraryChange> tracks = std::exchange(_tracksChange, std::nullopt);
    const std::optional<LibraryChange> queue = std::exchange(_queueChange, std::nullopt);
    if (tracks)
        emit tracksChanged(*tracks);
    // The count signals fire only when the size differs from the last one reported.
    if (trackCount() != _notifiedTrackCount) {
        _notifiedTrackCount = trackCount();
        emit trackCountChanged();
    }
    if (queue)
        emit queueChanged(*queue);
    if (queueCount() != _notifiedQueueCount) {
        _notifiedQueueCount = queueCount();
        emit queueCountChanged();
    }
    if (dirty & PlaylistsPart)
        emit playlistsChanged();
    // changed() fires on every call, even when no list changed.
    emit changed();
}

// ------------------------------------------------------------ loading

void LibraryService::_readAll() {
    QList<Track> tracks = _database->getAllTracks();
    _stampArtworkRevisions(tracks);
    _setTracks(std::move(tracks));
    QList<Track> queue = _database->getQueueTracks();
    _stampArtworkRevisions(queue);
    // A queue edited while the start-up load was still retrying is newer than
    // what the file holds: keep it, and write its order once the load is done.
    if (!(_loading && _queueEditedDuringLoad))
        _setQueue(std::move(queue));
    _playlists = _database->getAllPlaylists();
    _dirty |= PlaylistsPart;
    _playlistTrackCounts = _database->getPlaylistTrackCounts();
}

// Each failed attempt is logged and retried. A success clears _loading before writing any queue
// order kept from an edit during load. loadFinished is emitted after both a success and a final
// failure.
QCoro::Task<> LibraryService::_load() {
    QPointer<LibraryService> self(this);
    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= loadAttempts; ++attempt) {
        try {
            // Forget a failed open of the previous attempt, so that this one
            // really opens the file again.
            _database->retryOpen();
            _readAll();
            _loading = false;
            if (_queueEditedDuringLoad) {
                _queueEditedDuringLoad = false;
                _storeQueueOrder();
            }
            _notify();
            emit loadFinished();
            // A library that can be read but not written would otherwise let
            // every change fail on its own: say it once, now.
            try {
                _database->checkWritable();
            } catch (const std::exception& e) {
                if (StorageFault::kindOf(e) == StorageFault::Kind::readOnly)
                    ToastService::instance()->show(StorageFault::readOnlyAtStartText());
            }
            co_return;
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("LibraryService._load attempt ") + QString::number(attempt) +
                                      QStringLiteral("/") + QString::number(loadAttempts) +
                                      QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
            lastError = std::current_exception();
        }
        if (attempt == loadAttempts)
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(loadBackoffMs * attempt));
        // The object may be gone after the sleep; `self` is tested first so no member is read
        // then. A dispose during the wait ends the load without loadFinished.
        if (!self || _disposed)
            co_return;
    }
    // All attempts failed. Pending changes are dropped, so no change signal reports what a failed
    // read left behind.
    _loading = false;
    _queueEditedDuringLoad = false;
    _dirty = 0;
    _tracksChange.reset();
    _queueChange.reset();
    // The window shows an empty library: say why, once, instead of letting
    // every later drop fail without a word.
    ToastService::instance()->show(StorageFault::unreadableText(lastError));
    emit loadFinished();
}

// Returns at once once the load has ended.
QCoro::Task<> LibraryService::_waitForLoad() {
    if (_loading)
        co_await qCoro(this, &LibraryService::loadFinished);
}

// Synchronous; as a task so that a failing read reaches whoever awaits it.
QCoro::Task<> LibraryService::_reloadAll() {
    _readAll();
    _notify();
    co_return;
}

// ------------------------------------------------------------ tracks in memory

bool LibraryService::_updateTrackInMemory(const QString& path, const TracksCompanion& changes) {
    // Revision 0 is never used; it is only read when a cover is present.
    const quint32 revision = changes.artwork.present ? Track::nextArtworkRevision() : 0;
    bool any = false;
    const auto update = [&](Track& t) {
        t = t.copyWithCompanion(changes);
        if (changes.artwork.present)
            t.artworkRevision = revision; // both copies show the same picture
        any = true;
    };
    // A new path is a new key for the models: they read the list again.
    const LibraryChange change = changes.path.present && changes.path.value != path
                                     ? LibraryChange::wholeList()
                                     : LibraryChange::changed({path});
    if (changes.artwork.present)
        _artworkRevisions.insert(changes.path.present ? changes.path.value : path, revision);
    if (const qsizetype t = _trackIndex(path); t >= 0) {
        update(_tracks[t]);
        _markTracks(change);
    }
    if (const qsizetype q = _queueIndex(path); q >= 0) {
        update(_queue[q]);
        _markQueue(change);
    }
    // A changed path leaves both hashes holding the old key, so both are rebuilt on the next
    // lookup.
    if (changes.path.present) {
        _tracksIndexStale = true;
        _queueIndexStale = true;
    }
    if (changes.artwork.present)
        _artworkCache.remove(path);
    return any;
}

// ------------------------------------------------------------ life

void LibraryService::dispose() {
    // Safe to call twice: the destructor calls it again after an explicit dispose.
    if (_disposed)
        return;
    _disposed = true;
    // Runs waiting for their turn end without starting.
    _imports.dispose();
    _playlistImports.dispose();
    // The hooks are moved out before they run, so each runs once.
    const auto hooks = std::exchange(_disposeHooks, {});
    for (const auto& hook : hooks)
        hook();
}

// `run` and `progress` are taken by value so they outlive the awaits in the coroutine frame. When
// both the run and the reload fail, the run's own error is the one toasted and rethrown.
QCoro::Task<> LibraryService::_endRun(std::exception_ptr error, RunQueue& line, QString run, QString progress,
                                      bool anythingDone) {
    QPointer<LibraryService> self(this);
    try {
        co_await _reloadAll();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    // The service may have been destroyed during the reload; nothing of it is touched then.
    if (!self)
        co_return;
    if (error)
        _toastStopped(error, run, progress, anythingDone);
    // The turn ends before the rethrow, so the line moves on even though this run failed.
    line.leave(error);
    if (error)
        std::rethrow_exception(error);
}

void LibraryService::_toastBusy(const QString& run) {
    ToastService::instance()->show(run + QStringLiteral(" is already running — try again when it ends."));
}

void LibraryService::_toastStopped(const std::exception_ptr& error, const QString& run,
                                   const QString& progress, bool anythingDone) {
    ToastService::instance()->show(StorageFault::stoppedText(error, run, progress, anythingDone));
}
