// The program's services and screens on the real audio engine (libmpv, null
// output), read as a user sees them: the end of the queue on the media bar,
// the mini bar and the system media controls (over a private session bus),
// a stream that never answers, and a tag edit of the playing file.
#include "await_task.h"
#include "fake_http_server.h"
#include "media_fixtures.h"
#include "mpris_client.h"
#include "library/library_service.h"
#include "modules/main/library/dialogs/edit_metadata_controller.h"
#include "modules/main/sidebar/queue_model.h"
#include "platform/platform_factories.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "playback/playback_wiring.h"
#include "playback/video_service.h"
#include "state/app_state.h"
#include "state/persistence_service.h"
#include "tags/metadata_writer_service.h"
#include "utils/service_registry.h"

#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <functional>
#include <memory>

// Registers the statically linked QML plugin so that the inline component's `import Sonavell` can
// be resolved by the engine.
Q_IMPORT_QML_PLUGIN(SonavellPlugin)

using namespace MediaFixtures;
using Sonavell::AudioPlayerState;

namespace {

// Every text an item showed, from the moment it is followed.
class TextLog : public QObject {
    Q_OBJECT
public:
    // Texts in the order they appeared: the text at the moment of follow() first, then one entry
    // per change notification, repeats included.
    QStringList seen;
    void follow(QObject* item) {
        seen << item->property("text").toString();
        const QMetaObject* mo = item->metaObject();
        const QMetaMethod notify = mo->property(mo->indexOfProperty("text")).notifySignal();
        // The notify signal is only known at run time, so the slot is also passed as a
        // QMetaMethod, which that connect overload needs on both sides.
        connect(item, notify, this, metaObject()->method(metaObject()->indexOfSlot("record()")));
    }
public slots:
    // Reads the item that sent the change through sender(), so one log can follow several items,
    // as the tag edit test does with elapsed and total.
    void record() { seen << sender()->property("text").toString(); }
};

// Pixels of `area` (in scene coordinates) that something is drawn in:
// brighter than the dark background by a clear margin.
int litPixels(const QImage& shot, const QRectF& area) {
    // Rounds the area outward to whole pixels and clips it to the image, so an item that reaches
    // past the window edge never reads outside the grab.
    const QRect r = area.toAlignedRect().intersected(shot.rect());
    int lit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(shot.pixel(x, y)) > 80)
                ++lit;
    return lit;
}

// Maps the item's own bounds into scene coordinates, the same space as the window grabs that
// litPixels reads.
QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A 4-s MP3 as a server sends it; empty when it could not be made.
QByteArray shortMp3() {
    // Reads the whole generated file into memory so a fake server can send it as a body; if the
    // file cannot be opened the result is empty, which callers check.
    QFile mp3(sine(Format::mp3, 4.0, 500));
    return mp3.open(QIODevice::ReadOnly) ? mp3.readAll() : QByteArray();
}

QString stateName(AudioPlayerState s) {
    // Gives the enumerator's name, such as "stopped", so engine state can be compared as text in
    // the same columns as the other readings.
    return QString::fromLatin1(QMetaEnum::fromType<AudioPlayerState>().valueToKey(int(s)));
}

// Declared ahead so that Read can hold a function of Screen& while Read's metatype declaration
// sits at global scope between the two namespaces.
struct Screen;
// One reading of what the user sees.
struct Read {
    // Wrapping the function in a struct gives QTest a named type to use as a data column.
    std::function<QString(Screen&)> read;
};

} // namespace

// Must be at global scope; without it QTest::addColumn<Read> and QFETCH cannot store the column.
Q_DECLARE_METATYPE(Read)

namespace {
struct Screen {
    AudioService* audio = nullptr;
    MprisClient* mpris = nullptr;
    QQuickItem* bar = nullptr;
    QQuickItem* mini = nullptr;
    // A null parent gives null rather than a crash, so chained lookups such as in(in(bar,
    // "infoBar"), "badge") stay safe when an outer item is missing.
    QQuickItem* in(QQuickItem* under, const char* name) const {
        return under ? under->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    QString text(QQuickItem* under, const char* item, const char* property) const {
        QQuickItem* found = in(under, item);
        // A missing item reads as "<no name>", which matches no expected value, so the row fails
        // with the item's name. Bools convert to "true"/"false", hence the string expectations.
        return found ? found->property(property).toString() : QStringLiteral("<no %1>").arg(QLatin1String(item));
    }
};
} // namespace

// Every slot shares one audio service, queue, window and system-controls connection built in
// initTestCase, so each slot stops playback and removes what it queued to leave the next one a
// known state.
class TestPlaybackStateE2e : public QObject {
    Q_OBJECT

    MprisClient _mpris;
    // Created here and put into the service registry, from which the library, controller and other
    // services reach it.
    AudioService* _audio = nullptr;
    LibraryService* _library = nullptr;
    PlaybackController* _controller = nullptr;
    std::unique_ptr<PlaybackWiring> _wiring;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickItem> _root;
    std::unique_ptr<QQuickWindow> _window;
    Screen _screen;
    // Two 2-s WAV files queued in this order in initTestCase; the end-of-queue tests rely on _one
    // being first and _two last.
    QString _one, _two;
    // Set by the first endOfQueue row so the later rows read that same ended state instead of
    // playing the queue again.
    bool _ended = false;

    // Searches the whole object tree under the root by objectName, so nested items are found too.
    QQuickItem* item(const char* name) const { return _root->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    bool click(QQuickItem* target) {
        if (!target)
            return false;
        // Clicks the item's centre in scene coordinates, which are also window coordinates because
        // the root sits at the window's origin.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(_window.get(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    bool playing(const QString& path) {
        // Both conditions must hold at once within 10 s; the path check tells apart which queue
        // entry is playing.
        return QTest::qWaitFor(
            [&] { return _audio->state() == AudioPlayerState::playing && _audio->currentPathText() == path; }, 10000);
    }
    // Plays `path` through the controller and waits for the queue to run out
    // after it, and for what the ended player reports next.
    bool playToTheEnd(const QString& path) {
        // Playing _two, the last queue entry, makes its end the end of the queue.
        TestAsync::await(_controller->play(path));
        if (!playing(path))
            return false;
        // Allows 15 s for the file to finish playing and the engine to report stopped.
        if (!QTest::qWaitFor([&] { return _audio->state() == AudioPlayerState::stopped; }, 15000))
            return false;
        // Gives the player time to deliver whatever it reports after stopping, so the test sees
        // the settled state rather than the first stopped.
        QTest::qWait(500);
        return true;
    }

private slots:
    void initTestCase() {
        // Several readings come from the system controls over this bus, so the whole case fails if
        // the bus cannot start.
        QVERIFY(_mpris.startBus());
        // Clears stored settings so a stored last path or stopped flag from an earlier run cannot
        // affect the "stored" rows.
        QSettings().clear();
        _audio = new AudioService();
        // mpv with the null audio output decodes and advances position without a sound device.
        _audio->setPlayerFactory([](QObject* parent) {
            return static_cast<AudioPlayer*>(
                new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent));
        });
        _audio->setSystemControlsFactory(&platform::createSystemMediaControls);
        ServiceRegistry::set<AudioService>(_audio);
        _library = ServiceRegistry::get<LibraryService>();
        // The library loads asynchronously; queue calls below need it loaded.
        QTRY_VERIFY_WITH_TIMEOUT(_library->isLoaded(), 10000);
        // Looked up in the listed directories; the metadata writer needs it for the tag edit test.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"});
        QVERIFY(!ffmpeg.isEmpty());
        _library->setMetadataWriter(new MetadataWriterService(ffmpeg, _library));
        _controller = ServiceRegistry::get<PlaybackController>();
        _wiring = std::make_unique<PlaybackWiring>(_audio, ServiceRegistry::get<VideoService>(), _controller, _library);
        // The waveform is forced on so the "waveform strip" row shows that the end of the queue
        // hides it, not the setting.
        if (!ServiceRegistry::get<AppState>()->waveformVisible())
            ServiceRegistry::get<AppState>()->toggleWaveform();

        _one = sine(Format::wav, 2.0, 440);
        _two = sine(Format::wav, 2.0, 550);
        QVERIFY(!_one.isEmpty() && !_two.isEmpty());
        TestAsync::await(_library->addAdHocToQueue({_one, _two}));
        // Polls because the queue's size may update after the awaited call returns.
        QTRY_COMPARE(_library->queue().size(), 2);

        _engine = std::make_unique<QQmlEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(_engine.get());
        // Puts the mini bar, the queue sidebar and the media bar on one dark 1280x560 root; their
        // objectNames are what item() and the tests search for.
        component.setData("import QtQuick\nimport Sonavell\n"
                          "Rectangle { width: 1280; height: 560; color: '#202020'\n"
                          "  MiniPlayerAudio { objectName: 'mini'; width: 420; height: 64 }\n"
                          "  SideBarContent { objectName: 'queue'; x: 880; width: 400; height: 300 }\n"
                          "  MediaBar { objectName: 'bar'; width: parent.width; anchors.bottom: parent.bottom } }",
                          QUrl());
        // create() returns null on error, which the next line reports with the component's errors;
        // the unique_ptr owns the item.
        _root.reset(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(_root, qPrintable(component.errorString()));
        _window = std::make_unique<QQuickWindow>();
        _window->resize(1280, 560);
        // Parented into the window's content item so it is drawn and receives the mouse clicks.
        _root->setParentItem(_window->contentItem());
        _window->show();
        // Waits until the window is on screen so grabs and clicks act on drawn items.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _screen = Screen{_audio, &_mpris, item("bar"), item("mini")};
        QVERIFY(_screen.bar && _screen.mini);
    }
    void cleanupTestCase() {
        // Stops playback before the items that show it are destroyed.
        if (_audio)
            TestAsync::await(_audio->stop());
        // Root before window, engine after the items it created, wiring before the registry that
        // holds the services it was given.
        _root.reset();
        _window.reset();
        _engine.reset();
        _wiring.reset();
        ServiceRegistry::reset();
    }

    // Two 2-s files, repeat off, played from the first: once the queue has
    // run out, everything a user looks at says stopped.
    void endOfQueue_data() {
        QTest::addColumn<Read>("read");
        QTest::addColumn<QString>("expected");
        // Each row returns one string, so a single QTRY_COMPARE in endOfQueue checks every kind of
        // reading.
        QTest::newRow("engine state") << Read{[](Screen& s) { return stateName(s.audio->state()); }} << "stopped";
        QTest::newRow("system controls") << Read{[](Screen& s) {
            return s.mpris->playerProperty("PlaybackStatus").toString();
        }} << "Stopped";
        QTest::newRow("stored playerStopped")
            << Read{[](Screen&) { return QVariant(PersistenceService().loadPlayerStopped()).toString(); }} << "true";
        QTest::newRow("stored lastPath")
            << Read{[](Screen&) { return PersistenceService().loadLastPath().value_or(QStringLiteral("none")); }}
            << "none";
        // A second AudioService initialised from the stored state stands for a restart; it must
        // come up stopped with an empty path, hence the trailing space in "stopped ".
        QTest::newRow("a restart") << Read{[](Screen&) {
            AudioService again;
            TestAsync::await(again.init());
            return stateName(again.state()) + QLatin1Char(' ') + again.currentPathText();
        }} << "stopped ";
        QTest::newRow("info bar shown")
            << Read{[](Screen& s) { return s.text(s.bar, "infoBar", "visible"); }} << "true";
        QTest::newRow("info bar artwork box") << Read{[](Screen& s) {
            QQuickItem* info = s.in(s.bar, "infoBar");
            // Joins size and artwork with "/": "62/" means a box of size 62 with an empty artwork.
            return s.text(info, "artwork", "size") + QLatin1Char('/') + s.text(info, "artwork", "artwork");
        }} << "62/";
        QTest::newRow("info bar tag") << Read{[](Screen& s) {
            QQuickItem* badge = s.in(s.in(s.bar, "infoBar"), "badge");
            return badge && badge->isVisible() ? badge->property("text").toString() : QStringLiteral("hidden");
        }} << "STOPPED";
        QTest::newRow("info bar analyzer")
            << Read{[](Screen& s) { return s.text(s.in(s.bar, "infoBar"), "analyzer", "visible"); }} << "false";
        QTest::newRow("elapsed time") << Read{[](Screen& s) { return s.text(s.bar, "elapsed", "text"); }} << "--:--";
        QTest::newRow("total time") << Read{[](Screen& s) { return s.text(s.bar, "total", "text"); }} << "--:--";
        QTest::newRow("waveform strip")
            << Read{[](Screen& s) { return s.text(s.bar, "waveformStrip", "visible"); }} << "false";
        QTest::newRow("mini bar badge")
            << Read{[](Screen& s) { return s.text(s.mini, "stoppedBadge", "visible"); }} << "true";
        QTest::newRow("mini bar titles") << Read{[](Screen& s) {
            QQuickItem* title = s.in(s.mini, "title");
            return title && title->isVisible() ? title->property("text").toString() : QStringLiteral("hidden");
        }} << "hidden";
        QTest::newRow("mini bar artwork") << Read{[](Screen& s) { return s.text(s.mini, "artwork", "artwork"); }} << "";
        QTest::newRow("mini bar seek bar") << Read{[](Screen& s) { return s.text(s.mini, "seekBar", "value"); }} << "0";
    }
    void endOfQueue() {
        QFETCH(Read, read);
        QFETCH(QString, expected);
        // Only the first row plays the queue through; the rest reuse the ended state through
        // _ended.
        if (!_ended) {
            TestAsync::await(_controller->play(_one));
            QVERIFY(playing(_one));
            // The queue advances from _one to _two by itself; no second play call is made.
            QVERIFY(playing(_two));
            QTRY_COMPARE_WITH_TIMEOUT(_audio->state(), AudioPlayerState::stopped, 10000);
            QTest::qWait(500); // what the ended player reports after its end
            _ended = true;
            // Setting SONAVELL_SHOT to a file path saves a picture of the ended screen there.
            if (const QByteArray out = qgetenv("SONAVELL_SHOT"); !out.isEmpty())
                QVERIFY(_window->grabWindow().save(QString::fromLocal8Bit(out)));
        }
        // Retried because some readings may settle only after the wait above.
        QTRY_COMPARE(read.read(_screen), expected);
    }

    // After the end, play (on the media bar, the mini bar or from the system
    // controls) starts the queue's first entry at once, on the first press.
    void playAfterTheEnd_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("media bar play button") << "bar";
        QTest::newRow("mini bar play button") << "mini";
        QTest::newRow("system Play") << "Play";
        QTest::newRow("system PlayPause") << "PlayPause";
    }
    void playAfterTheEnd() {
        QFETCH(QString, how);
        // Each row plays _two, the last entry, to its end, so play must go back to the queue's
        // first entry.
        QVERIFY(playToTheEnd(_two));
        if (how == QLatin1String("bar"))
            QVERIFY(click(_screen.in(_screen.bar, "playPause")));
        else if (how == QLatin1String("mini"))
            QVERIFY(click(_screen.in(_screen.mini, "playPause")));
        else
            QVERIFY(_mpris.call(how.toLatin1().constData()));
        QVERIFY(playing(_one));
        // Position above 300000 (0.3 s in the microseconds the tag test prints) shows the audio
        // really advances, not just that the state says playing.
        QTRY_VERIFY_WITH_TIMEOUT(_audio->position() > 300000, 5000);
        QTRY_COMPARE(_mpris.playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"));
        // Stops so the next row starts from a known state.
        TestAsync::await(_audio->stop());
    }

    // Stop from the system controls stops the engine, as the app's own stop
    // does: the controls say so, and their Play starts the track again.
    void systemStopThenPlay() {
        TestAsync::await(_controller->play(_one));
        QVERIFY(playing(_one));
        QVERIFY(_mpris.call("Stop"));
        QTRY_COMPARE(_mpris.playerProperty("PlaybackStatus").toString(), QStringLiteral("Stopped"));
        // Accepts any state other than playing or paused, since the controls report Stopped for
        // it.
        QVERIFY(_audio->state() != AudioPlayerState::playing && _audio->state() != AudioPlayerState::paused);
        QVERIFY(_mpris.call("Play"));
        QVERIFY(playing(_one));
        QTRY_VERIFY_WITH_TIMEOUT(_audio->position() > 300000, 5000);
        QTRY_COMPARE(_mpris.playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"));
        TestAsync::await(_audio->stop());
    }

    // A stream whose server takes the request and never answers: it is the
    // current entry from the moment it is asked for, shows that it connects,
    // and after the watchdog (shortened here) that it is unavailable, with no
    // time of the track before it.
    void connectingStreamIsTheCurrentEntry() {
        FakeHttpServer server;
        QVERIFY(server.isListening());
        // The server accepts the request and never answers, so the stream stays connecting until
        // the watchdog gives up.
        server.stall("GET", "/radio.mp3");
        const QString url = server.baseUrl() + QStringLiteral("/radio.mp3");
        const QString before = sine(Format::wav, 8.0, 660);
        TestAsync::await(_library->addAdHocToQueue({before}));
        TestAsync::await(_library->addStreamToQueue(url));
        QTRY_VERIFY(_library->isQueued(before) && _library->isQueued(url));
        // Shortened to 2000 ms so "Stream unavailable" appears within the 6000 ms wait below.
        _audio->setStreamWatchdogMs(2000);
        TestAsync::await(_controller->play(before));
        QVERIFY(playing(before));
        // 2.5 s into the file, so a carried-over time would show as nonzero rather than 00:00.
        QTRY_VERIFY_WITH_TIMEOUT(_audio->position() > 2'500'000, 5000);

        // Not awaited: the current entry must switch at once, which the next lines check without
        // waiting.
        _controller->playPath(url);
        QCOMPARE(_controller->currentPathText(), url);
        // The queue sidebar's model; the check after fails if the property does not hold a
        // QueueModel.
        auto* queue = _root->findChild<QQuickItem*>(QStringLiteral("queue"))->property("model").value<QueueModel*>();
        QVERIFY(queue);
        const auto isCurrent = [queue](const QString& path) {
            // Finds the path's row and reads whether the model marks it as the current entry.
            return queue->data(queue->index(queue->rowOf(path)), QueueModel::IsCurrentRole).toBool();
        };
        QVERIFY(isCurrent(url));
        QVERIFY(!isCurrent(before));
        QQuickItem* info = _screen.in(_screen.bar, "infoBar");
        QTRY_COMPARE(_screen.text(info, "title", "text"), QStringLiteral("Retrieving stream…"));
        // The play button's loading property is true while the stream connects.
        QCOMPARE(_screen.text(_screen.bar, "playPause", "loading"), QStringLiteral("true"));
        // 00:00 rather than the 2.5 s or more of the track before.
        QCOMPARE(_screen.text(_screen.bar, "elapsed", "text"), QStringLiteral("00:00"));

        // 6000 ms covers the 2000 ms watchdog with room to spare.
        QTRY_COMPARE_WITH_TIMEOUT(_screen.text(info, "title", "text"), QStringLiteral("Stream unavailable"), 6000);
        QVERIFY(isCurrent(url));
        // Once failed, both times show the empty "--:--", not a time of the track before.
        QCOMPARE(_screen.text(_screen.bar, "elapsed", "text"), QStringLiteral("--:--"));
        QCOMPARE(_screen.text(_screen.bar, "total", "text"), QStringLiteral("--:--"));
        TestAsync::await(_audio->stop());
        // Removes both entries so later tests see the queue as initTestCase left it.
        TestAsync::await(_library->removeFromQueue(url));
        TestAsync::await(_library->removeFromQueue(before));
    }

    // A short stream, served directly or named by a playlist file, plays
    // to its end like a track; it is never shown as unavailable.
    void shortStreamPlaysToItsEnd_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("served directly") << "/short.mp3";
        QTest::newRow("through a playlist") << "/short.m3u";
    }
    void shortStreamPlaysToItsEnd() {
        QFETCH(QString, path);
        FakeHttpServer server;
        QVERIFY(server.isListening());
        // The same MP3 body serves both rows.
        const QByteArray body = shortMp3();
        QVERIFY(!body.isEmpty());
        server.route("GET", "/short.mp3", FakeHttpServer::Response::text(200, body, "audio/mpeg"));
        // A playlist body whose single entry points at the /short.mp3 route on this same server.
        server.route("GET", "/short.m3u",
                     FakeHttpServer::Response::text(
                         200, "#EXTM3U\n" + (server.baseUrl() + QStringLiteral("/short.mp3\n")).toUtf8(),
                         "audio/x-mpegurl"));
        const QString url = server.baseUrl() + path;
        TestAsync::await(_library->addStreamToQueue(url));
        QTRY_VERIFY(_library->isQueued(url));
        // 8000 ms so a slow start of the short stream is not taken for a failure.
        _audio->setStreamWatchdogMs(8000);
        TextLog titles;
        titles.follow(_screen.in(_screen.in(_screen.bar, "infoBar"), "title"));
        // follow() records the current text first; clearing leaves only the titles shown during
        // this play.
        titles.seen.clear(); // the hidden text of whatever was shown before

        TestAsync::await(_controller->play(url));
        QTRY_VERIFY_WITH_TIMEOUT(_audio->state() == AudioPlayerState::playing && !_audio->streamConnecting(),
                                 8000);
        // Past 1 s of the 4-s file shows it really plays before the end is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(_audio->position() > 1'000'000, 5000);
        QTRY_COMPARE(_mpris.playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"));
        // The last entry: its end is the end of the queue.
        QTRY_COMPARE_WITH_TIMEOUT(_audio->state(), AudioPlayerState::stopped, 10000);
        QVERIFY2(!titles.seen.contains(QStringLiteral("Stream unavailable")),
                 qPrintable(titles.seen.join(", ")));
        // Checks the engine's own failure flag too, not just the titles that were shown.
        QVERIFY(!_audio->streamFailed());
        TestAsync::await(_library->removeFromQueue(url));
    }

    // Play after "Stream unavailable" (the media bar's, or the system
    // controls') asks the server again and shows that it connects, with
    // nothing said to be playing until the stream does.
    void playAfterAFailedStreamReconnects_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("media bar play button") << "bar";
        QTest::newRow("system Play") << "Play";
    }
    void playAfterAFailedStreamReconnects() {
        QFETCH(QString, how);
        FakeHttpServer server;
        QVERIFY(server.isListening());
        // Stalls the first request so the first attempt ends in "Stream unavailable".
        server.stall("GET", "/late.mp3");
        const QString url = server.baseUrl() + QStringLiteral("/late.mp3");
        TestAsync::await(_library->addStreamToQueue(url));
        QTRY_VERIFY(_library->isQueued(url));
        _audio->setStreamWatchdogMs(2000);
        QQuickItem* info = _screen.in(_screen.bar, "infoBar");
        TestAsync::await(_controller->play(url));
        QTRY_COMPARE_WITH_TIMEOUT(_screen.text(info, "title", "text"), QStringLiteral("Stream unavailable"),
                                  8000);
        QTRY_VERIFY(_mpris.playerProperty("PlaybackStatus").toString() != QStringLiteral("Playing"));
        // Exactly one request so far, so the later count of two or more proves the second press
        // asks the server again.
        QCOMPARE(server.requestCount(QStringLiteral("/late.mp3")), 1);

        const QByteArray body = shortMp3();
        QVERIFY(!body.isEmpty());
        // The server answers from now on, after a moment in which the
        // connecting state can be seen.
        server.removeRoute("GET", "/late.mp3");
        FakeHttpServer::Response answer = FakeHttpServer::Response::text(200, body, "audio/mpeg");
        answer.delayMs = 700;
        server.route("GET", "/late.mp3", answer);
        // Lengthened so the delayed answer is not timed out a second time.
        _audio->setStreamWatchdogMs(8000);
        if (how == QLatin1String("bar"))
            QVERIFY(click(_screen.in(_screen.bar, "playPause")));
        else
            QVERIFY(_mpris.call(how.toLatin1().constData()));
        QTRY_COMPARE(_screen.text(info, "title", "text"), QStringLiteral("Retrieving stream…"));
        QCOMPARE(_screen.text(_screen.bar, "playPause", "loading"), QStringLiteral("true"));
        // During the connecting state the controls must not claim Playing.
        QVERIFY(_mpris.playerProperty("PlaybackStatus").toString() != QStringLiteral("Playing"));
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(QStringLiteral("/late.mp3")) >= 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(_audio->state() == AudioPlayerState::playing && _audio->position() > 500'000,
                                 8000);
        QTRY_COMPARE(_mpris.playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"));
        TestAsync::await(_audio->stop());
        TestAsync::await(_library->removeFromQueue(url));
    }

    // While the next entry (here a stream that does not answer) opens, the
    // info bar's analyzer, scope and meter no longer draw the track before
    // it.
    void aNewLoadClearsTheVisualizers() {
        FakeHttpServer server;
        QVERIFY(server.isListening());
        server.stall("GET", "/quiet.mp3");
        const QString url = server.baseUrl() + QStringLiteral("/quiet.mp3");
        // A 10-s WAV, long enough to still be playing when the stream is asked for.
        const QString loud = sine(Tone{Format::wav, 10.0, 700, 0.9});
        TestAsync::await(_library->addAdHocToQueue({loud}));
        TestAsync::await(_library->addStreamToQueue(url));
        QTRY_VERIFY(_library->isQueued(loud) && _library->isQueued(url));
        QQuickItem* info = _screen.in(_screen.bar, "infoBar");
        QQuickItem* analyzer = _screen.in(info, "analyzer");
        QQuickItem* scope = nullptr;
        QQuickItem* meter = nullptr;
        // The scope and meter are found by class name among the info bar's descendants.
        for (QQuickItem* i : info->findChildren<QQuickItem*>()) {
            if (i->inherits("StereoScopeItem"))
                scope = i;
            else if (i->inherits("StereoMeterItem"))
                meter = i;
        }
        QVERIFY(analyzer && scope && meter);

        TestAsync::await(_controller->play(loud));
        QVERIFY(playing(loud));
        // 1.5 s in, so the visualisers have had time to draw the tone.
        QTRY_VERIFY_WITH_TIMEOUT(_audio->position() > 1'500'000, 5000);
        const QImage during = _window->grabWindow();
        const int analyzerLit = litPixels(during, sceneRect(analyzer));
        const int scopeLit = litPixels(during, sceneRect(scope));
        const int meterLit = litPixels(during, sceneRect(meter));
        // The counts while playing must be clearly above zero, or the drop checked later would
        // prove nothing.
        QVERIFY2(analyzerLit > 200 && scopeLit > 30 && meterLit > 200,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(analyzerLit).arg(scopeLit).arg(meterLit)));

        // 20 s so the stream stays connecting for the whole 8 s check instead of failing; the
        // check below confirms it still connects.
        _audio->setStreamWatchdogMs(20000);
        _controller->playPath(url);
        QTRY_VERIFY(_audio->streamConnecting());
        // The bars fall and the cloud shrinks to its centre within moments.
        QString seen;
        const bool cleared = QTest::qWaitFor(
            [&] {
                const QImage now = _window->grabWindow();
                const int a = litPixels(now, sceneRect(analyzer)), c = litPixels(now, sceneRect(scope)),
                          m = litPixels(now, sceneRect(meter));
                seen = QStringLiteral("analyzer %1 of %2, scope %3 of %4, meter %5 of %6")
                           .arg(a)
                           .arg(analyzerLit)
                           .arg(c)
                           .arg(scopeLit)
                           .arg(m)
                           .arg(meterLit);
                // Each count must fall well below its playing value: with analyzerLit 2000 the
                // analyzer must drop under 200, the scope under a third, the meter under a fifth.
                return a < analyzerLit / 10 && c < scopeLit / 3 && m < meterLit / 5;
            },
            8000);
        QVERIFY2(cleared, qPrintable(seen));
        // Still connecting, so the clearing came from the new load and not from a failure.
        QVERIFY(_audio->streamConnecting());
        TestAsync::await(_audio->stop());
        TestAsync::await(_library->removeFromQueue(url));
        TestAsync::await(_library->removeFromQueue(loud));
    }

    // Saving new tags of the playing file lets go of it and opens it again:
    // the times hold still meanwhile, and it plays on where it was.
    void tagEditOfThePlayingFileKeepsItsTimes() {
        // A temporary copy is edited rather than the generated fixture; the directory is removed
        // when the test ends.
        QTemporaryDir dir;
        const QString song = dir.filePath(QStringLiteral("song.flac"));
        QVERIFY(QFile::copy(sine(Format::flac, 20.0, 330), song));
        TestAsync::await(_library->addAdHocToQueue({song}));
        TestAsync::await(_controller->play(song));
        QVERIFY(playing(song));
        QTRY_VERIFY(_audio->duration() > 0);
        // Seeks to 6 s so a reopen that restarted at zero would be seen.
        _audio->seek(6'000'000, true);
        // Waits until the position is within 0.3 s of 6 s.
        QTRY_VERIFY(std::abs(_audio->position() - 6'000'000) < 300'000);

        TextLog times;
        // Both times feed one log; any "--:--" in it means a time was cleared while the file was
        // reopened.
        times.follow(_screen.in(_screen.bar, "elapsed"));
        times.follow(_screen.in(_screen.bar, "total"));
        EditMetadataController edit;
        edit.setLibrary(_library);
        edit.setAudio(_audio);
        edit.setPaths({song});
        // closeRequested marks the end of the save.
        QSignalSpy closed(&edit, &EditMetadataController::closeRequested);
        const qint64 before = _audio->position();
        edit.save({{"title", "Edited"}});
        // Up to 30 s for the write and the reopen.
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 30000);
        const qint64 after = _audio->position();
        QVERIFY2(!times.seen.contains(QStringLiteral("--:--")), qPrintable(times.seen.join(QLatin1Char(' '))));
        // Within 0.5 s of where it was before the save, so playback resumed in place rather than
        // from the start.
        QVERIFY2(std::abs(after - before) <= 500'000,
                 qPrintable(QStringLiteral("%1 us before, %2 us after").arg(before).arg(after)));
        QCOMPARE(_audio->state(), AudioPlayerState::playing);
        // The library's stored title follows the new tag within 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(_library->lookupTrack(song).value(QStringLiteral("title")).toString(),
                                  QStringLiteral("Edited"), 10000);
        TestAsync::await(_audio->stop());
    }
};

QTEST_MAIN(TestPlaybackStateE2e)
#include "test_playback_state_e2e.moc"
