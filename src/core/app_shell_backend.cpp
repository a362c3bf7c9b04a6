#include "core/app_shell_backend.h"

#include "core/service_registry.h"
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

AppShellBackend::~AppShellBackend() { QObject::disconnect(_videoConnection); }

void AppShellBackend::wireServices(AppState&, std::function<void()> videoChanged) {
    _videoChanged = std::move(videoChanged);
    // Looked up in the order that creates them: creating the library service
    // starts its load.
    _library = ServiceRegistry::get<LibraryService>();
    _video = ServiceRegistry::get<VideoService>();
    _videoConnection = QObject::connect(_video.data(), &VideoService::changed, _video.data(), [this] {
        if (_videoChanged)
            _videoChanged();
    });
}

void AppShellBackend::startDynamicAccent(AppState&) { missing("the dynamic accent"); }

QCoro::Task<> AppShellBackend::initEngines() {
    missing("the audio engine");
    missing("Discord presence");
    co_return;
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
