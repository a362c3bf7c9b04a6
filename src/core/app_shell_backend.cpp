/*
 * Connects the shell to the program's services. wireServices fetches each service from the
 * registry and links the services to each other. It routes audio changes to the Discord service
 * and video changes to the shell's callback. startDynamicAccent then builds the accent service on
 * the same audio and library services. The coroutine methods await engine start-up, library
 * loading, queueing and playback, and fall back to the registry when wiring has not run. The
 * destructor drops all three connections before it disposes the accent service.
 */
#include "core/app_shell_backend.h"

#include "core/service_registry.h"
#include "services/audio_service.h"
#include "services/discord_service.h"
#include "services/dynamic_accent_service.h"
#include "services/library_service.h"
#include "services/playback_controller.h"
#include "services/update_service.h"
#include "services/video_service.h"
#include "state/app_state.h"

#include <QDebug>

#include <qcoro/qcorosignal.h>

namespace {
// Logs a feature's absence only the first time its text is seen. The static set keeps every
// reported text for the rest of the run, so later calls with the same text stay silent.
void missing(const char* what) {
    static QSet<QByteArray> told;
    if (!told.contains(what)) {
        told.insert(what);
        qDebug().noquote() << QStringLiteral("DesktopShell: ") + QString::fromLatin1(what) +
                                  QStringLiteral(" is not part of this build");
    }
}
} // namespace

AppShellBackend::AppShellBackend() = default;

AppShellBackend::~AppShellBackend() {
    QObject::disconnect(_videoConnection);
    QObject::disconnect(_accentConnection);
    QObject::disconnect(_discordConnection);
    if (_accent)
        _accent->dispose();
}

// The AppState parameter is not used here. The callback is stored first because the video
// connection made at the end of this method reads it.
void AppShellBackend::wireServices(AppState&, std::function<void()> videoChanged) {
    _videoChanged = std::move(videoChanged);
    // Looked up in the order that creates them: creating the library service
    // starts its load.
    _audio = ServiceRegistry::get<AudioService>();
    _library = ServiceRegistry::get<LibraryService>();
    _video = ServiceRegistry::get<VideoService>();
    _discord = ServiceRegistry::get<DiscordService>();
    _controller = ServiceRegistry::get<PlaybackController>();

    // The video service does not offer the engines' video interface yet, so
    // they are wired without it and play audio only.
    missing("video playback through the playback controller");
    _controller->setServices(_audio, nullptr, _library);
    _audio->setLibraryService(_library);
    _audio->setVideoService(nullptr);
    _audio->setPlaybackController(_controller);
    _discord->attachLibrary(_library);
    // The closure holds a QPointer and checks it on every call. After the audio service is deleted
    // it returns an untouched Playback instead of reading a dead object. Positions are converted
    // from milliseconds, so 83500 ms becomes 83.5 seconds.
    QPointer<AudioService> audio = _audio;
    _discord->setPlaybackSource([audio] {
        DiscordService::Playback now;
        if (audio) {
            now.playing = audio->state() == Sonavell::AudioPlayerState::playing;
            now.path = audio->currentPathText();
            now.positionSeconds = audio->positionMs() / 1000.0;
        }
        return now;
    });
    // The connection is kept so the destructor can cut it before the services go away.
    _discordConnection =
        QObject::connect(_audio.data(), &AudioService::changed, _discord.data(), &DiscordService::onAudioChanged);
    // _video is the context object, so the connection ends when the video service is destroyed.
    // The callback is read at each emission and skipped while empty.
    _videoConnection = QObject::connect(_video.data(), &VideoService::changed, _video.data(), [this] {
        if (_videoChanged)
            _videoChanged();
    });
}

// Must run after wireServices, because it reads _audio and _library. If there is no audio service,
// the sources yield an empty path and false, and no change connection is made.
void AppShellBackend::startDynamicAccent(AppState& state) {
    QPointer<AudioService> audio = _audio;
    DynamicAccentService::Sources sources;
    sources.currentPath = [audio] { return audio ? audio->currentPathText() : QString(); };
    sources.editReload = [audio] { return audio && audio->editReload(); };
    _accent = std::make_unique<DynamicAccentService>(&state, std::move(sources));
    _accent->attachLibrary(_library);
    if (audio)
        _accentConnection = QObject::connect(audio.data(), &AudioService::changed, _accent.get(),
                                             &DynamicAccentService::onAudioChanged);
}

// Audio starts first and Discord only after it finishes. A service that was never wired is
// skipped.
QCoro::Task<> AppShellBackend::initEngines() {
    if (_audio)
        co_await _audio->init();
    if (_discord)
        co_await _discord->init();
}

void AppShellBackend::checkForUpdate() { ServiceRegistry::get<UpdateService>()->startCheck(); }

bool AppShellBackend::videoActive() const { return _video && _video->active(); }

// Returns at once when the library is already loaded or cannot be found. Otherwise it suspends
// until loadFinished is emitted.
QCoro::Task<> AppShellBackend::libraryLoaded() {
    QPointer<LibraryService> library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    if (library && !library->isLoaded())
        co_await qCoro(library.data(), &LibraryService::loadFinished);
}

// Uses the registry's library service when wireServices has not set _library, then awaits its
// queueing of the paths.
QCoro::Task<> AppShellBackend::addAdHocToQueue(QStringList paths) {
    LibraryService* library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    co_await library->addAdHocToQueue(std::move(paths));
}

QCoro::Task<> AppShellBackend::play(QString path) {
    PlaybackController* controller = _controller ? _controller.data() : ServiceRegistry::get<PlaybackController>();
    co_await controller->play(std::move(path));
}

// Until setDropToQueue installs a handler, dropped paths are discarded and the absence is logged
// once.
void AppShellBackend::dropToQueue(QStringList paths) {
    if (_dropToQueue)
        _dropToQueue(std::move(paths));
    else
        missing("dropping files on the queue");
}
