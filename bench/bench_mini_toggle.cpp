// Times the mini player switch of the whole program on a large library, as
// the user sees it: from the mini button to the mini window's first frame
// (target under 100 ms), and from the restore button to the main window's
// first frame (target under 300 ms). Runs the real root view in a private
// home folder with a library of `tracks` rows; needs an X display.
// Usage: bench_mini_toggle [tracks=100000] [rounds=7]
#include "library_fixture.h"
#include "library/artwork_image_provider.h"
#include "library/library_service.h"
#include "modules/miniplayer/mini_player_controller.h"
#include "platform/platform_factories.h"
#include "player/video_output_controller.h"
#include "shell/app_window_listener.h"
#include "shell/window_setup.h"
#include "state/app_state.h"
#include "state/persistence_service.h"
#include "utils/service_registry.h"
#include "widgets/app_theme.h"
#include "widgets/window_chrome.h"

#include <QApplication>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <clocale>
#include <functional>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Milliseconds from `step` to the first frame shown after it in which
// `ready` holds; -1 when that frame never came.
double toFrame(QQuickWindow& window, const std::function<void()>& step, const std::function<bool()>& ready) {
    bool shown = false;
    QElapsedTimer timer;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (!shown && ready())
            shown = true;
    });
    timer.start();
    step();
    const bool ok = spinUntil([&] { return shown; }, 10000);
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return ok ? ms : -1;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

// What one of the root's screen loaders ("mainScreen", "miniShell") holds
// now, or null while it holds nothing or is hidden.
QQuickItem* screenOf(QQuickView& view, const char* name) {
    QQuickItem* loader =
        view.rootObject() ? view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    if (!loader || !loader->isVisible())
        return nullptr;
    return loader->property("item").value<QQuickItem*>();
}

} // namespace

int main(int argc, char** argv) {
    // A private home: the library file, settings and runtime folder of this run only.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    QDir(home.path()).mkpath("run");
    QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);

    VideoOutputController::prepareApplication();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setOrganizationName(QStringLiteral("marrowleaf"));
    QGuiApplication::setApplicationName(QStringLiteral("sonavell"));
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;
    const int rounds = argc > 2 ? QString(argv[2]).toInt() : 7;
    QTextStream out(stdout);

    QDir().mkpath(AppDatabase::defaultFolder());
    {
        AppDatabase builder(AppDatabase::defaultFilePath());
        LibraryFixture::build(builder, count, 0);
    }

    // The window as the program sets it up.
    QQuickView view;
    view.setFlags(Qt::Window | Qt::FramelessWindowHint);
    view.setTitle(QStringLiteral("Sonavell"));
    view.setColor(AppTheme::windowBackground());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    const std::unique_ptr<platform::WindowControl> window = platform::createWindowControl(&view);
    AppWindowListener* listener = AppWindowListener::instance();
    listener->setWindowControl(window.get());
    window->addListener(listener);
    auto* state = ServiceRegistry::get<AppState>();
    state->setWindowControl(window.get());
    ServiceRegistry::get<WindowChrome>()->setWindowControl(window.get());
    const auto detachChrome = qScopeGuard([] { ServiceRegistry::get<WindowChrome>()->setWindowControl(nullptr); });
    const WindowSetup::Stored stored = WindowSetup::read(PersistenceService());
    WindowSetup::configure(*window, stored);
    QMetaObject::invokeMethod(
        &app, [control = window.get(), stored, listener] { WindowSetup::ready(*control, stored, *listener); },
        Qt::QueuedConnection);
    AppTheme::apply();
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    ArtworkImageProvider::install(view.engine());
    view.setSource(QUrl(QStringLiteral("qrc:/Sonavell/Sonavell.qml")));
    if (view.status() == QQuickView::Error)
        return 1;

    auto* library = ServiceRegistry::get<LibraryService>();
    // The main screen is up once the library has loaded and the screen
    // loader holds the main layout (it has the title bar).
    const auto mainShown = [&] {
        QQuickItem* screen = screenOf(view, "mainScreen");
        return screen && !state->miniPlayer() && screen->findChild<QQuickItem*>(QStringLiteral("titleBar"));
    };
    if (!spinUntil([&] { return library->isLoaded() && mainShown() && view.isExposed(); }, 60000)) {
        out << "the main screen never came up\n";
        return 1;
    }
    spinUntil([] { return false; }, 1000);

    QList<double> enter, leave;
    for (int round = 0; round < rounds; ++round) {
        enter << toFrame(
            view, [&] { state->enterMiniPlayer(); },
            [&] {
                QQuickItem* screen = screenOf(view, "miniShell");
                return state->miniPlayer() && screen && screen->findChild<MiniPlayerController*>();
            });
        // Let the mini geometry settle, as a user would before restoring.
        spinUntil([] { return false; }, 400);
        QQuickItem* miniScreen = screenOf(view, "miniShell");
        auto* controller = miniScreen ? miniScreen->findChild<MiniPlayerController*>() : nullptr;
        if (!controller) {
            out << "no mini player after entering\n";
            return 1;
        }
        leave << toFrame(view, [&] { controller->restore(); }, mainShown);
        spinUntil([] { return false; }, 400);
    }

    out << "library of " << library->trackCount() << " tracks, " << rounds << " rounds\n";
    auto list = [](const QList<double>& v) {
        QStringList s;
        for (double x : v)
            s << QString::number(x, 'f', 1);
        return s.join(QStringLiteral(" "));
    };
    out << "rounds, enter: " << list(enter) << "; leave: " << list(leave) << " (ms; -1: no frame within 10 s)\n";
    out << "enter mini player to its first frame: " << median(enter) << " ms median, worst "
        << *std::max_element(enter.begin(), enter.end()) << " (target < 100)\n";
    out << "leave to the main window's first frame: " << median(leave) << " ms median, worst "
        << *std::max_element(leave.begin(), leave.end()) << " (target < 300)\n";
    return 0;
}
