#include "core/app_shell_backend.h"

#include "core/service_registry.h"
#include "services/audio_service.h"
#include "services/discord_service.h"
#include "services/dynamic_accent_service.h"
#include "services/library_service.h"
#include "services/update_service.h"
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
AppShellBackend::~AppShellBackend() = default;

void AppShellBackend::wireServices(AppState&, std::function<void()> videoChanged) {
    _videoChanged = std::move(videoChanged);
    // Looked up in the order that creates them: creating the library service
    // starts its load.
    _library = ServiceRegistry::get<LibraryService>();
}

void AppShellBackend::startDynamicAccent(AppState& state) {
    LibraryService* library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    _dynamicAccent.reset(DynamicAccentService::create(&state, ServiceRegistry::get<AudioService>(), library));
}

QCoro::Task<> AppShellBackend::initEngines() {
    missing("the audio engine");
    LibraryService* library = _library ? _library.data() : ServiceRegistry::get<LibraryService>();
    co_await ServiceRegistry::get<DiscordService>()->init(ServiceRegistry::get<AudioService>(), library);
}

void AppShellBackend::checkForUpdate() { ServiceRegistry::get<UpdateService>()->startCheck(); }

bool AppShellBackend::videoActive() const { return false; }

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
