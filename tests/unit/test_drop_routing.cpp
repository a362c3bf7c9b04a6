#include "fake_shell_backend.h"
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/drop_actions.h"
#include "shell/desktop_shell_controller.h"
#include "state/app_state.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "utils/service_registry.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {
QStringList pathsOf(const QList<Track>& tracks) {
    QStringList out;
    for (const Track& t : tracks)
        out << t.path;
    return out;
}

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}
} // namespace

// Where a drop on the real window goes, for both ways a desktop drop arrives:
// the file channel's "dropFiles" call (hit-tested against the drop zones'
// markers) and a drag the toolkit delivers to the zones' drop areas. The
// zones run on a real library; the shell's own queue fallback is a fake that
// records its calls, so that each route is seen apart and counted.
class TestDropRouting : public QObject {
    Q_OBJECT

    // The registry owns it (the database is its child).
    QPointer<LibraryService> _library;
    std::shared_ptr<FakeShellBackend> _backend;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickItem> _root;
    QPointer<DesktopShellController> _shell;
    QStringList _played;
    int _currentPathReads = 0;
    int _fixture = 0;
    QString _fifo;

    AppState* state() { return ServiceRegistry::get<AppState>(); }

    // Library shown, docked, queue panel shown, no full screen.
    void restoreLayout() {
        if (state()->videoFullscreen())
            state()->exitVideoFullscreen();
        if (!state()->libraryVisible())
            state()->toggleLibrary();
        if (state()->libraryExpanded())
            state()->toggleLibraryExpanded();
        if (!state()->queueVisible())
            state()->toggleQueue();
    }

    QPointF pointFor(const QString& target) {
        if (target == "center")
            return QPointF(_window->width() / 2.0, _window->height() / 2.0);
        if (target == "columnBottom") {
            auto* column = _root->findChild<QQuickItem*>("leftColumn");
            return column ? column->mapToScene(QPointF(column->width() / 2, column->height() - 20)) : QPointF();
        }
        QQuickItem* item = _root->findChild<QQuickItem*>(target);
        if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
            return QPointF(-1, -1);
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }

    // How many drop zones show their overlay.
    int overlaysShown() const {
        int n = 0;
        for (QQuickItem* item : _root->findChildren<QQuickItem*>("dropOverlay"))
            n += item->isVisible();
        return n;
    }

    // Returns the overlays shown while the drag hovers, before the drop.
    int dragOnWindow(QPointF point, const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = point.toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(_window.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(_window.get(), &move);
        const int hovering = overlaysShown();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(_window.get(), &drop);
        return hovering;
    }

    QStringList shellDrops() const {
        QStringList out;
        for (const QString& c : _backend->calls)
            if (c.startsWith("dropToQueue:"))
                out << c.mid(qstrlen("dropToQueue:"));
        return out;
    }

private slots:
    void initTestCase() {
        SettingsStore().clear();
        QFile::remove(TestEnv::root() + "/routing.sqlite");
        auto* db = new AppDatabase(TestEnv::root() + "/routing.sqlite");
        _library = new LibraryService(db);
        db->setParent(_library);
        ServiceRegistry::set<LibraryService>(_library.data());
        QTRY_VERIFY_WITH_TIMEOUT(_library->isLoaded(), 20000);

        DropHandling::Context context;
        context.library = _library.data();
        context.currentPath = [this]() -> std::optional<QString> {
            ++_currentPathReads;
            return std::nullopt;
        };
        context.play = [this](QString path) -> QCoro::Task<> {
            _played << path;
            co_return;
        };
        ServiceRegistry::get<DropActions>()->setContext(context);

        _backend = std::make_shared<FakeShellBackend>();
        _window = std::make_unique<QQuickWindow>();
        _window->resize(1000, 700);
        _engine = std::make_unique<QQmlEngine>();
        _engine->addImportPath("qrc:/");
        QQmlComponent component(_engine.get());
        component.setData("import Sonavell\nDesktopShell { width: 1000; height: 700 }", QUrl("inline:shell.qml"));
        QTRY_VERIFY(component.status() != QQmlComponent::Loading);
        // The shell's controller starts on completion: its backend goes in first.
        QObject* created = component.beginCreate(_engine->rootContext());
        QVERIFY2(created, qPrintable(component.errorString()));
        _root.reset(qobject_cast<QQuickItem*>(created));
        _shell = _root->findChild<DesktopShellController*>();
        QVERIFY(_shell);
        _shell->setBackend(_backend);
        component.completeCreate();
        _root->setParentItem(_window->contentItem());
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(_shell->ready(), 10000);
        QTRY_VERIFY(_root->findChild<QQuickItem*>("queuePanelZone"));
    }
    void cleanup() {
        restoreLayout();
        // A reader left waiting on a FIFO is let go (it sees the end at
        // once, as often as it opens it again), so that the program can end.
        if (!_fifo.isEmpty()) {
            for (int i = 0; i < 200; ++i) {
                const int fd = ::open(QFile::encodeName(_fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                QTest::qWait(5);
            }
            _fifo.clear();
        }
    }
    void cleanupTestCase() {
        ServiceRegistry::get<DropActions>()->setContext(std::nullopt);
        _root.reset();
        _window.reset();
        _engine.reset();
        ServiceRegistry::set<LibraryService>(nullptr);
    }

    void route_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("media");
        QTest::addColumn<QString>("route");
        struct Case {
            const char* name;
            const char* layout;
            const char* target;
            bool media;
            const char* route;
        };
        const Case cases[] = {
            {"content area", "docked", "contentZone", true, "queue"},
            {"docked library", "docked", "dockedLibraryZone", true, "library"},
            {"expanded library", "expanded", "expandedLibraryZone", true, "library"},
            {"queue panel", "docked", "queuePanelZone", true, "queue"},
            {"content where the hidden library was", "hidden", "columnBottom", true, "queue"},
            {"title bar", "docked", "titleBar", true, "shell"},
            // Below the row of zones: no zone lies under it.
            {"media bar", "docked", "mediaBarSlot", true, "shell"},
            {"full-screen video", "fullscreen", "center", true, "shell"},
            {"nothing usable on the queue panel", "docked", "queuePanelZone", false, "none"},
        };
        for (const char* source : {"channel", "drag"})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QString("%1: %2").arg(source, c.name)))
                    << QString(source) << QString(c.layout) << QString(c.target) << c.media << QString(c.route);
    }
    void route() {
        QFETCH(QString, source);
        QFETCH(QString, layout);
        QFETCH(QString, target);
        QFETCH(bool, media);
        QFETCH(QString, route);

        if (layout == "expanded")
            state()->toggleLibraryExpanded();
        else if (layout == "hidden")
            state()->toggleLibrary();
        else if (layout == "fullscreen")
            state()->toggleVideoFullscreen();
        QTRY_VERIFY(pointFor(target) != QPointF(-1, -1));
        QTest::qWait(50); // the new layout's first frame
        const QPointF point = pointFor(target);

        // A folder given before a loose file: the queue takes the file first.
        const QString dir = TestEnv::root() + QString("/drop%1").arg(++_fixture);
        const QString folder = dir + "/album", file = dir + "/one.FLAC", inside = folder + "/a.mp3";
        const QString notes = dir + "/notes.txt", dotless = dir + "/flac";
        for (const QString& p : {file, inside, folder + "/cover.jpg", notes, dotless})
            touch(p);
        const QStringList paths = media ? QStringList{folder, file} : QStringList{notes, dotless};

        const QStringList queueBefore = pathsOf(_library->queue());
        const QStringList tracksBefore = pathsOf(_library->tracks());
        _backend->calls.clear();
        _played.clear();
        _currentPathReads = 0;

        if (source == "channel") {
            QJsonArray call{point.x(), point.y()};
            for (const QString& p : paths)
                call.append(p);
            QCOMPARE(_shell->handleMethodCall("dropFiles", call), std::nullopt);
        } else {
            QList<QUrl> urls;
            for (const QString& p : paths)
                urls << QUrl::fromLocalFile(p);
            if (!media)
                urls << QUrl("https://example.com/stream.mp3");
            // A zone's own drop area takes the drag (its overlay shows);
            // elsewhere the window's drop area below the screen does.
            QCOMPARE(dragOnWindow(point, urls), route == "shell" ? 0 : 1);
            QCOMPARE(overlaysShown(), 0);
        }

        if (route == "queue") {
            QTRY_COMPARE(pathsOf(_library->queue()), queueBefore + QStringList({file, inside}));
            QTRY_COMPARE(_played, QStringList{file});
        } else if (route == "library") {
            QTRY_VERIFY(pathsOf(_library->tracks()).contains(inside));
            QTRY_VERIFY(pathsOf(_library->tracks()).contains(file));
        } else if (route == "shell") {
            QTRY_COMPARE(shellDrops(), QStringList({paths.join(",")}));
        }
        // Nothing else follows: one route, once.
        QTest::qWait(300);
        QCOMPARE(_currentPathReads, route == "queue" ? 1 : 0);
        QCOMPARE(shellDrops().size(), route == "shell" ? 1 : 0);
        if (route != "queue")
            QCOMPARE(pathsOf(_library->queue()), queueBefore);
        if (route != "library")
            QCOMPARE(pathsOf(_library->tracks()), tracksBefore);
        else
            QCOMPARE(pathsOf(_library->tracks()).size(), tracksBefore.size() + 2);
    }

    // A FIFO with a media name dropped beside a file: opening it would wait
    // for a writer for good, holding the tag worker and every run behind
    // it. It is left out; the file is taken and the run ends.
    void fifoIsLeftOut_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("route");
        QTest::newRow("docked library") << "dockedLibraryZone" << "library";
        QTest::newRow("queue panel") << "queuePanelZone" << "queue";
    }
    void fifoIsLeftOut() {
        QFETCH(QString, target);
        QFETCH(QString, route);
        const QString dir = TestEnv::root() + QString("/fifo%1").arg(++_fixture);
        QVERIFY(QDir().mkpath(dir));
        const QString fifo = dir + "/x.flac", file = dir + "/one.flac";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        _fifo = fifo;
        touch(file);
        QTRY_VERIFY(pointFor(target) != QPointF(-1, -1));
        const QStringList queueBefore = pathsOf(_library->queue());
        _played.clear();

        QCOMPARE(dragOnWindow(pointFor(target), {QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(file)}), 1);
        if (route == "library") {
            QTRY_VERIFY_WITH_TIMEOUT(pathsOf(_library->tracks()).contains(file), 5000);
            QTRY_VERIFY(!_library->importProgress());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(pathsOf(_library->queue()), queueBefore + QStringList{file}, 5000);
            QTRY_COMPARE(_played, QStringList{file});
        }
        QVERIFY(!pathsOf(_library->tracks()).contains(fifo));
        QVERIFY(!pathsOf(_library->queue()).contains(fifo));
    }
};

QTEST_MAIN(TestDropRouting)
#include "test_drop_routing.moc"
