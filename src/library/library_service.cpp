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
#include <random>

namespace {

constexpr int loadAttempts = 8;
constexpr int loadBackoffMs = 120;
// Covers are a few hundred KB each; this keeps a screenful or two of them.
constexpr int artworkCacheBytes = 48 * 1024 * 1024;
// Reads of a cover that keep meeting a rewritten row give up after this many.
constexpr int artworkReadAttempts = 3;
// Beyond this many rows a move shifts the stored positions with one statement
// (a scan of the queue table, a few milliseconds) instead of one per row.
constexpr int longMoveRows = 64;

void logUnawaited(const char* what, const std::exception& e) {
    qWarning().noquote()
        << QStringLiteral("LibraryService.%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what()));
}

} // namespace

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

const Track* LibraryService::libraryRecord(qsizetype index, const QString& path) const {
    if (index >= 0 && index < _tracks.size() && _tracks[index].path == path)
        return &_tracks[index];
    const qsizetype at = _trackIndex(path);
    return at >= 0 ? &_tracks[at] : nullptr;
}

bool LibraryService::isQueued(const QString& path) const {
    return _queueIndex(path) >= 0;
}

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
    _tracksChange = _tracksChange ? _tracksChange->then(change) : change;
}

void LibraryService::_markQueue(const LibraryChange& change) {
    _queueChange = _queueChange ? _queueChange->then(change) : change;
}

void LibraryService::_notify() {
    const int dirty = std::exchange(_dirty, 0);
    const std::optional<LibraryChange> tracks = std::exchange(_tracksChange, std::nullopt);
    const std::optional<LibraryChange> queue = std::exchange(_queueChange, std::nullopt);
    if (tracks)
        emit tracksChanged(*tracks);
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
    emit changed();
}

QStringList LibraryService::_queuePaths() const {
    QStringList paths;
    paths.reserve(_queue.size());
    for (const Track& t : _queue)
        paths.append(t.path);
    return paths;
}

void LibraryService::_storeQueueOrder() {
    try {
        _database->updateQueueOrder(_queuePaths());
    } catch (const std::exception& e) {
        logUnawaited("updateQueueOrder", e);
    }
}

void LibraryService::_storeQueueChanges(const QStringList& before) {
    // Rewriting every position of a long queue costs a quarter of a second;
    // a drag or a "play next" moves a short stretch of it.
    if (before.size() != _queue.size()) {
        _storeQueueOrder();
        return;
    }
    qsizetype first = 0;
    while (first < before.size() && before[first] == _queue[first].path)
        ++first;
    if (first == before.size())
        return;
    qsizetype last = before.size() - 1;
    while (last > first && before[last] == _queue[last].path)
        --last;
    // One row taken out of the stretch and put back at its other end (an
    // activation moving a row to the front, a drag): the row is stored at
    // its new place and the rows between shift with one statement, instead of
    // reading and writing every position of the stretch.
    const auto shiftedBy = [&](qsizetype afterFrom, qsizetype beforeFrom, qsizetype n) {
        for (qsizetype k = 0; k < n; ++k)
            if (_queue[afterFrom + k].path != before[beforeFrom + k])
                return false;
        return true;
    };
    const qsizetype span = last - first;
    std::optional<std::pair<QString, QString>> oneMove;
    if (span > 1 && _queue[first].path == before[last] && shiftedBy(first + 1, first, span))
        oneMove.emplace(before[last], before[first]);
    else if (span > 1 && _queue[last].path == before[first] && shiftedBy(first, first + 1, span))
        oneMove.emplace(before[first], before[last]);
    if (oneMove) {
        try {
            _database->moveQueueEntry(oneMove->first, oneMove->second);
        } catch (const std::exception& e) {
            logUnawaited("moveQueueEntry", e);
        }
        return;
    }
    QStringList stretch;
    stretch.reserve(last - first + 1);
    for (qsizetype i = first; i <= last; ++i)
        stretch.append(_queue[i].path);
    try {
        _database->reorderQueueEntries(stretch);
    } catch (const std::exception& e) {
        logUnawaited("reorderQueueEntries", e);
    }
}

void LibraryService::_queueEdited(const LibraryChange& change) {
    _queueIndexStale = true;
    _markQueue(change);
    if (_loading)
        _queueEditedDuringLoad = true;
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
        if (!self || _disposed)
            co_return;
    }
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
    const int clears = _queueClears;
    QPointer<LibraryService> self(this);
    // Appends take turns in the order they were asked for, so that one made
    // while a long one is still being written never lands in its middle. The
    // turn passes on whichever way this one ends.
    const int ticket = _queueFillTickets++;
    struct PassTurn {
        QPointer<LibraryService> service;
        ~PassTurn() {
            if (service)
                ++service->_queueFillTurn;
        }
    } passTurn{self};
    while (ticket != _queueFillTurn) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (!self)
            co_return;
    }
    // Sized once for every slice: a whole library would otherwise regrow the
    // set, the queue and its index many times over.
    QSet<QString> seen;
    seen.reserve(paths.size());
    _reserveQueue(_queue.size() + paths.size());
    for (qsizetype from = 0; from < paths.size(); from += _queueFillChunk) {
        // Ends when the queue was cleared since it was asked for (a clear
        // asked later wins) or the service is going away.
        if (_disposed || clears != _queueClears)
            co_return;
        if (from > 0) {
            // A long append is written in slices, one per turn of the event
            // loop, so that the window keeps drawing while a whole library
            // is queued.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!self || _disposed || clears != _queueClears)
                co_return;
        }
        _appendToQueue(paths.mid(from, _queueFillChunk), seen);
    }
}

void LibraryService::_reserveQueue(qsizetype rows) {
    // Only ever grown: asking again for room that is there would move every
    // row, and rehash the whole index, once per slice.
    if (_queue.capacity() < rows)
        _queue.reserve(rows);
    if (!_queueIndexStale && _queueByPath.capacity() < rows)
        _queueByPath.reserve(rows);
}

void LibraryService::_appendToQueue(const QStringList& paths, QSet<QString>& seen) {
    QStringList fresh;
    fresh.reserve(paths.size());
    for (const QString& p : paths) {
        if (isQueued(p))
            continue;
        const qsizetype before = seen.size();
        seen.insert(p);
        if (seen.size() != before)
            fresh.append(p);
    }
    if (fresh.isEmpty())
        return;
    _database->addAllToQueueDb(fresh);
    const int first = int(_queue.size());
    QStringList appended;
    appended.reserve(fresh.size());
    _reserveQueue(_queue.size() + fresh.size());
    // `fresh` holds no queued path and no path twice: each library row is
    // copied once, straight into the queue.
    for (const QString& p : fresh)
        if (const qsizetype t = _trackIndex(p); t >= 0) {
            _queue.append(_tracks[t]);
            appended.append(p);
            if (!_queueIndexStale)
                _queueByPath.insert(p, _queue.size() - 1);
        }
    if (appended.isEmpty())
        return; // stored for paths without a track, which the queue does not show
    _markQueue(LibraryChange::inserted(first, appended));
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
    QSet<QString> appended;
    if (!fresh.isEmpty()) {
        _database->addAllToQueueDb(fresh);
        for (const QString& p : fresh)
            if (auto t = libraryTrack(p); t && !isQueued(p)) {
                _queue.append(*t);
                appended.insert(p);
                _queueIndexStale = true;
            }
    }
    // The stored order now: the old queue with the new rows at its end.
    const QStringList before = _queuePaths();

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
    QStringList blockPaths;
    for (qsizetype k = 0; k < block.size(); ++k) {
        _queue.insert(anchor + k, block[k]);
        blockPaths.append(block[k].path);
    }
    if (blockPaths.isEmpty())
        co_return;
    LibraryChange change = LibraryChange::wholeList();
    if (appended.isEmpty())
        change = LibraryChange::moved(blockPaths, int(anchor),
                                      indices.last() - indices.first() + 1 == indices.size()
                                          ? int(indices.first())
                                          : -1);
    else if (appended.size() == blockPaths.size())
        change = LibraryChange::inserted(int(anchor), blockPaths);
    _queueEdited(change);
    _notify();
    _storeQueueChanges(before);
}

QCoro::Task<> LibraryService::addToQueueFront(QString path) {
    co_await _waitForLoad();
    const std::optional<Track> track = libraryTrack(path);
    if (!track)
        co_return;
    const qsizetype old = _queueIndex(path);
    if (old == 0)
        co_return;
    if (old < 0) {
        _database->addToQueueDb(path); // stored at the end, moved to the front below
        _queue.append(*track);
    }
    const QStringList before = _queuePaths();
    _queue.move(old < 0 ? _queue.size() - 1 : old, 0);
    _queueEdited(old < 0 ? LibraryChange::inserted(0, {path}) : LibraryChange::moved({path}, 0, int(old)));
    _notify();
    _storeQueueChanges(before);
}

QCoro::Task<> LibraryService::addAdHocToQueue(QStringList paths) {
    co_await _waitForLoad();
    QPointer<LibraryService> self(this);
    // The tags of the files the library lacks are read first, one at a time;
    // their rows and every queue entry are then stored in one transaction.
    // Two commits per file made a dropped folder of a thousand files take
    // most of a minute.
    QList<PendingImport> missing;
    QStringList wanted;
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (isQueued(path) || seen.contains(path))
            continue;
        seen.insert(path);
        wanted.append(path);
        if (_database->getTrackByPath(path))
            continue;
        const bool isVideo = MediaFiles::isVideoFile(path);
        std::optional<TrackTags> tags = co_await _tagsForInsert(path, isVideo);
        if (!self || _disposed)
            co_return;
        missing.append(PendingImport{path, isVideo, std::move(tags)});
    }
    if (wanted.isEmpty())
        co_return;
    QList<Track> rows;
    try {
        sql::Transaction transaction(_database->connection());
        for (const PendingImport& file : std::as_const(missing))
            if (!_database->getTrackByPath(file.path)) // not stored by another operation meanwhile
                _storeInserted(file.path, file.isVideo, true, file.tags);
        QStringList queued;
        for (const QString& path : std::as_const(wanted)) {
            if (isQueued(path)) // queued by another operation meanwhile
                continue;
            std::optional<Track> row;
            try {
                row = _database->getTrackByPath(path);
            } catch (const std::exception& e) {
                logUnawaited("addAdHocToQueue", e);
                continue;
            }
            if (!row)
                continue; // the row could not be created even with the path alone
            rows.append(*row);
            queued.append(path);
        }
        _database->addAllToQueueDb(queued);
        transaction.commit();
    } catch (...) {
        _toastStopped(std::current_exception(), QStringLiteral("Adding to the queue"), {}, false);
        throw;
    }
    // Memory follows once the rows are stored.
    for (Track row : std::as_const(rows)) {
        _stampArtworkRevision(row);
        _queue.append(row);
        _queueEdited(LibraryChange::inserted(int(_queue.size()) - 1, {row.path}));
    }
    if (!rows.isEmpty())
        _notify();
}

QCoro::Task<> LibraryService::removeFromQueue(QString path) {
    co_await _waitForLoad();
    const qsizetype index = _queueIndex(path);
    const std::optional<Track> removed = index >= 0 ? std::optional(_queue[index]) : std::nullopt;
    if (removed) {
        _queue.removeIf([&](const Track& t) { return t.path == path; });
        _queueEdited(LibraryChange::removed({path}));
        _notify();
    }
    _database->removeFromQueueDb(path);
    if (removed && removed->isAdHoc) {
        _database->deleteTrackByPath(path);
        _forgetArtwork(path);
    }
}

void LibraryService::reorderQueueTrack(int oldIndex, int newIndex) {
    if (oldIndex == newIndex)
        return;
    if (oldIndex < 0 || oldIndex >= _queue.size() || newIndex < 0 || newIndex >= _queue.size())
        return;
    const QString path = _queue[oldIndex].path;
    const QString target = _queue[newIndex].path;
    _queue.move(oldIndex, newIndex);
    _queueEdited(LibraryChange::moved({path}, newIndex, oldIndex));
    _notify();
    // The stored positions of the stretch between the two indices rotate by
    // one; nothing outside it moved.
    const qsizetype low = std::min(oldIndex, newIndex);
    const qsizetype high = std::max(oldIndex, newIndex);
    if (high - low > longMoveRows) {
        try {
            _database->moveQueueEntry(path, target);
        } catch (const std::exception& e) {
            logUnawaited("moveQueueEntry", e);
        }
        return;
    }
    QStringList stretch;
    stretch.reserve(high - low + 1);
    for (qsizetype i = low; i <= high; ++i)
        stretch.append(_queue[i].path);
    try {
        _database->reorderQueueEntries(stretch);
    } catch (const std::exception& e) {
        logUnawaited("reorderQueueEntries", e);
    }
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
    _queueEdited(LibraryChange::wholeList());
    _notify();
    _storeQueueOrder();
}

QCoro::Task<> LibraryService::clearQueue() {
    co_await _waitForLoad();
    ++_queueClears;
    _queue.clear();
    _queueEdited(LibraryChange::wholeList());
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
        QStringList paths{found->path};
        co_await deleteTracks(std::move(paths));
        co_return;
    }
    // A row the library does not show (an ad hoc one): the memberships still
    // go with it, so the member counts stay true to what the playlist panel lists.
    _database->deleteTrackAndMemberships(id);
    _playlistTrackCounts = _database->getPlaylistTrackCounts();
    _dirty |= PlaylistsPart;
    _notify();
}

QCoro::Task<> LibraryService::deleteTracks(QStringList paths) {
    co_await _waitForLoad();
    QSet<QString> doomed;
    QStringList removed;
    for (const QString& p : paths)
        if (_trackIndex(p) >= 0 && !doomed.contains(p)) {
            doomed.insert(p);
            removed.append(p);
        }
    if (removed.isEmpty())
        co_return;
    // The file first: a failed transaction leaves memory as it was.
    _database->deleteTracksByPath(removed);
    _tracks.removeIf([&](const Track& t) { return doomed.contains(t.path); });
    _tracksIndexStale = true;
    _markTracks(LibraryChange::removed(removed));
    QStringList unqueued;
    for (const QString& p : removed)
        if (_queueIndex(p) >= 0)
            unqueued.append(p);
    if (!unqueued.isEmpty()) {
        _queue.removeIf([&](const Track& t) { return doomed.contains(t.path); });
        _queueEdited(LibraryChange::removed(unqueued));
    }
    for (const QString& p : removed)
        _forgetArtwork(p);
    _playlistTrackCounts = _database->getPlaylistTrackCounts();
    _dirty |= PlaylistsPart;
    _notify();
}

void LibraryService::setFavorites(const QStringList& paths, bool favorite) {
    QStringList changed;
    QSet<QString> seen;
    for (const QString& p : paths) {
        const qsizetype t = _trackIndex(p);
        if (t >= 0 && _tracks[t].isFavorite != favorite && !seen.contains(p)) {
            seen.insert(p);
            changed.append(p);
        }
    }
    if (changed.isEmpty())
        return;
    try {
        _database->setFavorites(changed, favorite);
    } catch (const std::exception& e) {
        logUnawaited("setFavorites", e);
        return;
    }
    QStringList queued;
    for (const QString& p : changed) {
        _tracks[_trackIndex(p)].isFavorite = favorite;
        if (const qsizetype q = _queueIndex(p); q >= 0) {
            _queue[q].isFavorite = favorite;
            queued.append(p);
        }
    }
    _markTracks(LibraryChange::changed(changed));
    if (!queued.isEmpty())
        _markQueue(LibraryChange::changed(queued));
    _notify();
}

void LibraryService::toggleFavorites(const QStringList& paths) {
    bool allFavorite = true;
    bool anyKnown = false;
    for (const QString& p : paths)
        if (const qsizetype t = _trackIndex(p); t >= 0) {
            anyKnown = true;
            allFavorite = allFavorite && _tracks[t].isFavorite;
        }
    if (anyKnown)
        setFavorites(paths, !allFavorite);
}

QCoro::Task<> LibraryService::incrementPlayCount(QString path) {
    _database->incrementPlayCount(path);
    const qsizetype t = _trackIndex(path);
    if (t < 0)
        co_return; // an ad hoc track: the stored count grows, the shown one does not
    _tracks[t].playCount += 1;
    _markTracks(LibraryChange::changed({path}));
    if (const qsizetype q = _queueIndex(path); q >= 0) {
        _queue[q].playCount += 1;
        _markQueue(LibraryChange::changed({path}));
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
    if (changes.path.present) {
        _tracksIndexStale = true;
        _queueIndexStale = true;
    }
    if (changes.artwork.present)
        _artworkCache.remove(path);
    return any;
}

void LibraryService::_stampArtworkRevision(Track& track) const {
    track.artworkRevision = _artworkRevisions.value(track.path, _artworkBaseRevision);
}

void LibraryService::_stampArtworkRevisions(QList<Track>& tracks) const {
    if (_artworkRevisions.isEmpty() && _artworkBaseRevision == 0)
        return; // every row as read: nothing replaced yet
    for (Track& t : tracks)
        _stampArtworkRevision(t);
}

void LibraryService::_forgetArtwork(const QString& path) {
    _artworkCache.remove(path);
    _artworkRevisions.insert(path, Track::nextArtworkRevision());
}

void LibraryService::_forgetAllArtwork() {
    _artworkCache.clear();
    _artworkRevisions.clear();
    _artworkBaseRevision = Track::nextArtworkRevision();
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

QCoro::Task<QByteArray> LibraryService::readArtwork(QString path) {
    if (const QByteArray* cached = _artworkCache.object(path))
        co_return *cached;
    QPointer<LibraryService> self(this);
    for (int attempt = 0; attempt < artworkReadAttempts; ++attempt) {
        if (!self || _disposed)
            co_return QByteArray();
        QByteArray bytes;
        try {
            std::unique_ptr<sql::Blob> blob = _database->openArtwork(path);
            if (!blob) {
                _artworkCache.insert(path, new QByteArray(), 1);
                co_return QByteArray();
            }
            const int size = blob->size();
            bytes.reserve(size);
            while (bytes.size() < size) {
                const int length = int(std::min<qsizetype>(_artworkChunkBytes, size - bytes.size()));
                blob->read(bytes, int(bytes.size()), length);
                if (bytes.size() < size) {
                    // The handle stays open across the turn: SQLite expires
                    // it when anything rewrites the row meanwhile.
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                    if (!self || _disposed)
                        co_return QByteArray();
                }
            }
        } catch (const sql::Error& e) {
            if (e.isAbort())
                continue; // the row changed under the read: start again
            logUnawaited("readArtwork", e);
            co_return QByteArray();
        } catch (const std::exception& e) {
            logUnawaited("readArtwork", e);
            co_return QByteArray();
        }
        _artworkCache.insert(path, new QByteArray(bytes), int(std::max<qsizetype>(1, bytes.size())));
        co_return bytes;
    }
    qWarning().noquote() << QStringLiteral("LibraryService.readArtwork: the cover of %1 kept changing; not read")
                                .arg(path);
    co_return QByteArray();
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
    // A row that cannot be stored as read is stored with less, or not at all;
    // a failure of the file itself ends the caller's run instead.
    const auto tryInsert = [&](const TrackTags& fields) {
        try {
            _database->insertTrack(path, isVideo, isAdHoc, fields);
            return true;
        } catch (const std::exception& e) {
            if (StorageFault::isStorageFault(e))
                throw;
            return false;
        }
    };
    if (isVideo)
        tryInsert(tags.value_or(TrackTags{})); // the row stays missing; the caller checks for it
    else if (!tags || !tryInsert(*tags))
        tryInsert(TrackTags{});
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
    _importStored += int(batch.size());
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

QCoro::Task<> LibraryService::removeTracksFromPlaylist(qint64 id, QStringList paths) {
    if (paths.isEmpty())
        co_return;
    _database->removeTracksFromPlaylist(id, paths);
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
    _forgetAllArtwork();
    co_await _reloadAll();
}

QCoro::Task<> LibraryService::clearVideoLibrary() {
    _database->clearVideoTracks();
    _forgetAllArtwork();
    co_await _reloadAll();
}

QCoro::Task<> LibraryService::clearStreamLibrary() {
    _database->clearStreamTracks();
    _forgetAllArtwork();
    co_await _reloadAll();
}

// ------------------------------------------------------------ life

void LibraryService::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    // Runs waiting for their turn end without starting.
    _imports.dispose();
    _playlistImports.dispose();
    const auto hooks = std::exchange(_disposeHooks, {});
    for (const auto& hook : hooks)
        hook();
}

QCoro::Task<> LibraryService::_endRun(std::exception_ptr error, RunQueue& line, QString run, QString progress,
                                      bool anythingDone) {
    QPointer<LibraryService> self(this);
    try {
        co_await _reloadAll();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error)
        _toastStopped(error, run, progress, anythingDone);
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
