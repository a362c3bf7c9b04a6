/*
 * Drives DesktopShellController through a fake shell backend to check how it starts up, holds and
 * batches opened and dropped files, and routes drops to on-screen zones or the queue. Each test
 * builds a fresh controller with makeShell, calls start(), and waits for ready() before sending
 * "openFile" or "dropFiles" through handleMethodCall. The fake records every backend call as a
 * string, so tests assert on order and counts with count(). The gates on the fake's engines and
 * library load let a test pause start-up at a chosen step. main scales the display by 1.5 so drop
 * points arrive in physical pixels.
 */
#include "shell/app_shell_backend.h"
#include "shell/desktop_shell_controller.h"
#include "shell/file_channel.h"
#include "shell/file_drop_zone_marker.h"
#include "fake_shell_backend.h"
#include "library/library_service.h"
#include "state/settings_store.h"
#include "utils/service_registry.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Links the statically built QML module so that "import Sonavell" in zonesQml resolves.
Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {
// Creates or truncates an empty file under the test root and returns its path; the result of
// open() is not checked.
QString touch(const QString& name) {
    const QString path = TestEnv::root() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

// An outer drop zone with an inner one, and a hidden zone, in logical pixels.
const char* zonesQml = R"(
import QtQuick
import Sonavell
Item {
    width: 800; height: 600
    FileDropZoneMarker {
        objectName: "outer"; x: 0; y: 0; width: 400; height: 300
        Item {
            x: 100; y: 50; width: 300; height: 250
            FileDropZoneMarker { objectName: "inner"; x: 50; y: 50; width: 100; height: 100 }
        }
    }
    FileDropZoneMarker { objectName: "hidden"; visible: false; x: 500; y: 0; width: 200; height: 200 }
}
)";
} // namespace

// Each private slot is one test; QTest runs init before and cleanup after every one of them.
class TestDesktopShell : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeShellBackend> _backend;
    std::unique_ptr<FileChannel> _channel;
    std::unique_ptr<AppState> _state;
    std::unique_ptr<DesktopShellController> _shell;
    // A bare item with no drop zones, used as the default view, so every drop lands in the queue.
    QQuickItem _plainView;

    // All setters run before start(); with no launch list the controller gets a null QVariant
    // rather than an empty list.
    void makeShell(std::optional<QStringList> launch = std::nullopt) {
        _shell = std::make_unique<DesktopShellController>();
        _shell->setBackend(_backend);
        _shell->setChannel(_channel.get());
        _shell->setAppState(_state.get());
        _shell->setView(&_plainView);
        _shell->setLaunchPaths(launch ? QVariant(*launch) : QVariant());
    }
    // Counts recorded backend calls that begin with prefix; each bool match adds 0 or 1.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : _backend->calls)
            n += c.startsWith(prefix);
        return n;
    }

private slots:
    // Clearing the settings first keeps values stored by one test from leaking into the next.
    void init() {
        SettingsStore().clear();
        _backend = std::make_shared<FakeShellBackend>();
        _channel = std::make_unique<FileChannel>();
        _state = std::make_unique<AppState>();
    }
    void cleanup() {
        // The shell is destroyed before the channel because it was given the channel's raw
        // pointer.
        _shell.reset();
        _channel.reset();
    }

    // The launch list has a, b and notes; c then arrives by "openFile" and by a drop while the
    // engines are held. After they open, the drop goes out first, and the queued batch is a,b,c
    // with notes.txt left out, though notes stays in incomingPaths.
    void startUpWiresLoadsThenFlushesLaunchPathsFirst() {
        {
            SettingsStore s;
            s.setValue("accentColor", "Lime");
            s.setValue("queueVisible", false);
        }
        const QString a = touch("a.wav"), b = touch("b.flac"), notes = touch("notes.txt"), c = touch("c.mp3");
        // With the engines gate closed, start() stops after initEngines, so ready() stays false.
        _backend->engines.close();
        makeShell(QStringList{a, b, notes});
        _shell->start();
        QCOMPARE(_backend->calls, QStringList({"wireServices", "startDynamicAccent", "initEngines"}));
        QVERIFY(_shell->servicesStarted());
        QVERIFY(!_shell->ready());
        QCOMPARE(_state->accentColor(), Sonavell::AccentColors::lime);
        QCOMPARE(_state->queueVisible(), false);

        // During start-up: an opened file and a drop are held.
        QCOMPARE(_shell->handleMethodCall("openFile", c), std::nullopt);
        // A drop is [x, y, paths...]; on the plain view (5, 5) hits no zone.
        QCOMPARE(_shell->handleMethodCall("dropFiles", QJsonArray{5, 5, c}), std::nullopt);
        QCOMPARE(_shell->pendingPaths(), QStringList{c});
        QCOMPARE(_shell->pendingDropCount(), 1);
        // Waiting past the flush delay shows that nothing flushes while the engines are held: the
        // call list stays at three.
        QTest::qWait(DesktopShellController::flushDelayMs + 100);
        QCOMPARE(_backend->calls.size(), 3);

        QElapsedTimer clock;
        clock.start();
        _backend->engines.open();
        QTRY_VERIFY(_shell->ready());
        QCOMPARE(_shell->pendingPaths(), QStringList());
        QCOMPARE(_shell->incomingPaths(), QStringList({a, b, notes, c}));
        QTRY_COMPARE_WITH_TIMEOUT(count("play:"), 1, 2000);
        // The flush comes no sooner than flushDelayMs after the engines open; the 20 ms margin
        // allows for timer slack.
        QVERIFY(clock.elapsed() >= DesktopShellController::flushDelayMs - 20);
        QCOMPARE(_backend->calls, QStringList({"wireServices", "startDynamicAccent", "initEngines", "enginesStarted",
                                               "dropToQueue:" + c, "checkForUpdate", "libraryLoaded",
                                               "addAdHocToQueue:" + QStringList{a, b, c}.join(','), "play:" + a}));
    }

    // The shell becomes ready even while the library load is held, but the batch is not queued
    // until that load completes.
    void flushWaitsForTheLibraryLoad() {
        const QString a = touch("a.wav");
        _backend->libraryLoad.close();
        makeShell();
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        _shell->handleMethodCall("openFile", a);
        QTest::qWait(DesktopShellController::flushDelayMs + 200);
        QCOMPARE(count("addAdHocToQueue"), 0);
        _backend->libraryLoad.open();
        QTRY_COMPARE(count("play:" + a), 1);
        QCOMPARE(count("addAdHocToQueue:" + a), 1);
    }

    // Each "openFile" restarts the wait, so one flush follows the last call. The last call comes
    // about 200 ms after the first, giving elapsed >= 200 + flushDelayMs.
    void threeFilesApartMakeOneFlush() {
        const QString a = touch("a.wav"), b = touch("b.ogg"), c = touch("c.mkv");
        makeShell();
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        QElapsedTimer clock;
        clock.start();
        for (const QString& p : {a, b, c}) {
            QCOMPARE(_shell->handleMethodCall("openFile", p), std::nullopt);
            QTest::qWait(100);
        }
        QTRY_COMPARE_WITH_TIMEOUT(count("play:"), 1, 2000);
        QVERIFY(clock.elapsed() >= 200 + DesktopShellController::flushDelayMs - 20);
        QCOMPARE(count("addAdHocToQueue:" + QStringList{a, b, c}.join(',')), 1);
        QCOMPARE(count("play:" + a), 1);
        // A second wait shows that the batch is played only once.
        QTest::qWait(DesktopShellController::flushDelayMs + 100);
        QCOMPARE(count("play:"), 1);
    }

    // The launch paths meet the rule every "openFile" meets: an existing
    // local file, queued once under its clean spelling, whatever the
    // spelling and however often it comes.
    void launchPathsFollowTheOpenFileRule() {
        const QString a = touch("a.wav"), b = touch("b.flac");
        const QString folder = QFileInfo(a).absolutePath();
        // The sub folder must exist so that the "sub/../a.wav" spelling names a real path.
        QDir().mkpath(folder + "/sub");
        makeShell(QStringList{folder + "/./././a.wav", "/nonexistent.flac", "http://127.0.0.1:1/x.mp3",
                              folder + "//b.flac", a, folder + "/sub/../a.wav"});
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        // The six paths reduce to a and b. The "./" and "//" spellings, the duplicate a and
        // "sub/.." become clean paths, while the missing file and the http URL are dropped.
        QCOMPARE(_shell->incomingPaths(), QStringList({a, b}));
        // During the wait for the flush the same rule holds for "openFile".
        QCOMPARE(_shell->handleMethodCall("openFile", folder + "/././b.flac"), std::nullopt);
        // A rejected path gets a reply value, while accepted paths return nullopt.
        QVERIFY(_shell->handleMethodCall("openFile", "/nonexistent.flac").has_value());
        QCOMPARE(_shell->incomingPaths(), QStringList({a, b}));
        QTRY_COMPARE(count("addAdHocToQueue:"), 1);
        QCOMPARE(count("addAdHocToQueue:" + QStringList{a, b}.join(',')), 1);
    }

    // Calls 100 ms apart never let the 400 ms pause come, yet what came is
    // queued within the longest delay, and the next batch after it.
    void callsThatKeepComingAreFlushedInTime() {
        const QString a = touch("a.wav"), b = touch("b.flac");
        makeShell();
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        QElapsedTimer clock;
        clock.start();
        qint64 firstFlush = -1;
        int spelling = 0;
        // The loop runs for twice the longest delay plus 500 ms, long enough for at least two
        // forced flushes.
        while (clock.elapsed() < 2 * DesktopShellController::maxFlushDelayMs + 500) {
            QString dots;
            // spelling % 7 inserts between 0 and 6 "/." segments, so the same file keeps coming
            // under new spellings.
            for (int i = spelling++ % 7; i > 0; --i)
                dots += "/.";
            // spelling was already incremented, so odd counts send a and even counts send b.
            const QString path = spelling % 2 ? a : b;
            QCOMPARE(_shell->handleMethodCall("openFile", QFileInfo(path).absolutePath() + dots + "/" +
                                                              QFileInfo(path).fileName()),
                     std::nullopt);
            if (firstFlush < 0 && count("addAdHocToQueue:") > 0)
                firstFlush = clock.elapsed();
            // However many spellings have arrived, at most the two clean paths are held at once.
            QVERIFY(_shell->incomingPaths().size() <= 2);
            QTest::qWait(100);
        }
        // The first batch must come within maxFlushDelayMs plus 300 ms of slack, even though the
        // calls never pause.
        QVERIFY2(firstFlush >= 0 && firstFlush <= DesktopShellController::maxFlushDelayMs + 300,
                 qPrintable(QString::number(firstFlush)));
        QVERIFY2(count("addAdHocToQueue:") >= 2, qPrintable(_backend->calls.join(' ')));
        // Each batch holds the two files once each, whatever the spellings.
        for (const QString& c : std::as_const(_backend->calls)) {
            if (!c.startsWith("addAdHocToQueue:"))
                continue;
            QStringList batch = c.mid(qstrlen("addAdHocToQueue:")).split(',');
            batch.sort();
            QCOMPARE(batch, QStringList({a, b}));
        }
    }

    // With only unsupported files, the test expects the library never to be loaded and nothing to
    // be queued or played.
    void unsupportedFilesAloneDoNothing() {
        makeShell(QStringList{touch("readme.txt"), touch("cover.jpg")});
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        QTest::qWait(DesktopShellController::flushDelayMs + 100);
        QCOMPARE(count("libraryLoaded"), 0);
        QCOMPARE(count("addAdHocToQueue"), 0);
        QCOMPARE(count("play:"), 0);
    }

    void fullScreenEndsWhenTheVideoStops_data() {
        QTest::addColumn<bool>("videoActive");
        QTest::addColumn<bool>("fullScreenAfter");
        QTest::newRow("video stopped") << false << false;
        QTest::newRow("video still playing") << true << true;
    }
    // After fullscreen is toggled, the fake reports a video change; fullscreen stays on only in
    // the row where video is still active.
    void fullScreenEndsWhenTheVideoStops() {
        QFETCH(bool, videoActive);
        QFETCH(bool, fullScreenAfter);
        makeShell();
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        _state->toggleVideoFullscreen();
        _backend->video = videoActive;
        _backend->videoChanged();
        QCOMPARE(_state->videoFullscreen(), fullScreenAfter);
    }

    // A directory passed to "openFile" is rejected with a reply and is not held.
    void openFileTakesFilesOnly() {
        const QString folder = TestEnv::root() + "/a folder";
        QDir().mkpath(folder);
        makeShell();
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        QVERIFY(_shell->handleMethodCall("openFile", folder).has_value());
        QCOMPARE(_shell->incomingPaths(), QStringList());
    }

    // The program's backend takes a drop outside every zone the way the
    // queue's drop zones do: the loose file first, then the folder's files.
    void dropOutsideEveryZoneReachesTheQueue() {
        // Uses a real database and library service in place of the fake; the library is registered
        // so that AppShellBackend can reach it.
        auto* db = new AppDatabase(TestEnv::root() + "/drop.sqlite");
        auto* library = new LibraryService(db);
        db->setParent(library);
        ServiceRegistry::set<LibraryService>(library);
        // The queue cannot be checked until the library has finished loading.
        QTRY_VERIFY(library->isLoaded());
        const QString folder = TestEnv::root() + "/album";
        QDir().mkpath(folder);
        QFile(folder + "/one.flac").open(QIODevice::WriteOnly);
        // Only one.flac is expected from the folder; readme.txt is skipped, giving a queue count
        // of 2.
        QFile(folder + "/readme.txt").open(QIODevice::WriteOnly);
        const QString song = touch("loose.ogg");
        AppShellBackend backend;
        backend.dropToQueue({folder, song});
        QTRY_COMPARE(library->queueCount(), 2);
        QCOMPARE(library->queue().at(0).path, song);
        QCOMPARE(library->queue().at(1).path, folder + "/one.flac");
        // Unregistering the library keeps later tests from reaching it.
        ServiceRegistry::set<LibraryService>(nullptr);
    }

    // "@P" stands for a song file and "@D" for a folder; both are replaced with real paths in
    // dropHitTest. The x and y values are physical pixels and are divided by 1.5.
    void dropHitTest_data() {
        QTest::addColumn<QJsonArray>("call");
        QTest::addColumn<QStringList>("expected");
        // (300, 200) becomes logical (200, 133.3), which falls inside the inner zone at scene
        // 150–250 by 100–200. The innermost zone takes the drop.
        QTest::newRow("inner zone inside the outer one") << QJsonArray{300, 200, "@P"} << QStringList{"inner:@P"};
        QTest::newRow("outer zone only") << QJsonArray{60, 60, "@P"} << QStringList{"outer:@P"};
        // Logical (300, 200) lies in the outer zone; the physical point does not.
        QTest::newRow("division by the pixel ratio") << QJsonArray{450, 300, "@P"} << QStringList{"outer:@P"};
        // (900, 150) becomes (600, 100), inside the hidden zone's box; the test expects it to go
        // to the queue.
        QTest::newRow("hidden zone does not take drops") << QJsonArray{900, 150, "@P"} << QStringList{"queue:@P"};
        QTest::newRow("no zone goes to the queue") << QJsonArray{1100, 800, "@P", "@P"} << QStringList{"queue:@P,@P"};
        // With no path after x and y, nothing is delivered.
        QTest::newRow("fewer than three items") << QJsonArray{300, 200} << QStringList{};
        QTest::newRow("folder in a zone") << QJsonArray{60, 60, "@D"} << QStringList{"outer:@D"};
        QTest::newRow("folder and file outside every zone")
            << QJsonArray{1100, 800, "@D", "@P"} << QStringList{"queue:@D,@P"};
        // The missing folder is dropped and only the song reaches the zone.
        QTest::newRow("missing folder") << QJsonArray{60, 60, "@D/gone", "@P"} << QStringList{"outer:@P"};
    }
    void dropHitTest() {
        QFETCH(QJsonArray, call);
        QFETCH(QStringList, expected);
        const QString song = touch("drop.wav");
        const QString folder = TestEnv::root() + "/dropped folder";
        QDir().mkpath(folder);
        // Replaces the markers inside the call itself, keeping any suffix after "@D", such as
        // "/gone".
        for (auto v = call.begin(); v != call.end(); ++v)
            if (v->toString() == "@P")
                *v = song;
            else if (v->toString().startsWith("@D"))
                *v = folder + v->toString().mid(2);
        // "@" never occurs in a temporary folder's name, so the markers
        // cannot match inside a path that replaced an earlier one.
        for (QString& e : expected)
            e.replace("@P", song).replace("@D", folder);

        // The window matches the root item's 800 by 600 size, so every test point falls inside it.
        QQuickWindow window;
        window.resize(800, 600);
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        QQmlComponent component(&engine);
        component.setData(zonesQml, QUrl("inline:zones.qml"));
        QTRY_VERIFY(component.status() != QQmlComponent::Loading); // the module's imports load asynchronously
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Confirms that QT_SCALE_FACTOR took effect, since every expected row depends on the 1.5
        // ratio.
        QCOMPARE(window.devicePixelRatio(), 1.5);

        QStringList got;
        for (const char* name : {"outer", "inner", "hidden"}) {
            auto* marker = root->findChild<FileDropZoneMarker*>(name);
            QVERIFY(marker);
            // Each marker's delivery is recorded as "name:paths" in the order received; got
            // outlives the lambdas for the whole test.
            connect(marker, &FileDropZoneMarker::filesDropped, this,
                    [&got, name](const QStringList& paths) { got << QString(name) + ":" + paths.join(','); });
        }
        makeShell();
        // Replaces the plain view with the zone tree, so hit testing sees the markers.
        _shell->setView(root.get());
        _shell->start();
        QTRY_VERIFY(_shell->ready());
        // Clearing the start-up calls leaves only the calls made by the drop.
        _backend->calls.clear();
        QCOMPARE(_shell->handleMethodCall("dropFiles", call), std::nullopt);
        // Queue deliveries are recorded as "queue:" entries, so zone and queue results compare in
        // a single list.
        for (const QString& c : std::as_const(_backend->calls))
            if (c.startsWith("dropToQueue:"))
                got << "queue:" + c.mid(qstrlen("dropToQueue:"));
        QCOMPARE(got, expected);
    }
};

// A custom main is used instead of QTEST_MAIN so the scale factor is set before QGuiApplication
// reads it at construction.
int main(int argc, char* argv[]) {
    // A display scaled 150 %: drop points arrive in physical pixels.
    qputenv("QT_SCALE_FACTOR", "1.5");
    QGuiApplication app(argc, argv);
    TestDesktopShell test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_desktop_shell.moc"
