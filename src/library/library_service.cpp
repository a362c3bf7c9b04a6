#include "library/library_service.h"

#include "utils/ffmpeg_locator.h"

#include "utils/async.h"
#include "library/artwork_image_provider.h"
#include "utils/ffmpeg_locator.h"
#include "utils/media_files.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

constexpr int loadAttempts = 8;
constexpr int loadBackoffMs = 120;
// Covers are a few hundred KB each; this keeps a screenful or two of them.
constexpr int artworkCacheBytes = 48 * 1024 * 1024;

void logUnawaited(const char* what, const std::exception& e) {
    qWarning().noquote()
        << QStringLiteral("LibraryService.%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what()));
}

} // namespace

LibraryService::LibraryService(AppDatabase* database, QObject* parent)
    : QObject(parent), _database(database), _artworkCache(artworkCacheBytes) {
    _ffmpegCommand = _resolveFfmpegCommand();
    _installTagParseWorker();
    fireAndForget(_load(), QStringLiteral("LibraryService._load"));
}

LibraryService::~LibraryService() {
    dispose();
}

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
    _queueByPath.clear();
    _queueByPath.reserve(_queue.size());
    for (qsizetype i = 0; i < _queue.size(); ++i)
        _queueByPath.insert(_queue[i].path, i); // later duplicates must not win
    for (qsizetype i = _queue.size() - 1; i >= 0; --i)
        _queueByPath[_queue[i].path] = i;
    _queueIndexStale = false;
}

void LibraryService::_rebuildTrackIndex() const {
    _tracksByPath.clear();
    _tracksByPath.reserve(_tracks.size());
    for (qsizetype i = _tracks.size() - 1; i >= 0; --i)
        _tracksByPath.insert(_tracks[i].path, i);
    _tracksIndexStale = false;
}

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

bool LibraryService::isQueued(const QString& path) const {
    return _queueIndex(path) >= 0;
}

void LibraryService::_setTracks(QList<Track> tracks) {
    _tracks = std::move(tracks);
    _tracksIndexStale = true;
    _dirty |= TracksPart;
}

void LibraryService::_setQueue(QList<Track> queue) {
    _queue = std::move(queue);
    _queueIndexStale = true;
    _dirty |= QueuePart;
}

// ------------------------------------------------------------ notify

void LibraryService::_notify() {
    const int dirty = std::exchange(_dirty, 0);
    if (dirty & TracksPart)
        emit tracksChanged();
    if (dirty & QueuePart)
        emit queueChanged();
    if (dirty & PlaylistsPart)
        emit playlistsChanged();
    emit changed();
}

void LibraryService::_storeQueueOrder() {
    QStringList paths;
    paths.reserve(_queue.size());
    for (const Track& t : _queue)
        paths.append(t.path);
    try {
        _database->updateQueueOrder(paths);
    } catch (const std::exception& e) {
        logUnawaited("updateQueueOrder", e);
    }
}

void LibraryService::_queueEdited() {
    _queueIndexStale = true;
    _dirty |= QueuePart;
    if (_loading)
        _queueEditedDuringLoad = true;
}

// ------------------------------------------------------------ loading

void LibraryService::_readAll() {
    _setTracks(_database->getAllTracks());
    QList<Track> queue = _database->getQueueTracks();
    // A queue edited while the start-up load was still retrying is newer than
    // what the file holds: keep it, and write its order once the load is done.
    if (!(_loading && _queueEditedDuringLoad))
        _setQueue(std::move(queue));
    _playlists = _database->getAllPlaylists();
    _dirty |= PlaylistsPart;
    _playlistTrackCounts = _database->getPlaylistTrackCounts();
}

QCoro::Task<> LibraryService::_load() {
    QPointer<LibraryService> self(this);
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
            co_return;
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("LibraryService._load attempt ") + QString::number(attempt) +
                                      QStringLiteral("/") + QString::number(loadAttempts) +
                                      QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
        }
        if (attempt == loadAttempts)
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(loadBackoffMs * attempt));
        if (!self || _disposed)
            co_return;
    }
    _loading = false;
    _queueEditedDuringLoad = false;
    _dirty = 0;
    emit loadFinished();
}

QCoro::Task<> LibraryService::_waitForLoad() {
    if (_loading)
        co_await qCoro(this, &LibraryService::loadFinished);
}

QCoro::Task<> LibraryService::_reloadAll() {
    _readAll();
    _notify();
    co_return;
}

// ------------------------------------------------------------ queue

QCoro::Task<> LibraryService::addAllToQueue(QStringList paths) {
    co_await _waitForLoad();
    QStringList fresh;
    QSet<QString> seen;
    for (const QString& p : paths)
        if (!isQueued(p) && !seen.contains(p)) {
            seen.insert(p);
            fresh.append(p);
        }
    if (fresh.isEmpty())
        co_return;
    _database->addAllToQueueDb(fresh);
    for (const QString& p : fresh)
        if (auto t = libraryTrack(p); t && !isQueued(p)) {
            _queue.append(*t);
            if (!_queueIndexStale)
                _queueByPath.insert(p, _queue.size() - 1);
        }
    _dirty |= QueuePart;
    if (_loading)
        _queueEditedDuringLoad = true;
    _notify();
}

QCoro::Task<> LibraryService::insertAfterCurrent(QStringList paths, std::optional<QString> currentPath) {
    co_await _waitForLoad();
    QStringList fresh;
    for (const QString& p : paths)
        if (!isQueued(p) && !fresh.contains(p))
            fresh.append(p);
    if (!fresh.isEmpty()) {
        _database->addAllToQueueDb(fresh);
        for (const QString& p : fresh)
            if (auto t = libraryTrack(p); t && !isQueued(p)) {
                _queue.append(*t);
                _queueIndexStale = true;
            }
    }

    qsizetype anchor = _queue.size();
    if (currentPath)
        if (const qsizetype c = _queueIndex(*currentPath); c >= 0)
            anchor = c + 1;

    QList<qsizetype> indices;
    for (const QString& p : paths)
        if (const qsizetype i = _queueIndex(p); i >= 0 && !indices.contains(i))
            indices.append(i);
    std::sort(indices.begin(), indices.end());
    QList<Track> block;
    for (qsizetype i : indices)
        block.append(_queue[i]);
    for (auto it = indices.crbegin(); it != indices.crend(); ++it) {
        _queue.removeAt(*it);
        if (*it < anchor)
            --anchor;
    }
    anchor = std::clamp<qsizetype>(anchor, 0, _queue.size());
    for (qsizetype k = 0; k < block.size(); ++k)
        _queue.insert(anchor + k, block[k]);
    _queueEdited();
    _notify();
    _storeQueueOrder();
}

QCoro::Task<> LibraryService::addToQueueFront(QString path) {
    co_await _waitForLoad();
    const std::optional<Track> track = libraryTrack(path);
    if (!track)
        co_return;
    _queue.removeIf([&](const Track& t) { return t.path == path; });
    _queue.prepend(*track);
    _queueEdited();
    _notify();
    _database->addToQueueDb(path);
    _storeQueueOrder();
}

QCoro::Task<> LibraryService::addAdHocToQueue(QStringList paths) {
    co_await _waitForLoad();
    QPointer<LibraryService> self(this);
    bool appended = false;
    for (const QString& path : paths) {
        if (isQueued(path))
            continue;
        std::optional<Track> row = _database->getTrackByPath(path);
        if (!row) {
            co_await _insertWithMetadata(path, MediaFiles::isVideoFile(path), true);
            if (!self || _disposed)
                co_return;
            try {
                row = _database->getTrackByPath(path);
            } catch (const std::exception& e) {
                logUnawaited("addAdHocToQueue", e);
                continue;
            }
            if (isQueued(path)) // queued by another operation meanwhile
                continue;
        }
        if (!row)
            continue; // the row could not be created even with the path alone
        _database->addToQueueDb(path);
        _queue.append(*row);
        _queueEdited();
        appended = true;
    }
    if (appended)
        _notify();
}

QCoro::Task<> LibraryService::removeFromQueue(QString path) {
    co_await _waitForLoad();
    const qsizetype index = _queueIndex(path);
    const std::optional<Track> removed = index >= 0 ? std::optional(_queue[index]) : std::nullopt;
    _queue.removeIf([&](const Track& t) { return t.path == path; });
    _queueEdited();
    _notify();
    _database->removeFromQueueDb(path);
    if (removed && removed->isAdHoc) {
        _database->deleteTrackByPath(path);
        _artworkCache.remove(path);
    }
}

void LibraryService::reorderQueueTrack(int oldIndex, int newIndex) {
    if (oldIndex == newIndex)
        return;
    if (oldIndex < 0 || oldIndex >= _queue.size() || newIndex < 0 || newIndex >= _queue.size())
        return;
    const Track moved = _queue.takeAt(oldIndex);
    _queue.insert(newIndex, moved);
    _queueEdited();
    _notify();
    _storeQueueOrder();
}

void LibraryService::shuffleQueue(std::optional<QString> currentPath) {
    if (_queue.isEmpty())
        return;
    static std::mt19937 random{std::random_device{}()};
    QList<Track> rest;
    std::optional<Track> first;
    const qsizetype current = currentPath ? _queueIndex(*currentPath) : -1;
    if (current >= 0) {
        first = _queue[current];
        rest = _queue.mid(0, current) + _queue.mid(current + 1);
    } else {
        rest = _queue;
    }
    std::shuffle(rest.begin(), rest.end(), random);
    if (first)
        rest.prepend(*first);
    _queue = std::move(rest);
    _queueEdited();
    _notify();
    _storeQueueOrder();
}

QCoro::Task<> LibraryService::clearQueue() {
    co_await _waitForLoad();
    _queue.clear();
    _queueEdited();
    _notify();
    _database->clearQueueDb();
    _database->deleteAdHocTracks();
}

QCoro::Task<> LibraryService::promoteToLibrary(QString path) {
    co_await _waitForLoad();
    _database->markAsLibraryTrack(path);
    co_await _reloadAll();
}

QCoro::Task<> LibraryService::deleteTrack(qint64 id) {
    co_await _waitForLoad();
    const auto found =
        std::find_if(_tracks.cbegin(), _tracks.cend(), [&](const Track& t) { return t.id == id; });
    if (found != _tracks.cend()) {
        const QString path = found->path;
        _queue.removeIf([&](const Track& t) { return t.path == path; });
        _queueEdited();
        _tracks.removeIf([&](const Track& t) { return t.id == id; });
        _tracksIndexStale = true;
        _dirty |= TracksPart;
        _artworkCache.remove(path);
        try {
            _database->removeFromQueueDb(path);
        } catch (const std::exception& e) {
            logUnawaited("removeFromQueueDb", e);
        }
    }
    // The memberships go with the row, so the member counts stay true to
    // what the playlist panel lists.
    _database->deleteTrackAndMemberships(id);
    _playlistTrackCounts = _database->getPlaylistTrackCounts();
    _dirty |= PlaylistsPart;
    _notify();
}

void LibraryService::toggleFavorite(const QString& path) {
    const qsizetype t = _trackIndex(path);
    if (t < 0)
        return;
    const bool value = !_tracks[t].isFavorite;
    _tracks[t].isFavorite = value;
    _dirty |= TracksPart;
    if (const qsizetype q = _queueIndex(path); q >= 0) {
        _queue[q].isFavorite = value;
        _dirty |= QueuePart;
    }
    _notify();
    try {
        _database->setFavorite(path, value);
    } catch (const std::exception& e) {
        logUnawaited("setFavorite", e);
    }
}

QCoro::Task<> LibraryService::incrementPlayCount(QString path) {
    _database->incrementPlayCount(path);
    const qsizetype t = _trackIndex(path);
    if (t < 0)
        co_return; // an ad hoc track: the stored count grows, the shown one does not
    _tracks[t].playCount += 1;
    _dirty |= TracksPart;
    if (const qsizetype q = _queueIndex(path); q >= 0) {
        _queue[q].playCount += 1;
        _dirty |= QueuePart;
    }
    _notify();
}

// ------------------------------------------------------------ tracks, artwork

bool LibraryService::_updateTrackInMemory(const QString& path, const TracksCompanion& changes) {
    const quint32 revision = changes.artwork.present ? Track::nextArtworkRevision() : 0;
    bool any = false;
    const auto update = [&](Track& t) {
        t = t.copyWithCompanion(changes);
        if (changes.artwork.present)
            t.artworkRevision = revision; // both copies show the same picture
        any = true;
    };
    if (const qsizetype t = _trackIndex(path); t >= 0) {
        update(_tracks[t]);
        _dirty |= TracksPart;
    }
    if (const qsizetype q = _queueIndex(path); q >= 0) {
        update(_queue[q]);
        _dirty |= QueuePart;
    }
    if (changes.path.present) {
        _tracksIndexStale = true;
        _queueIndexStale = true;
    }
    if (changes.artwork.present)
        _artworkCache.remove(path);
    return any;
}

QByteArray LibraryService::artworkFor(const QString& path) {
    if (const QByteArray* cached = _artworkCache.object(path))
        return *cached;
    QByteArray bytes;
    try {
        bytes = _database->getArtwork(path).value_or(QByteArray());
    } catch (const std::exception& e) {
        logUnawaited("artworkFor", e);
        return {};
    }
    _artworkCache.insert(path, new QByteArray(bytes), int(std::max<qsizetype>(1, bytes.size())));
    return bytes;
}

QString LibraryService::artworkUrl(const QString& path) const {
    const std::optional<Track> track = trackForPath(path);
    return track && track->hasArtwork ? ArtworkImageProvider::urlFor(path, track->artworkRevision)
                                      : QString();
}

QCoro::Task<> LibraryService::setArtwork(QString path, std::optional<QByteArray> image) {
    _database->updateArtwork(path, image);
    TracksCompanion changes;
    changes.artwork = Value<std::optional<QByteArray>>::of(image);
    _updateTrackInMemory(path, changes);
    _artworkCache.remove(path);
    _notify();
    co_return;
}

QCoro::Task<> LibraryService::_insertWithMetadata(QString path, bool isVideo, bool isAdHoc) {
    QPointer<LibraryService> self(this);
    const std::optional<TrackTags> tags = co_await _tagsForInsert(path, isVideo);
    if (!self || _disposed)
        co_return;
    _storeInserted(path, isVideo, isAdHoc, tags);
}

QCoro::Task<std::optional<TrackTags>> LibraryService::_tagsForInsert(QString path, bool isVideo) {
    if (isVideo) {
        TrackTags tags;
        tags.title = _basename(path);
        co_return tags;
    }
    std::optional<TrackTags> tags;
    try {
        if (_tagParser)
            tags = co_await _tagParser(path);
    } catch (const std::exception&) {
        tags.reset();
    }
    co_return tags;
}

void LibraryService::_storeInserted(const QString& path, bool isVideo, bool isAdHoc,
                                    const std::optional<TrackTags>& tags) {
    if (isVideo) {
        try {
            _database->insertTrack(path, true, isAdHoc, tags.value_or(TrackTags{}));
        } catch (const std::exception&) {
            // the row stays missing; the caller checks for it
        }
    } else {
        bool stored = false;
        if (tags) {
            try {
                _database->insertTrack(path, false, isAdHoc, *tags);
                stored = true;
            } catch (const std::exception&) {
            }
        }
        if (!stored) {
            try {
                _database->insertTrack(path, false, isAdHoc);
            } catch (const std::exception&) {
            }
        }
    }
    if (!isAdHoc)
        _database->markAsLibraryTrack(path);
}

void LibraryService::_storeImportBatch(QList<PendingImport>& pending) {
    if (pending.isEmpty())
        return;
    const QList<PendingImport> batch = std::exchange(pending, {});
    sql::Transaction transaction(_database->connection());
    for (const PendingImport& row : batch)
        _storeInserted(row.path, row.isVideo, false, row.tags);
    transaction.commit();
}

// ------------------------------------------------------------ playlists

QCoro::Task<Playlist> LibraryService::createPlaylist(QString name) {
    const Playlist playlist = _database->createPlaylist(name);
    _playlists.append(playlist);
    _playlistTrackCounts.insert(playlist.id, 0);
    _dirty |= PlaylistsPart;
    _notify();
    co_return playlist;
}

QCoro::Task<> LibraryService::renamePlaylist(qint64 id, QString name) {
    _database->renamePlaylist(id, name);
    for (Playlist& p : _playlists)
        if (p.id == id) {
            p.name = name;
            break;
        }
    _dirty |= PlaylistsPart;
    _notify();
    co_return;
}

QCoro::Task<> LibraryService::deletePlaylist(qint64 id) {
    _database->deletePlaylist(id);
    _playlists.removeIf([&](const Playlist& p) { return p.id == id; });
    _playlistTrackCounts.remove(id);
    _dirty |= PlaylistsPart;
    _notify();
    co_return;
}

void LibraryService::reorderPlaylist(int oldIndex, int newIndex) {
    if (oldIndex == newIndex)
        return;
    if (oldIndex < 0 || oldIndex >= _playlists.size() || newIndex < 0 || newIndex >= _playlists.size())
        return;
    const Playlist moved = _playlists.takeAt(oldIndex);
    _playlists.insert(newIndex, moved);
    _dirty |= PlaylistsPart;
    _notify();
    QList<qint64> ids;
    for (const Playlist& p : _playlists)
        ids.append(p.id);
    try {
        _database->updatePlaylistOrder(ids);
    } catch (const std::exception& e) {
        logUnawaited("updatePlaylistOrder", e);
    }
}

QCoro::Task<> LibraryService::addTracksToPlaylist(qint64 id, QStringList paths) {
    _database->addTracksToPlaylist(id, paths);
    _playlistTrackCounts = _database->getPlaylistTrackCounts();
    _dirty |= PlaylistsPart;
    _notify();
    co_return;
}

QCoro::Task<> LibraryService::removeTrackFromPlaylist(qint64 id, QString path) {
    _database->removeTrackFromPlaylist(id, path);
    _playlistTrackCounts = _database->getPlaylistTrackCounts();
    _dirty |= PlaylistsPart;
    _notify();
    co_return;
}

QCoro::Task<> LibraryService::reorderPlaylistTrack(qint64 id, QStringList paths) {
    _database->updatePlaylistTrackOrder(id, paths);
    co_return;
}

QCoro::Task<> LibraryService::clearPlaylist(qint64 id) {
    _database->clearPlaylistTracks(id);
    _playlistTrackCounts.insert(id, 0);
    _dirty |= PlaylistsPart;
    _notify();
    co_return;
}

QCoro::Task<QStringList> LibraryService::getPlaylistTrackPaths(qint64 id) {
    co_return _database->getPlaylistTrackPaths(id);
}

QCoro::Task<QList<qint64>> LibraryService::getPlaylistIdsForTrack(QString path) {
    co_return _database->getPlaylistIdsForTrack(path);
}

QCoro::Task<> LibraryService::clearAudioLibrary() {
    _database->clearAudioTracks();
    _artworkCache.clear();
    co_await _reloadAll();
}

QCoro::Task<> LibraryService::clearVideoLibrary() {
    _database->clearVideoTracks();
    _artworkCache.clear();
    co_await _reloadAll();
}

QCoro::Task<> LibraryService::clearStreamLibrary() {
    _database->clearStreamTracks();
    _artworkCache.clear();
    co_await _reloadAll();
}

// ------------------------------------------------------------ life

void LibraryService::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    const auto hooks = std::exchange(_disposeHooks, {});
    for (const auto& hook : hooks)
        hook();
}

QCoro::Task<> LibraryService::_endRun(std::exception_ptr error,
                                      void (LibraryService::*clearProgress)(std::optional<ImportProgress>)) {
    QPointer<LibraryService> self(this);
    try {
        co_await _reloadAll();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (!self)
        co_return;
    (this->*clearProgress)(std::nullopt);
    if (error)
        std::rethrow_exception(error);
}
