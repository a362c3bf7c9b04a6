/*
 * Connects the shell to the program's services. wireServices fetches them from the registry,
 * builds the playback wiring over them and forwards the video service's change signal.
 * startDynamicAccent and initEngines come after it, since they read the pointers it sets. The
 * queue and play calls fall back to the registry when those pointers are empty. The destructor
 * takes things down in turn: the signal, then the wiring, then the accent service.
 */
#include "shell/app_shell_backend.h"

#include "utils/async.h"
#include "utils/service_registry.h"
#include "library/artwork_fetch_service.h"
#include "playback/audio_service.h"
#include "desktop/discord_service.h"
#include "desktop/dynamic_accent_service.h"
#include "library/library_service.h"
#include "playback/playback_controller.h"
#include "playback/drop_handling.h"
#include "playback/playback_wiring.h"
#include "desktop/update_service.h"
#include "playback/video_service.h"
#include "platform/platform_factories.h"
#include "state/app_state.h"

#include <QDebug>

#include <qcoro/qcorosignal.h>

AppShellBackend::AppShellBackend() = default;

AppShellBackend::~AppShellBackend() {
    // Disconnected first: the lambda captures this, and a change signal arriving after destruction
    // would otherwise run on a destroyed backend.
    QObject::disconnect(_videoConnection);
    _playback.reset();
    if (_accent)
        _accent->dispose();
}

void AppShellBackend::wireServices(AppState&, std::function<void()> videoChanged) {
    _videoChanged = std::move(videoChanged);
    // Looked up in the order that creates them: creating the library service
    // starts its load.
    _audio = ServiceRegistry::get<AudioService>();
    _audio->setSystemControlsFactory(&platform::createSystemMediaControls);
    _library = ServiceRegistry::get<LibraryService>();
    _video = ServiceRegistry::get<VideoService>();
    _discord = ServiceRegistry::get<DiscordService>();
    _controller = ServiceRegistry::get<PlaybackController>();

    _playback = std::make_unique<PlaybackWiring>(_audio, _video, _controller, _library);
    // Presence listens to the audio engine and reads the library from its init.
    _videoConnection = QObject::connect(_video.data(), &VideoService::changed, _video.data(), [this] {
        if (_videoChanged)
            _videoChanged();
    });
}

void AppShellBackend::startDynamicAccent(AppState& state) {
    _accent.reset(DynamicAccentService::create(&state, _audio, _library));
}

QCoro::Task<> AppShellBackend::initEngines() {
    if (_audio)
        co_await _audio->init();
    if (_discord) {
        // Presence shows a small catalogue picture of the playing album.
        auto fetcher = std::make_shared<ArtworkFetchService>();
        _discord->setArtworkLookup([fetcher](const QString& album, const QString& artist, const QString& title,
                                             const QString& size) {
            // Empty strings become nullopt, so a missing artist is passed as absent rather than as
            // an empty name.
            auto present = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional(s); };
            return fetcher->fetchUrl(present(album), present(artist), present(title), size);
        });
        // Awaited only after the audio engine's init has finished, because it is handed the audio
        // service.
        co_await _discord->init(_audio, _library);
    }
}

void AppShellBackend::checkForUpdate() { ServiceRegistry::get<UpdateService>()->startCheck(); }

bool AppShellBackend::videoActive() const { return _video && _video->active(); }

QCoro::Task<> AppShellBackend::libraryLoaded() {
    // Falls back to the registry when wireServices has not run. A library that is already loaded
    // returns at once, without waiting for loadFinished.
    QPointer<LibraryService> library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    if (library && !library->isLoaded())
        co_await qCoro(library.data(), &LibraryService::loadFinished);
}

QCoro::Task<> AppShellBackend::addAdHocToQueue(QStringList paths) {
    LibraryService* library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    co_await library->addAdHocToQueue(std::move(paths));
}

QCoro::Task<> AppShellBackend::play(QString path) {
    PlaybackController* controller = _controller ? _controller.data() : ServiceRegistry::get<PlaybackController>();
    co_await controller->play(std::move(path));
}

void AppShellBackend::dropToQueue(QStringList paths) {
    DropHandling::Context context = DropHandling::appContext();
    // Starts from the application-wide drop context and swaps in the wired library when there is
    // one.
    if (_library)
        context.library = _library;
    fireAndForget(DropHandling::dropToQueue(std::move(context), std::move(paths)),
                  QStringLiteral("DesktopShell.dropToQueue"));
}
