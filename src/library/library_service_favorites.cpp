// Favourites, play counts and deleting library tracks, for LibraryService.
#include "library/library_service.h"

#include <QSet>

#include <algorithm>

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
    _stored(QStringLiteral("Removing from the library"), [&] { _database->deleteTrackAndMemberships(id); });
    _rereadPlaylistCounts();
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
    _stored(QStringLiteral("Removing from the library"), [&] { _database->deleteTracksByPath(removed); });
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
    _rereadPlaylistCounts();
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
        _stored(favorite ? QStringLiteral("Adding to favorites") : QStringLiteral("Removing from favorites"),
                [&] { _database->setFavorites(changed, favorite); });
    } catch (const std::exception&) {
        return; // said; the hearts stay as the file holds them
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
