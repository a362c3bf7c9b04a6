// Playlists of LibraryService and the clearing of whole library sections.
// Each change is stored first and shown after: one the file refuses is said
// in a toast and leaves the screens as they were.
#include "library/library_service.h"

QCoro::Task<Playlist> LibraryService::createPlaylist(QString name) {
    const Playlist playlist =
        _stored(QStringLiteral("Creating the playlist"), [&] { return _database->createPlaylist(name); });
    _playlists.append(playlist);
    _playlistTrackCounts.insert(playlist.id, 0);
    _dirty |= PlaylistsPart;
    _notify();
    co_return playlist;
}

QCoro::Task<Playlist> LibraryService::createPlaylistWithTracks(QString name, QStringList paths) {
    const Playlist playlist = _stored(QStringLiteral("Creating the playlist"),
                                      [&] { return _database->createPlaylistWithTracks(name, paths); });
    _playlists.append(playlist);
    _rereadPlaylistCounts();
    _dirty |= PlaylistsPart;
    _notify();
    co_return playlist;
}

void LibraryService::_rereadPlaylistCounts() {
    // The change is stored; a count that cannot be read now (the file went
    // bad since) leaves the old counts up rather than failing the change.
    try {
        _playlistTrackCounts = _database->getPlaylistTrackCounts();
    } catch (const std::exception& e) {
        _logUnawaited("getPlaylistTrackCounts", e);
    }
}

QCoro::Task<> LibraryService::renamePlaylist(qint64 id, QString name) {
    _stored(QStringLiteral("Renaming the playlist"), [&] { _database->renamePlaylist(id, name); });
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
    _stored(QStringLiteral("Deleting the playlist"), [&] { _database->deletePlaylist(id); });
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
    QList<Playlist> reordered = _playlists;
    reordered.move(oldIndex, newIndex);
    QList<qint64> ids;
    for (const Playlist& p : std::as_const(reordered))
        ids.append(p.id);
    // Stored before it is shown: a panel that moved a row the file did not
    // take would show an order that the next start does not.
    try {
        _stored(QStringLiteral("Moving the playlist"), [&] { _database->updatePlaylistOrder(ids); });
    } catch (const std::exception&) {
        _dirty |= PlaylistsPart;
        _notify(); // the dragged row goes back to its place
        return;
    }
    _playlists = std::move(reordered);
    _dirty |= PlaylistsPart;
    _notify();
}

QCoro::Task<> LibraryService::addTracksToPlaylist(qint64 id, QStringList paths) {
    _stored(QStringLiteral("Adding to the playlist"), [&] { _database->addTracksToPlaylist(id, paths); });
    _rereadPlaylistCounts();
    _dirty |= PlaylistsPart;
    _notify();
    co_return;
}

QCoro::Task<> LibraryService::removeTracksFromPlaylist(qint64 id, QStringList paths) {
    if (paths.isEmpty())
        co_return;
    _stored(QStringLiteral("Removing from the playlist"),
            [&] { _database->removeTracksFromPlaylist(id, paths); });
    _rereadPlaylistCounts();
    _dirty |= PlaylistsPart;
    _notify();
    co_return;
}

QCoro::Task<> LibraryService::reorderPlaylistTrack(qint64 id, QStringList paths) {
    _stored(QStringLiteral("Moving in the playlist"),
            [&] { _database->updatePlaylistTrackOrder(id, paths); });
    co_return;
}

QCoro::Task<> LibraryService::clearPlaylist(qint64 id) {
    _stored(QStringLiteral("Clearing the playlist"), [&] { _database->clearPlaylistTracks(id); });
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
    _stored(QStringLiteral("Clearing the audio library"), [&] { _database->clearAudioTracks(); });
    _forgetAllArtwork();
    co_await _reloadAll();
}

QCoro::Task<> LibraryService::clearVideoLibrary() {
    _stored(QStringLiteral("Clearing the video library"), [&] { _database->clearVideoTracks(); });
    _forgetAllArtwork();
    co_await _reloadAll();
}

QCoro::Task<> LibraryService::clearStreamLibrary() {
    _stored(QStringLiteral("Clearing the stream library"), [&] { _database->clearStreamTracks(); });
    _forgetAllArtwork();
    co_await _reloadAll();
}
