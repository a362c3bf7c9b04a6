// Playlists of LibraryService and the clearing of whole library sections.
#include "library/library_service.h"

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
        _logUnawaited("updatePlaylistOrder", e);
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
