#include "core/app_shell_backend.h"

#include "core/service_registry.h"
#include "services/discord_service.h"
#include "services/dynamic_accent_service.h"
#include "services/library_service.h"
#include "services/update_service.h"
#include "services/video_service.h"
#include "state/app_state.h"

#include <QDebug>

#include <qcoro/qcorosignal.h>

namespace {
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
    if (_accent)
        _accent->dispose();
}

void AppShellBackend::wireServices(AppState&, std::function<void()> videoChanged) {
    _videoChanged = std::move(videoChanged);
    // Looked up in the order that creates them: creating the library service
    // starts its load.
    _library = ServiceRegistry::get<LibraryService>();
    _video = ServiceRegistry::get<VideoService>();
    _discord = ServiceRegistry::get<DiscordService>();
    _discord->attachLibrary(_library);
    _videoConnection = QObject::connect(_video.data(), &VideoService::changed, _video.data(), [this] {
        if (_videoChanged)
            _videoChanged();
    });
}

void AppShellBackend::startDynamicAccent(AppState& state) {
    // The current path comes from the audio engine; until it is part of the
    // build there is no playing track whose cover could set the accent.
    DynamicAccentService::Sources sources;
    sources.currentPath = [] { return QString(); };
    sources.editReload = [] { return false; };
    _accent = std::make_unique<DynamicAccentService>(&state, std::move(sources));
    _accent->attachLibrary(_library);
    missing("the audio engine's current track for the dynamic accent");
}

QCoro::Task<> AppShellBackend::initEngines() {
    missing("the audio engine");
    if (_discord)
        co_await _discord->init();
}

void AppShellBackend::checkForUpdate() { ServiceRegistry::get<UpdateService>()->startCheck(); }

bool AppShellBackend::videoActive() const { return _video && _video->active(); }

QCoro::Task<> AppShellBackend::libraryLoaded() {
    QPointer<LibraryService> library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    if (library && !library->isLoaded())
        co_await qCoro(library.data(), &LibraryService::loadFinished);
}

QCoro::Task<> AppShellBackend::addAdHocToQueue(QStringList paths) {
    LibraryService* library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    co_await library->addAdHocToQueue(std::move(paths));
}

QCoro::Task<> AppShellBackend::play(QString path) {
    Q_UNUSED(path);
    missing("the playback controller");
    co_return;
}

void AppShellBackend::dropToQueue(QStringList paths) {
    if (_dropToQueue)
        _dropToQueue(std::move(paths));
    else
        missing("dropping files on the queue");
}
