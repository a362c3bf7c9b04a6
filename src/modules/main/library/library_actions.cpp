/*
 * Carries out the library table's actions through a Context of services and callbacks, taken from
 * the service registry unless a test has set one. Each Q_INVOKABLE entry point starts its
 * coroutine with fireAndForget and returns, and the matching Task method returns the work so a
 * caller can await it. Favourite toggles and removals are gathered in pending lists. A queued
 * flush is scheduled when a list goes from empty to non-empty, so every request of one event-loop
 * turn lands in a single flush.
 */
#include "modules/main/library/library_actions.h"

#include "library/library_service.h"
#include "modules/main/library/library_rows.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "playback/video_service.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QSet>

LibraryActions::Context LibraryActions::appContext() {
    Context c;
    c.library = ServiceRegistry::get<LibraryService>();
    c.app = ServiceRegistry::get<AppState>();
    // The callbacks look the services up on each call, not when the context is built.
    c.currentPath = [] { return ServiceRegistry::get<PlaybackController>()->currentPath(); };
    c.play = [](QString path) { return ServiceRegistry::get<PlaybackController>()->play(std::move(path)); };
    c.stopIfPlaying = [](QString path) -> QCoro::Task<> {
        AudioService* audio = ServiceRegistry::get<AudioService>();
        if (audio->currentPath() == path)
            co_await audio->stop();
        VideoService* video = ServiceRegistry::get<VideoService>();
        if (video->currentPath() == path)
            co_await video->stop();
    };
    return c;
}

void LibraryActions::setRows(LibraryRows* rows) {
    if (_rows == rows)
        return;
    _rows = rows;
    emit rowsChanged();
}

void LibraryActions::activate(const QString& key) {
    fireAndForget(activateTask(key), QStringLiteral("Library activation"));
}

QCoro::Task<> LibraryActions::activateTask(QString key) {
    // A context without the library or the app state makes activation do nothing, including
    // playback.
    const Context c = context();
    if (!c.library || !c.app)
        co_return;
    const std::optional<int> id = c.app->selectedPlaylistId();
    if (LibraryRows::sectionOf(id) == LibraryRows::Section::playlist) {
        // Without attached rows, only the activated key becomes the queue.
        const QStringList shown = _rows ? _rows->displayKeys() : QStringList{key};
        // The queue is replaced in order (its write completes later), while
        // playback starts at once.
        auto fill = [](LibraryService* library, QStringList paths) -> QCoro::Task<> {
            // Clearing is awaited before the append, so the new list is never mixed into the old
            // queue.
            co_await library->clearQueue();
            co_await library->addAllToQueue(std::move(paths));
        }(c.library, shown);
        // Play starts before fill is awaited, so playback does not wait on the queue write, yet
        // this task ends only after that write.
        fireAndForget(c.play(key), QStringLiteral("Play"));
        co_await std::move(fill);
    } else {
        // Outside playlists the track is put at the head of the queue and played, and again
        // playback does not wait for the queue write.
        auto front = c.library->addToQueueFront(key);
        fireAndForget(c.play(key), QStringLiteral("Play"));
        co_await std::move(front);
    }
}

void LibraryActions::addToQueue(const QStringList& keys) {
    fireAndForget(addToQueueTask(keys), QStringLiteral("Add to queue"));
}

QCoro::Task<> LibraryActions::addToQueueTask(QStringList keys) {
    const Context c = context();
    if (!c.library || keys.isEmpty())
        co_return;
    co_await c.library->addAllToQueue(keys);
    // When something is already current the keys are only queued. Otherwise the first of them in
    // queue order plays, and that can differ from the keys' own order because keys already queued
    // keep their places.
    if (c.currentPath && c.currentPath())
        co_return;
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (const Track& t : c.library->queue()) {
        if (wanted.contains(t.path)) {
            co_await c.play(t.path);
            co_return;
        }
    }
}

void LibraryActions::playNext(const QStringList& keys) {
    const Context c = context();
    if (!c.library || keys.isEmpty())
        return;
    // Without a currentPath callback, the insertion is given no current path.
    fireAndForget(c.library->insertAfterCurrent(keys, c.currentPath ? c.currentPath() : std::nullopt),
                  QStringLiteral("Play next"));
}

void LibraryActions::toggleFavorite(const QString& key) {
    // Only the first request of a turn schedules the flush. Later ones just append, and the queued
    // call runs after the current event handling ends.
    if (_pendingFavorites.isEmpty())
        QMetaObject::invokeMethod(this, &LibraryActions::_flushFavorites, Qt::QueuedConnection);
    _pendingFavorites << key;
}

void LibraryActions::_flushFavorites() {
    const QStringList keys = std::exchange(_pendingFavorites, {});
    const Context c = context();
    if (!c.library)
        return;
    // Each key flips on its own: the ones that are favourites now go off,
    // the others on, each group in one write. A key asked twice in the same
    // turn flips twice, so it stays as it is.
    QHash<QString, int> asks;
    QStringList order;
    // Counts the requests for each key and keeps the order in which keys were first seen.
    for (const QString& k : keys)
        if (asks[k]++ == 0)
            order << k;
    QStringList on, off;
    for (const QString& k : std::as_const(order)) {
        // An even count cancels out: a key asked three times has count 3 and flips once, while one
        // asked twice is skipped.
        if (asks[k] % 2 == 0)
            continue;
        const std::optional<Track> t = c.library->libraryTrack(k);
        if (!t)
            continue;
        (t->isFavorite ? off : on) << k;
    }
    if (!off.isEmpty())
        c.library->setFavorites(off, false);
    if (!on.isEmpty())
        c.library->setFavorites(on, true);
}

void LibraryActions::removeFromLibrary(const QString& key) {
    if (_pendingRemovals.isEmpty())
        QMetaObject::invokeMethod(this, &LibraryActions::_flushRemovals, Qt::QueuedConnection);
    // Unlike favourites, a removal asked twice is kept once, since removing is not a toggle.
    if (!_pendingRemovals.contains(key))
        _pendingRemovals << key;
}

void LibraryActions::_flushRemovals() {
    // std::exchange empties the pending list before the task runs, so requests that arrive during
    // the delete start a new batch.
    fireAndForget(removeFromLibraryTask(std::exchange(_pendingRemovals, {})), QStringLiteral("Remove from library"));
}

QCoro::Task<> LibraryActions::removeFromLibraryTask(QStringList keys) {
    const Context c = context();
    if (!c.library)
        co_return;
    QStringList present;
    // Keys not in the library are dropped; with none left, nothing is stopped or deleted.
    for (const QString& k : keys)
        if (c.library->libraryTrack(k))
            present << k;
    if (present.isEmpty())
        co_return;
    // A playing track stops before its row goes, so no engine holds a
    // track the library no longer has.
    if (c.stopIfPlaying)
        for (const QString& k : std::as_const(present))
            co_await c.stopIfPlaying(k);
    co_await c.library->deleteTracks(present);
}

void LibraryActions::removeFromList(const QStringList& keys) {
    fireAndForget(removeFromListTask(keys), QStringLiteral("Remove from list"));
}

QCoro::Task<> LibraryActions::removeFromListTask(QStringList keys) {
    const Context c = context();
    if (!c.library || !c.app || keys.isEmpty())
        co_return;
    const std::optional<int> id = c.app->selectedPlaylistId();
    const LibraryRows::Section section = LibraryRows::sectionOf(id);
    // In the favourites section, removal means un-favouriting, limited to keys that are still
    // favourites. Sections other than favourites and playlists ignore the request.
    if (section == LibraryRows::Section::favorites) {
        QStringList favorites;
        for (const QString& k : keys) {
            const std::optional<Track> t = c.library->libraryTrack(k);
            if (t && t->isFavorite)
                favorites << k;
        }
        if (!favorites.isEmpty())
            c.library->setFavorites(favorites, false);
        co_return;
    }
    if (section != LibraryRows::Section::playlist)
        co_return;
    // The member list is taken before the await, so the narrowed selection can be computed from it
    // afterwards.
    const std::optional<QStringList> before = c.app->selectedPlaylistPaths();
    QPointer<LibraryActions> self(this);
    QPointer<AppState> app(c.app);
    co_await c.library->removeTracksFromPlaylist(*id, keys);
    // The view may be gone, or another list selected meanwhile.
    if (!self || !app || app->selectedPlaylistId() != id)
        co_return;
    const QSet<QString> removed(keys.cbegin(), keys.cend());
    QStringList remaining;
    // The remaining list keeps the old order minus the removed keys. With no stored paths, the
    // selection becomes empty.
    for (const QString& p : before.value_or(QStringList()))
        if (!removed.contains(p))
            remaining << p;
    app->selectPlaylist(id, remaining);
}

void LibraryActions::reorder(const QStringList& order) {
    const Context c = context();
    if (!c.app)
        return;
    const std::optional<int> id = c.app->selectedPlaylistId();
    const LibraryRows::Section section = LibraryRows::sectionOf(id);
    if (section != LibraryRows::Section::favorites && section != LibraryRows::Section::playlist)
        return;
    // The selection takes the new order at once. Only a playlist's order is also written to the
    // library; a favourites order lives only in the selection.
    c.app->selectPlaylist(id, order);
    if (section == LibraryRows::Section::playlist && c.library)
        fireAndForget(c.library->reorderPlaylistTrack(*id, order), QStringLiteral("Reorder playlist"));
}

QStringList LibraryActions::editableTracks(const QStringList& keys) const {
    const Context c = context();
    QStringList out;
    if (!c.library)
        return out;
    for (const QString& k : keys) {
        const std::optional<Track> t = c.library->trackForPath(k);
        // The result holds each track's path rather than the key. Video files and stream links are
        // left out.
        if (t && !t->isVideo && !MediaFiles::isStreamUrl(t->path))
            out << t->path;
    }
    return out;
}

void LibraryActions::analyzeBpm(const QStringList& keys) {
    if (LibraryService* library = context().library)
        fireAndForget(library->analyzeBpm(keys), QStringLiteral("BPM analysis"));
}

void LibraryActions::analyzeKey(const QStringList& keys) {
    if (LibraryService* library = context().library)
        fireAndForget(library->analyzeKey(keys), QStringLiteral("Key analysis"));
}

void LibraryActions::fetchArtwork(const QStringList& keys, bool replace) {
    if (LibraryService* library = context().library)
        fireAndForget(library->fetchArtwork(keys, replace), QStringLiteral("Artwork fetch"));
}
