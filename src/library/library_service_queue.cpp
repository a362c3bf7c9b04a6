// The play queue of LibraryService: appending, moving, removing and clearing
// entries, in memory and in the database, with the stored order kept in line.
#include "library/library_service.h"

#include "utils/media_files.h"

#include <QPointer>
#include <QSet>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

// Beyond this many rows a move shifts the stored positions with one statement
// (a scan of the queue table, a few milliseconds) instead of one per row.
constexpr int longMoveRows = 64;

} // namespace

// ------------------------------------------------------------ stored order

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
    } catch (...) {
        _queueOrderNotStored(std::current_exception());
    }
}

void LibraryService::_queueOrderNotStored(const std::exception_ptr& error) {
    _toastFailed(error, QStringLiteral("Moving in the queue"));
    // The queue shows the order a restart would show, when the file can say.
    QList<Track> stored;
    try {
        stored = _database->getQueueTracks();
    } catch (const std::exception&) {
        return;
    }
    _stampArtworkRevisions(stored);
    _setQueue(std::move(stored));
    _notify();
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
        } catch (...) {
            _queueOrderNotStored(std::current_exception());
        }
        return;
    }
    _storeQueueStretch(first, last);
}

void LibraryService::_storeQueueStretch(qsizetype first, qsizetype last) {
    QStringList stretch;
    stretch.reserve(last - first + 1);
    for (qsizetype i = first; i <= last; ++i)
        stretch.append(_queue[i].path);
    try {
        _database->reorderQueueEntries(stretch);
    } catch (...) {
        _queueOrderNotStored(std::current_exception());
    }
}

void LibraryService::_queueEdited(const LibraryChange& change) {
    _queueIndexStale = true;
    _markQueue(change);
    if (_loading)
        _queueEditedDuringLoad = true;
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
    _stored(QStringLiteral("Adding to the queue"), [&] { _database->addAllToQueueDb(fresh); });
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
        _stored(QStringLiteral("Adding to the queue"), [&] { _database->addAllToQueueDb(fresh); });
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
        // Stored at the end, moved to the front below.
        _stored(QStringLiteral("Adding to the queue"), [&] { _database->addToQueueDb(path); });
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
                _logUnawaited("addAdHocToQueue", e);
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
        _toastFailed(std::current_exception(), QStringLiteral("Adding to the queue"));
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
    // The file first, entry and ad hoc row together: the row leaves the
    // queue on the screen only once it has left it in the file.
    _stored(QStringLiteral("Removing from the queue"), [&] {
        sql::Transaction transaction(_database->connection());
        _database->removeFromQueueDb(path);
        if (removed && removed->isAdHoc)
            _database->deleteTrackByPath(path);
        transaction.commit();
    });
    if (removed) {
        _queue.removeIf([&](const Track& t) { return t.path == path; });
        _queueEdited(LibraryChange::removed({path}));
        if (removed->isAdHoc)
            _forgetArtwork(path);
        _notify();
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
        } catch (...) {
            _queueOrderNotStored(std::current_exception());
        }
        return;
    }
    _storeQueueStretch(low, high);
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
    // The file first: a clear it refuses leaves the queue on the screen, and
    // an append under way goes on.
    _stored(QStringLiteral("Clearing the queue"), [&] {
        sql::Transaction transaction(_database->connection());
        _database->clearQueueDb();
        _database->deleteAdHocTracks();
        transaction.commit();
    });
    ++_queueClears;
    _queue.clear();
    _queueEdited(LibraryChange::wholeList());
    _notify();
}

QCoro::Task<> LibraryService::promoteToLibrary(QString path) {
    co_await _waitForLoad();
    _stored(QStringLiteral("Adding to the library"), [&] { _database->markAsLibraryTrack(path); });
    co_await _reloadAll();
}
