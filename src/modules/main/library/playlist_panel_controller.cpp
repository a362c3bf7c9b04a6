/*
 * Fills the playlist panel's properties and model from LibraryService. Each `tracksChanged` change
 * is passed to a LibrarySectionCounts, which patches its counts or falls back to a full pass, and
 * a count's signal is emitted only when that count moved. `playlistsChanged` reloads the model
 * rows and refreshes the highlight. The highlight follows the current path through a queued
 * refresh guarded by the generation number `_highlightRun`. Row actions run as coroutines started
 * with `fireAndForget`, and each one checks `self` after every await.
 */
#include "modules/main/library/playlist_panel_controller.h"

#include "library/library_change.h"
#include "library/library_service.h"
#include "playback/playback_controller.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "utils/service_registry.h"

#include <QJSEngine>
#include <QPointer>
#include <QSet>

namespace {

PlaylistPanelController::Context playlistPanelAppContext() {
    PlaylistPanelController::Context c;
    c.library = ServiceRegistry::get<LibraryService>();
    c.app = ServiceRegistry::get<AppState>();
    c.currentPath = [] { return ServiceRegistry::get<PlaybackController>()->currentPath(); };
    c.play = [](QString path) { return ServiceRegistry::get<PlaybackController>()->play(std::move(path)); };
    return c;
}

} // namespace

// Only this constructor listens to the playback controller and reads the current path once; the
// Context constructor leaves both to its caller.
PlaylistPanelController::PlaylistPanelController(QObject* parent)
    : PlaylistPanelController(playlistPanelAppContext(), parent) {
    connect(ServiceRegistry::get<PlaybackController>(), &PlaybackController::currentPathChanged, this,
            &PlaylistPanelController::followCurrentPath);
    followCurrentPath();
}

PlaylistPanelController::PlaylistPanelController(Context context, QObject* parent)
    : QObject(parent), _context(std::move(context)), _model(std::make_unique<PlaylistPanelModel>()) {
    // The model is owned by `_model`, so QML must never take ownership of it and delete it.
    QJSEngine::setObjectOwnership(_model.get(), QJSEngine::CppOwnership);
    _connect();
}

PlaylistPanelController::~PlaylistPanelController() = default;

void PlaylistPanelController::_connect() {
    LibraryService* library = _context.library;
    // Without a library nothing is connected, and the counts and model stay empty.
    if (!library)
        return;
    connect(library, &LibraryService::tracksChanged, this, &PlaylistPanelController::_countTracks);
    connect(library, &LibraryService::playlistsChanged, this, [this] {
        _readPlaylists();
        // A membership may have changed without the playing track changing.
        fireAndForget(refreshPlayingMembership(_lastPath), QStringLiteral("Playlist highlight"));
    });
    // Counts the library and loads the playlists once at construction, before any notification
    // arrives.
    _countTracks(LibraryChange::wholeList());
    _readPlaylists();
}

void PlaylistPanelController::_countTracks(const LibraryChange& change) {
    // Counted on every call, whether `follow` patches or makes a full pass.
    ++_countRuns;
    // Snapshot taken before `follow`. Example: a favourite flip on an audio track changes only
    // favoriteCount, so only favoriteCountChanged is emitted.
    const int audio = audioCount(), video = videoCount(), streams = streamCount(),
              favorites = favoriteCount();
    LibraryService* library = _context.library;
    // `indexOf` must answer for the same list as `tracks()`, and both are read from the library at
    // the same moment.
    _counts.follow(change, library->tracks(),
                   [library](const QString& path) { return library->libraryIndex(path); });
    if (audio != audioCount())
        emit audioCountChanged();
    if (video != videoCount())
        emit videoCountChanged();
    if (streams != streamCount())
        emit streamCountChanged();
    if (favorites != favoriteCount())
        emit favoriteCountChanged();
}

void PlaylistPanelController::_readPlaylists() {
    // `hasPlaylists` is the model's row count, so it is compared before and after the reload.
    const bool had = hasPlaylists();
    _model->setPlaylists(_context.library->playlists(), _context.library->playlistTrackCounts());
    if (had != hasPlaylists())
        emit hasPlaylistsChanged();
}

// Undefined or null from QML means ALL AUDIO and becomes an empty optional; anything else is read
// as an int code.
void PlaylistPanelController::select(const QVariant& id) {
    std::optional<int> code;
    if (id.isValid() && !id.isNull())
        code = id.toInt();
    fireAndForget(selectTask(code), QStringLiteral("Playlist selection"));
}

QCoro::Task<> PlaylistPanelController::selectTask(std::optional<int> id) {
    AppState* app = _context.app;
    if (!app)
        co_return;
    // Sections are selected directly; their rows come from the library, not from a member list.
    if (!id || *id == -2 || *id == -3) {
        app->selectPlaylist(id);
        co_return;
    }
    if (*id == -1) {
        // Library order, which also drops an order dragged in the table.
        app->selectPlaylist(id, _counts.favorites());
        co_return;
    }
    // A playlist's members are awaited, and it is selected only if both objects survived the wait.
    QPointer<PlaylistPanelController> self(this);
    QPointer<AppState> guardApp(app);
    const QStringList paths = co_await _context.library->getPlaylistTrackPaths(*id);
    if (!self || !guardApp)
        co_return;
    guardApp->selectPlaylist(id, paths);
}

void PlaylistPanelController::dropOnFavorites(const QStringList& paths) {
    LibraryService* library = _context.library;
    if (!library)
        return;
    // Skips paths that are not library tracks, tracks that are already favourites and repeats. For
    // example, dropping [a, a, b] where b is a favourite sets only a.
    QStringList on;
    QSet<QString> seen;
    for (const QString& p : paths) {
        const std::optional<Track> t = library->libraryTrack(p);
        if (t && !t->isFavorite && !seen.contains(p)) {
            seen.insert(p);
            on << p;
        }
    }
    // One write for the whole drop.
    if (!on.isEmpty())
        library->setFavorites(on, true);
}

void PlaylistPanelController::dropOnPlaylist(qint64 id, const QStringList& paths) {
    fireAndForget(dropOnPlaylistTask(id, paths), QStringLiteral("Drop on playlist"));
}

QCoro::Task<> PlaylistPanelController::dropOnPlaylistTask(qint64 id, QStringList paths) {
    LibraryService* library = _context.library;
    if (!library || paths.isEmpty())
        co_return;
    QPointer<PlaylistPanelController> self(this);
    co_await library->addTracksToPlaylist(id, paths);
    if (!self)
        co_return;
    // The playlist is read again only when it is the one shown; the id is narrowed to int to
    // compare with AppState's code.
    AppState* app = _context.app;
    if (app && app->selectedPlaylistId() == std::optional<int>(int(id))) {
        const QStringList members = co_await library->getPlaylistTrackPaths(id);
        if (!self)
            co_return;
        // Another list may have been selected meanwhile.
        if (_context.app && _context.app->selectedPlaylistId() == std::optional<int>(int(id)))
            _context.app->selectPlaylist(std::optional<int>(int(id)), std::optional<QStringList>(members));
    }
    // The playing track may now belong to this playlist.
    co_await refreshPlayingMembership(_lastPath);
}

void PlaylistPanelController::playPlaylist(qint64 id) {
    fireAndForget(playPlaylistTask(id), QStringLiteral("Play playlist"));
}

// The queue is cleared, then filled, then the first track plays, each step awaited in order. An
// empty playlist leaves the queue untouched.
QCoro::Task<> PlaylistPanelController::playPlaylistTask(qint64 id) {
    LibraryService* library = _context.library;
    if (!library)
        co_return;
    QPointer<PlaylistPanelController> self(this);
    const QStringList paths = co_await library->getPlaylistTrackPaths(id);
    if (!self || paths.isEmpty())
        co_return;
    co_await library->clearQueue();
    co_await library->addAllToQueue(paths);
    if (self && _context.play)
        co_await _context.play(paths.first());
}

void PlaylistPanelController::addPlaylistToQueue(qint64 id) {
    fireAndForget(addPlaylistToQueueTask(id), QStringLiteral("Add playlist to queue"));
}

QCoro::Task<> PlaylistPanelController::addPlaylistToQueueTask(qint64 id) {
    LibraryService* library = _context.library;
    if (!library)
        co_return;
    QPointer<PlaylistPanelController> self(this);
    const QStringList paths = co_await library->getPlaylistTrackPaths(id);
    if (!self || paths.isEmpty())
        co_return;
    co_await library->addAllToQueue(paths);
    // Playback starts only when nothing is current after the add.
    if (!self || (_context.currentPath && _context.currentPath()))
        co_return;
    // The queue is walked from the front, so the first queued entry that belongs to the playlist
    // plays, which may come before the playlist's own first track.
    const QSet<QString> wanted(paths.cbegin(), paths.cend());
    for (const Track& t : library->queue()) {
        if (wanted.contains(t.path)) {
            if (_context.play)
                co_await _context.play(t.path);
            co_return;
        }
    }
}

void PlaylistPanelController::playPlaylistNext(qint64 id) {
    fireAndForget(playPlaylistNextTask(id), QStringLiteral("Play playlist next"));
}

QCoro::Task<> PlaylistPanelController::playPlaylistNextTask(qint64 id) {
    LibraryService* library = _context.library;
    if (!library)
        co_return;
    QPointer<PlaylistPanelController> self(this);
    const QStringList paths = co_await library->getPlaylistTrackPaths(id);
    if (!self || paths.isEmpty())
        co_return;
    // A named value, not a conditional's temporary inside the co_await: GCC 12
    // destroys such a temporary twice.
    std::optional<QString> current;
    // Stays empty when the context has no `currentPath`.
    if (_context.currentPath)
        current = _context.currentPath();
    co_await library->insertAfterCurrent(paths, std::move(current));
}

void PlaylistPanelController::reorderPlaylist(int oldIndex, int newIndex) {
    // Both indexes must be model rows; with 3 rows, a move from 0 to 3 is ignored.
    const int n = _model->rowCount();
    if (!_context.library || oldIndex < 0 || oldIndex >= n || newIndex < 0 || newIndex >= n)
        return;
    _context.library->reorderPlaylist(oldIndex, newIndex);
}

void PlaylistPanelController::followCurrentPath() {
    const std::optional<QString> path = _context.currentPath ? _context.currentPath() : std::nullopt;
    // Two empty optionals compare equal, so "nothing playing" twice does not refresh.
    if (path == _lastPath)
        return;
    _lastPath = path;
    // After the frame: the row looks follow once the track change is drawn.
    QMetaObject::invokeMethod(
        this,
        [this, path] { fireAndForget(refreshPlayingMembership(path), QStringLiteral("Playlist highlight")); },
        Qt::QueuedConnection);
}

// Each call takes a new run number before awaiting. An empty path clears the highlight at once and
// also outdates any answer still pending. Example: refresh A takes run 1 and refresh B takes run
// 2, so A's answer arrives with 1 ≠ 2 and is dropped.
QCoro::Task<> PlaylistPanelController::refreshPlayingMembership(std::optional<QString> path) {
    const int run = ++_highlightRun;
    if (!path || !_context.library) {
        _model->setHighlighted({});
        co_return;
    }
    QPointer<PlaylistPanelController> self(this);
    const QList<qint64> ids = co_await _context.library->getPlaylistIdsForTrack(*path);
    // A later refresh (a newer track) owns the highlight.
    if (!self || run != _highlightRun)
        co_return;
    _model->setHighlighted(QSet<qint64>(ids.cbegin(), ids.cend()));
}
