/*
 * Drives the library top bar from AppState's selected section code: no value for ALL AUDIO, -1 for
 * favourites, -2 for videos, -3 for streams, and positive ids for playlists. The search text is
 * shown locally at once and written to AppState after a single-shot timer. The `_writing` flag
 * lets `_queryChanged` tell that write apart from changes made elsewhere. Button ids go either to
 * `press` or, for clears, to `confirmClear`. Both start LibraryService coroutines through
 * `fireAndForget`, and each step after an await checks through QPointer that the controller and
 * AppState still exist.
 */
#include "modules/main/library/library_top_bar_controller.h"

#include "library/library_service.h"
#include "playback/playback_controller.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "utils/media_files.h"
#include "utils/service_registry.h"

#include <QSet>

namespace {

// Library and AppState are fetched once. The playback lambdas look up the PlaybackController each
// time they are called, not when the context is built.
LibraryTopBarController::Context appContext() {
    LibraryTopBarController::Context c;
    c.library = ServiceRegistry::get<LibraryService>();
    c.app = ServiceRegistry::get<AppState>();
    c.currentPath = [] { return ServiceRegistry::get<PlaybackController>()->currentPath(); };
    c.play = [](QString path) { return ServiceRegistry::get<PlaybackController>()->play(std::move(path)); };
    c.stop = [] { return ServiceRegistry::get<PlaybackController>()->stop(); };
    return c;
}

// One entry of the `buttons` list, with the `{id, label}` shape that QML reads.
QVariantMap button(const char* id, const char* label) {
    return {{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("label"), QString::fromLatin1(label)}};
}

} // namespace

LibraryTopBarController::LibraryTopBarController(QObject* parent) : LibraryTopBarController(appContext(), parent) {}

LibraryTopBarController::LibraryTopBarController(Context context, QObject* parent)
    : QObject(parent), _context(std::move(context)), _app(_context.app) {
    // The timer is restarted on every edit and fires once, so only the last edit within 150 ms is
    // written.
    _debounce.setSingleShot(true);
    _debounce.setInterval(debounceMs);
    connect(&_debounce, &QTimer::timeout, this, &LibraryTopBarController::_write);
    _connect();
}

LibraryTopBarController::~LibraryTopBarController() {
    if (_app)
        _app->setSearchFocused(false);
}

void LibraryTopBarController::_connect() {
    if (!_app)
        return;
    // Seeds the field with the query already in AppState before listening for changes to it.
    _text = _app->librarySearchQuery();
    connect(_app, &AppState::librarySearchQueryChanged, this, &LibraryTopBarController::_queryChanged);
    connect(_app, &AppState::librarySearchFocusNonceChanged, this, &LibraryTopBarController::focusRequested);
    // `buttons` is computed from the selected id, so a change of selection only needs to tell QML
    // to read it again.
    connect(_app, &AppState::selectedPlaylistIdChanged, this, &LibraryTopBarController::buttonsChanged);
}

QVariantList LibraryTopBarController::buttons() const {
    const std::optional<int> id = _app ? _app->selectedPlaylistId() : std::nullopt;
    const QVariantMap rule{{QStringLiteral("id"), QStringLiteral("rule")}};
    const QVariantMap playAll = button("playAll", "PLAY ALL");
    if (!id)
        return {button("importFiles", "IMPORT FILES"), button("importFolder", "IMPORT FOLDER"),
                button("clearAudio", "CLEAR AUDIO LIBRARY"), rule, playAll};
    // -1 (favourites) offers only PLAY ALL. Any other id, including each positive playlist id,
    // gets the playlist buttons.
    switch (*id) {
    case -1:
        return {playAll};
    case -2:
        return {button("importVideoFiles", "IMPORT FILES"), button("importVideoFolder", "IMPORT FOLDER"),
                button("clearVideo", "CLEAR VIDEO LIBRARY"), rule, playAll};
    case -3:
        return {button("addStream", "ADD STREAM"), button("clearStreams", "CLEAR STREAM LIBRARY"), rule, playAll};
    default:
        return {button("clearPlaylist", "CLEAR PLAYLIST"), button("addToQueue", "ADD TO QUEUE")};
    }
}

// Positive ids return AppState's member list as selected. Section codes filter the library in
// library order: a stream flagged as video is listed under -2 and -3 but not under ALL AUDIO. Any
// other code matches no track and gives an empty list.
QStringList LibraryTopBarController::currentPaths() const {
    QStringList out;
    if (!_app || !_context.library)
        return out;
    const std::optional<int> id = _app->selectedPlaylistId();
    if (id && *id > 0)
        return _app->selectedPlaylistPaths().value_or(QStringList());
    const QList<Track> tracks = _context.library->tracks();
    for (const Track& t : tracks) {
        bool in = false;
        if (!id)
            in = !t.isVideo && !MediaFiles::isStreamUrl(t.path);
        else if (*id == -1)
            in = t.isFavorite;
        else if (*id == -2)
            in = t.isVideo;
        else if (*id == -3)
            in = MediaFiles::isStreamUrl(t.path);
        if (in)
            out << t.path;
    }
    return out;
}

// `_text` changes at once so the field shows the typing, while `_pending` holds the text for the
// timer. For example, typing "a" and then "ab" within 150 ms writes only "ab".
void LibraryTopBarController::edit(const QString& text) {
    _text = text;
    _pending = text;
    _debounce.start();
    emit textChanged();
}

void LibraryTopBarController::_write() {
    if (!_app)
        return;
    // Our own write is not a change from outside.
    _writing = true;
    _app->setLibrarySearchQuery(_pending);
    _writing = false;
}

// Stopping the timer first keeps an edit that has not been written yet from bringing the text back
// after the clear, which is written at once.
void LibraryTopBarController::clearSearch() {
    _debounce.stop();
    _pending.clear();
    if (!_text.isEmpty()) {
        _text.clear();
        emit textChanged();
    }
    if (_app) {
        // Set around the write so that `_queryChanged`, if it is called during the setter, does
        // not treat the clear as a change from outside.
        _writing = true;
        _app->setLibrarySearchQuery(QString());
        _writing = false;
    }
}

// A change from outside stops the timer, so text that was typed but not yet written is dropped,
// and the field takes AppState's query.
void LibraryTopBarController::_queryChanged() {
    if (_writing || !_app)
        return;
    _debounce.stop();
    const QString query = _app->librarySearchQuery();
    if (_text != query) {
        _text = query;
        emit textChanged();
    }
}

void LibraryTopBarController::setFieldFocused(bool focused) {
    if (_app)
        _app->setSearchFocused(focused);
}

// Ids not listed here, such as the clear ids or "rule", do nothing; clears go through
// `confirmClear`.
void LibraryTopBarController::press(const QString& id) {
    LibraryService* library = _context.library;
    if (!library)
        return;
    if (id == QLatin1String("importFiles"))
        fireAndForget(library->importTracks(), QStringLiteral("Import files"));
    else if (id == QLatin1String("importFolder"))
        fireAndForget(library->importFolder(), QStringLiteral("Import folder"));
    else if (id == QLatin1String("importVideoFiles"))
        fireAndForget(library->importVideoTracks(), QStringLiteral("Import video files"));
    else if (id == QLatin1String("importVideoFolder"))
        fireAndForget(library->importVideoFolder(), QStringLiteral("Import video folder"));
    else if (id == QLatin1String("playAll"))
        playAll();
    else if (id == QLatin1String("addToQueue"))
        fireAndForget(addToQueueTask(), QStringLiteral("Add to queue"));
}

void LibraryTopBarController::playAll() {
    const QStringList paths = currentPaths();
    if (paths.isEmpty() || !_context.library)
        return;
    LibraryService* library = _context.library;
    // The queue is replaced in order (the fill must not start before the
    // clear is done, or the clear would take the new entries with it), while
    // playback starts at once.
    auto replace = [](LibraryService* library, QStringList paths) -> QCoro::Task<> {
        co_await library->clearQueue();
        co_await library->addAllToQueue(std::move(paths));
    };
    fireAndForget(replace(library, paths), QStringLiteral("Play all: replace queue"));
    // Playback of the first path starts alongside the queue replacement, without waiting for it.
    if (_context.play)
        fireAndForget(_context.play(paths.first()), QStringLiteral("Play all: play"));
}

QCoro::Task<> LibraryTopBarController::addToQueueTask() {
    const QStringList paths = currentPaths();
    LibraryService* library = _context.library;
    if (paths.isEmpty() || !library)
        co_return;
    QPointer<LibraryTopBarController> self(this);
    // The add is not awaited. Playback starts only if nothing is current, checked right away, and
    // `self` guards that read.
    fireAndForget(library->addAllToQueue(paths), QStringLiteral("Add to queue"));
    if (!self || (_context.currentPath && _context.currentPath()))
        co_return;
    if (_context.play)
        co_await _context.play(paths.first());
}

void LibraryTopBarController::confirmClear(const QString& id) {
    fireAndForget(clearTask(id), QStringLiteral("Clear"));
}

QCoro::Task<> LibraryTopBarController::clearTask(QString id) {
    LibraryService* library = _context.library;
    if (!library || !_app)
        co_return;
    QPointer<LibraryTopBarController> self(this);
    QPointer<AppState> app(_app);
    // After the await the same playlist is selected again with an empty member list, so the table
    // empties without reading the members again.
    if (id == QLatin1String("clearPlaylist")) {
        const std::optional<int> playlist = _app->selectedPlaylistId();
        if (!playlist || *playlist <= 0)
            co_return;
        co_await library->clearPlaylist(*playlist);
        if (self && app)
            app->selectPlaylist(playlist, QStringList());
        co_return;
    }
    // An empty `section` selects ALL AUDIO again after the audio clear; -2 and -3 go back to their
    // own sections.
    std::optional<int> section;
    // Points to the LibraryService clear chosen by id, so the stop, clear and reselect steps below
    // are shared by all three.
    QCoro::Task<> (LibraryService::*clear)() = nullptr;
    if (id == QLatin1String("clearAudio")) {
        clear = &LibraryService::clearAudioLibrary;
    } else if (id == QLatin1String("clearVideo")) {
        clear = &LibraryService::clearVideoLibrary;
        section = -2;
    } else if (id == QLatin1String("clearStreams")) {
        clear = &LibraryService::clearStreamLibrary;
        section = -3;
    } else {
        co_return;
    }
    // Whatever plays stops first, so no engine holds a track that goes.
    if (_context.stop)
        co_await _context.stop();
    co_await (library->*clear)();
    if (self && app)
        app->selectPlaylist(section);
}
