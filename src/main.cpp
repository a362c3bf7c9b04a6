#include "widgets/app_theme.h"
#include "shell/app_window_listener.h"
#include "shell/file_channel.h"
#include "utils/service_registry.h"
#include "shell/window_setup.h"
#include "platform/platform_factories.h"
#include "platform/timer_resolution.h"
#include "player/video_output_controller.h"
#include "library/artwork_image_provider.h"
#include "playback/audio_service.h"
#include "state/persistence_service.h"
#include "state/app_state.h"
#include "widgets/window_chrome.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScopeGuard>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

int main(int argc, char* argv[]) {
    // The video view renders through OpenGL, on the video output's textures.
    VideoOutputController::prepareApplication();
    WindowSetup::prepareGraphics();

    // 1. The toolkit. libmpv refuses to start unless numbers are formatted
    // the C way, and the toolkit has just set the locale from the environment.
    // A widgets application, so the import dialogs can open the platform file dialog.
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setOrganizationName(QStringLiteral("marrowleaf"));
    QGuiApplication::setApplicationName(QStringLiteral("sonavell"));
    QGuiApplication::setApplicationVersion(QStringLiteral(SONAVELL_VERSION));

    // One player per user: a later start hands its files to the running one.
    QStringList paths = QGuiApplication::arguments();
    paths.removeFirst();
    for (QString& p : paths)
        p = FileChannel::normalisePath(p);
    switch (ServiceRegistry::get<FileChannel>()->claimOrForward(paths)) {
    case FileChannel::Start::forwarded:
        return 0;
    case FileChannel::Start::busy:
        // Never a second player on the same library and settings.
        std::fprintf(stderr, "Sonavell is already running but did not answer within %d s; %s\n",
                     FileChannel::handOverTimeoutMs / 1000,
                     paths.isEmpty() ? "giving up" : "the files were not handed over");
        return 2;
    case FileChannel::Start::unavailable:
        qWarning().noquote() << QStringLiteral("The file channel is not available; files opened later are not received");
        break;
    case FileChannel::Start::primary:
        break;
    }

    // 2. The system timer at 1 ms for the whole run.
    platform::holdHighResTimer();

    // 3. The player layers need nothing process-wide beyond the numeric
    // locale above: each player creates its own libmpv handle on first use.

    // 4. The window layer: one frameless window, configured before it shows.
    QQuickView view;
    view.setFlags(Qt::Window | Qt::FramelessWindowHint);
    view.setTitle(QStringLiteral("Sonavell"));
    view.setColor(AppTheme::windowBackground());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    WindowSetup::graphicsReady(view);
    const std::unique_ptr<platform::WindowControl> window = platform::createWindowControl(&view);

    // 5. The geometry listener.
    AppWindowListener* listener = AppWindowListener::instance();
    listener->setWindowControl(window.get());
    window->addListener(listener);
    ServiceRegistry::get<AppState>()->setWindowControl(window.get());
    ServiceRegistry::get<WindowChrome>()->setWindowControl(window.get());
    // The chrome listens to the window: it lets go before the window goes.
    const auto detachChrome = qScopeGuard([] { ServiceRegistry::get<WindowChrome>()->setWindowControl(nullptr); });

    // Minimised or hidden, the window shows no position: the ticks stop
    // driving its bindings until it shows again (the mini player is this
    // window too).
    QObject::connect(&view, &QWindow::visibilityChanged, &app, [](QWindow::Visibility v) {
        ServiceRegistry::get<AudioService>()->setPositionShown(v != QWindow::Minimized && v != QWindow::Hidden);
    });

    // 6-7. Stored geometry, then the ready step once the event loop runs.
    const WindowSetup::Stored stored = WindowSetup::read(PersistenceService());
    WindowSetup::configure(*window, stored);
    QMetaObject::invokeMethod(
        &app, [control = window.get(), stored, listener] { WindowSetup::ready(*control, stored, *listener); },
        Qt::QueuedConnection);

    // 8-9. Services are created on their first lookup through the registry.

    // 10. The root view with the launch paths (absent when there are none).
    AppTheme::apply();
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    ArtworkImageProvider::install(view.engine());
    view.setInitialProperties({{QStringLiteral("launchPaths"), paths.isEmpty() ? QVariant() : QVariant(paths)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Sonavell/Sonavell.qml")));
    if (view.status() == QQuickView::Error)
        return 1;
    return app.exec();
}
