/*
 * Validates the playlist names entered in dialogs and hands accepted creates, renames, additions
 * and deletions to the library as tasks that are not awaited. The Context holds guarded pointers
 * to the library and the app state. A test fills it through setContext; under QML it comes from
 * the registry once the component has loaded. Every action checks the Context before use. The
 * coroutine steps receive a copy of the Context rather than this object, so they keep running
 * after the dialog is destroyed and stop quietly when a service is gone.
 */
#include "modules/main/dialogs/playlist_dialogs.h"

#include "library/library_service.h"
#include "state/app_state.h"
#include "state/toast_service.h"
#include "utils/async.h"
#include "utils/service_registry.h"

PlaylistDialogs::PlaylistDialogs(QObject* parent) : QObject(parent) {}

// Runs after QML has set the properties; a context a test has already given is kept.
void PlaylistDialogs::componentComplete() {
    if (!_context.library)
        setContext(appContext());
}

PlaylistDialogs::Context PlaylistDialogs::appContext() {
    return {ServiceRegistry::get<LibraryService>(), ServiceRegistry::get<AppState>()};
}

void PlaylistDialogs::setContext(const Context& context) {
    // The old library's connection is cut before the swap, so a replaced library no longer
    // triggers playlistsChanged here.
    disconnect(_watch);
    _context = context;
    if (_context.library)
        _watch = connect(_context.library, &LibraryService::playlistsChanged, this,
                         &PlaylistDialogs::playlistsChanged);
    // Emitted in every case, because the list now comes from a different library or from none.
    emit playlistsChanged();
}

QVariantList PlaylistDialogs::playlists() const {
    QVariantList out;
    if (!_context.library)
        return out;
    for (const Playlist& p : _context.library->playlists())
        out.append(QVariantMap{{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name}});
    return out;
}

bool PlaylistDialogs::nameTaken(const QString& name, const QVariant& exceptId) const {
    if (!_context.library)
        return false;
    // An absent or null exceptId means every playlist counts; otherwise the playlist with that id
    // is skipped, so keeping a playlist's own name is no clash.
    const bool hasExcept = exceptId.isValid() && !exceptId.isNull();
    const qint64 except = exceptId.toLongLong();
    // The match is exact and case-sensitive on the given text: "Mix" and "mix" do not clash.
    for (const Playlist& p : _context.library->playlists())
        if (p.name == name && !(hasExcept && p.id == except))
            return true;
    return false;
}

QString PlaylistDialogs::_acceptedName(const QString& text, const QVariant& exceptId) const {
    const QString name = text.trimmed();
    // Text that is empty after trimming, or a missing library, is refused silently, with no toast.
    if (name.isEmpty() || !_context.library)
        return {};
    if (nameTaken(name, exceptId)) {
        // The dialog stays open for another name; say why.
        ToastService::instance()->show(QStringLiteral("A playlist named \"%1\" already exists.").arg(name));
        return {};
    }
    return name;
}

bool PlaylistDialogs::create(const QString& text) {
    const QString name = _acceptedName(text, {});
    if (name.isEmpty())
        return false;
    // _acceptedName returns a name only when a library is present, so the pointer is set here.
    fireAndForget(_context.library->createPlaylist(name), QStringLiteral("createPlaylist"));
    return true;
}

bool PlaylistDialogs::createAndAdd(const QString& text, const QStringList& paths) {
    const QString name = _acceptedName(text, {});
    if (name.isEmpty())
        return false;
    // The task gets a copy of _context, which lets it outlive this object.
    fireAndForget(createAndAddTask(_context, name, paths), QStringLiteral("createPlaylistAndAdd"));
    return true;
}

bool PlaylistDialogs::rename(qint64 id, const QString& text) {
    // The playlist's own id is excepted, so renaming to its current name, for example after only
    // trimming spaces, is accepted.
    const QString name = _acceptedName(text, id);
    if (name.isEmpty())
        return false;
    fireAndForget(_context.library->renamePlaylist(id, name), QStringLiteral("renamePlaylist"));
    return true;
}

void PlaylistDialogs::add(qint64 id, const QStringList& paths) {
    if (_context.library)
        fireAndForget(addTask(_context, id, paths), QStringLiteral("addTracksToPlaylist"));
}

void PlaylistDialogs::remove(qint64 id) {
    if (!_context.library)
        return;
    fireAndForget(_context.library->deletePlaylist(id), QStringLiteral("deletePlaylist"));
    // The selection is cleared at once, without waiting for the delete to finish.
    if (_context.app && _context.app->selectedPlaylistId() == id)
        _context.app->selectPlaylist(std::nullopt, std::nullopt);
}

QCoro::Task<> PlaylistDialogs::createAndAddTask(Context context, QString name, QStringList paths) {
    if (!context.library)
        co_return;
    // Together: a playlist never stands in the library without the tracks
    // it was made for, whatever ends the program meanwhile.
    co_await context.library->createPlaylistWithTracks(name, paths);
}

QCoro::Task<> PlaylistDialogs::addTask(Context context, qint64 id, QStringList paths) {
    if (!context.library)
        co_return;
    // The services can vanish during this await, hence the check of both pointers after it.
    co_await context.library->addTracksToPlaylist(id, paths);
    // Only the library's showing that playlist matters now, not the dialog.
    if (!context.library || !context.app || context.app->selectedPlaylistId() != id)
        co_return;
    // The selection is read again after this second await, so a member list is not applied if the
    // user switched playlists meanwhile.
    const QStringList members = co_await context.library->getPlaylistTrackPaths(id);
    if (context.app && context.app->selectedPlaylistId() == id)
        context.app->selectPlaylist(std::optional<int>(int(id)), std::optional<QStringList>(members));
}
