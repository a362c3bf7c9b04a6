/*
 * Checks a link typed into the add-from-URL dialog. Depending on toLibrary, it either imports the
 * link as a library stream or queues it, starting playback when nothing is loaded. A YouTube
 * playlist link is only read here and parked in _pendingPlaylist until confirm or decline. submit
 * bumps the _runs counter and starts one of two static coroutines, and each coroutine compares its
 * run number with _runs before touching the controller. The checking and error properties change
 * only through setters that emit on a real change. The library, resolver and player fall back to
 * app-wide services when no override was given.
 */
#include "modules/main/dialogs/add_from_url_controller.h"

#include "library/library_service.h"
#include "playback/playback_controller.h"
#include "streams/stream_resolver_service.h"
#include "utils/async.h"
#include "utils/service_registry.h"

AddFromUrlController::AddFromUrlController(QObject* parent) : QObject(parent) {}

void AddFromUrlController::setToLibrary(bool toLibrary) {
    // Equal values return early, so QML bindings get no change signal for a write that changes
    // nothing.
    if (_toLibrary == toLibrary)
        return;
    _toLibrary = toLibrary;
    emit toLibraryChanged();
}

void AddFromUrlController::setLibrary(LibraryService* library) { _library = library; }

void AddFromUrlController::setResolver(StreamResolverService* resolver) { _resolver = resolver; }

LibraryService* AddFromUrlController::_libraryService() const {
    // An injected library is used while it lives; the QPointer turns null once it is destroyed,
    // and the registry's instance takes over.
    return _library ? _library.data() : ServiceRegistry::get<LibraryService>();
}

StreamResolverService* AddFromUrlController::_resolverService() const {
    return _resolver ? _resolver.data() : StreamResolverService::instance();
}

AddFromUrlController::Player AddFromUrlController::_queuePlayer() const {
    // The injected player is used only when both callbacks are set; a half-filled Player falls
    // back entirely to PlaybackController.
    if (_player.currentPath && _player.play)
        return _player;
    // The fallbacks look up PlaybackController when they are called, not now, so the coroutine
    // reaches whatever instance the registry holds at that moment.
    return Player{
        [] { return ServiceRegistry::get<PlaybackController>()->currentPath(); },
        [](QString path) { return ServiceRegistry::get<PlaybackController>()->play(std::move(path)); },
    };
}

void AddFromUrlController::_setChecking(bool checking) {
    if (_checking == checking)
        return;
    _checking = checking;
    emit checkingChanged();
}

void AddFromUrlController::_setError(const QString& error) {
    if (_error == error)
        return;
    _error = error;
    emit errorChanged();
}

void AddFromUrlController::submit(const QString& input) {
    // A submit while a check runs is ignored, so this dialog starts no second check until the
    // first one reports.
    if (_checking)
        return;
    const QString text = input.trimmed();
    // Input that is blank after trimming is ignored without showing an error.
    if (text.isEmpty())
        return;
    if (!StreamResolverService::isStreamUrl(text)) {
        _setError(invalidUrlText);
        return;
    }
    // A playlist read earlier but never confirmed is dropped, so confirm cannot import it after a
    // new link was entered.
    _pendingPlaylist.reset();
    _setChecking(true);
    _setError(QString());
    // The coroutine keeps this run number; when it no longer equals _runs, the coroutine leaves
    // the controller's state alone.
    const quint64 run = ++_runs;
    // The switch, services and player are captured now, so toggling toLibrary mid-check does not
    // change where this link goes.
    if (StreamResolverService::isYoutubePlaylistUrl(text))
        fireAndForget(_readPlaylist(this, run, text, _resolverService()), QStringLiteral("read playlist"));
    else
        fireAndForget(_addStream(this, run, text, _toLibrary, _libraryService(), _resolverService(), _queuePlayer()),
                      QStringLiteral("add stream"));
}

QCoro::Task<> AddFromUrlController::_addStream(QPointer<AddFromUrlController> self, quint64 run, QString text,
                                               bool toLibrary, QPointer<LibraryService> library,
                                               QPointer<StreamResolverService> resolver, Player player) {
    // Every step re-checks the dialog: once it is gone, nothing more is
    // stored, queued or played.
    const auto stillWanted = [&] { return self && self->_runs == run && library; };
    // stillWanted captures by reference, so each call reads self, _runs and library afresh. failed
    // records any exception so that the state update below happens once, outside the try.
    bool failed = false;
    try {
        // A missing resolver takes the same path as a rejected link and ends with unavailableText.
        if (!resolver)
            throw SonavellError(QStringLiteral("no stream resolver"));
        co_await resolver->validate(text);
        if (!stillWanted())
            co_return;
        if (toLibrary) {
            co_await library->importStream(text);
        } else {
            co_await library->addStreamToQueue(text);
            if (!stillWanted())
                co_return;
            // Playback starts only when the player has nothing loaded, so a queued link never
            // interrupts the current track; the canonical form of the link is played.
            if (!player.currentPath())
                co_await player.play(StreamResolverService::canonicalUrl(text));
        }
    } catch (const std::exception&) {
        // Any std::exception from validating, importing or queueing counts as the link failing;
        // its cause is not shown.
        failed = true;
    }
    // Unlike stillWanted, this does not require the library, so checking and error are still
    // updated when only the library is gone.
    if (!self || self->_runs != run)
        co_return;
    self->_setChecking(false);
    if (failed) {
        self->_setError(unavailableText);
        co_return;
    }
    emit self->done();
}

QCoro::Task<> AddFromUrlController::_readPlaylist(QPointer<AddFromUrlController> self, quint64 run, QString text,
                                                  QPointer<StreamResolverService> resolver) {
    // Stays empty when the fetch throws, which selects playlistUnreadableText below.
    std::optional<PlaylistFetchResult> result;
    try {
        if (!resolver)
            throw SonavellError(QStringLiteral("no stream resolver"));
        result = co_await resolver->fetchPlaylistTracks(text);
    } catch (const std::exception&) {
    }
    if (!self || self->_runs != run)
        co_return;
    self->_setChecking(false);
    if (!result) {
        self->_setError(playlistUnreadableText);
        co_return;
    }
    // Kept until confirm or decline; the question carries the playlist's title and its number of
    // videos.
    self->_pendingPlaylist = std::move(result);
    emit self->confirmPlaylist(self->_pendingPlaylist->title, int(self->_pendingPlaylist->videos.size()));
}

void AddFromUrlController::confirm() {
    if (!_pendingPlaylist)
        return;
    // Moved out and reset first, so a second confirm finds nothing and cannot import twice.
    PlaylistFetchResult result = std::move(*_pendingPlaylist);
    _pendingPlaylist.reset();
    // The import runs in the library service rather than here, so it continues after done closes
    // the dialog.
    LibraryService* library = _libraryService();
    // Its progress shows in the playlist-import overlay; the dialog closes now.
    if (_toLibrary)
        fireAndForget(library->importYoutubePlaylist(std::move(result)), QStringLiteral("import playlist"));
    else
        fireAndForget(library->addYoutubePlaylistToQueue(std::move(result)), QStringLiteral("queue playlist"));
    emit done();
}

// No done is emitted: the dialog stays open and the link can be edited and submitted again.
void AddFromUrlController::decline() { _pendingPlaylist.reset(); }
