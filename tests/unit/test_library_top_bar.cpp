/*
 * Tests the library top bar's controller against a seeded SQLite library and a real AppState, with
 * fake play and stop coroutines that log each request in _calls and track the playing path in
 * _current. Each test gets a fresh library, AppState and controller from init, and cleanup tears
 * them down in the reverse order. Table-driven cases cover the bar's buttons and PLAY ALL's paths
 * for each selection id. Other tests cover what the actions leave in the queue, the order in which
 * a clear stops playback and deletes, the debounced search write, and the Ctrl/Meta+F shortcut
 * filter.
 */
#include "await_task.h"
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/library/library_search_shortcut.h"
#include "modules/main/library/library_top_bar_controller.h"
#include "seeded_library.h"
#include "state/app_state.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <sqlite3.h>

#include <memory>

using TestAsync::await;

namespace {

// Flattens each button map to "id=label", or to the bare id when there is no label (as with
// "rule"), so a whole bar compares as one QStringList; {id: "playAll", label: "PLAY ALL"} becomes
// "playAll=PLAY ALL".
QStringList idsOf(const QVariantList& buttons) {
    QStringList out;
    for (const QVariant& b : buttons)
        out << b.toMap().value("id").toString() + (b.toMap().contains("label") ? "=" + b.toMap().value("label").toString() : "");
    return out;
}

} // namespace

// The library top bar's controller on a real library in a temporary
// database: the buttons of each selection, what PLAY ALL and ADD TO QUEUE
// put in the queue, the clears and their order of work, and the search
// field's debounced write.
class TestLibraryTopBar : public QObject {
    Q_OBJECT

    SeededLibrary _lib;
    // Held by unique_ptr so init can build a fresh one per test and cleanup can destroy it
    // explicitly before the library closes.
    std::unique_ptr<AppState> _app;
    // The controller reaches the service and AppState through the raw pointers in its Context, so
    // cleanup resets it before either of them.
    std::unique_ptr<LibraryTopBarController> _bar;
    // What the fake currentPath reports: nullopt means nothing is playing, the fake play sets it,
    // and the fake stop resets it.
    std::optional<QString> _current;
    // What the fake players were asked, in order ("play:<path>", "stop",
    // and "clear" as the service reports it).
    QStringList _calls;
    // Stopping takes a while, as a real engine's fade does.
    bool _slowStop = false;

    // Library order: two audio tracks (the second a favourite), a video, a
    // stream link, a favourite audio track, an upper-case link (audio, as
    // the sections see it), an ad hoc track; one playlist with members and
    // one left empty on purpose.
    void makeLibrary() {
        // Seven rows go into tracks, but trackCount below expects 6, so the is_ad_hoc row is not
        // counted. Three playlist_tracks rows go to playlist id 1 and none to the second playlist.
        const char* sql =
            "INSERT INTO tracks (path, title, is_favorite, is_video, is_ad_hoc) VALUES "
            "('/m/a.mp3', 'A', 0, 0, 0),"
            "('/m/b.mp3', 'B', 1, 0, 0),"
            "('/v/c.mp4', 'C', 0, 1, 0),"
            "('https://radio.example/live', 'Live', 0, 0, 0),"
            "('/m/d.flac', 'D', 1, 0, 0),"
            "('HTTP://LOUD.EXAMPLE/x', 'Loud', 0, 0, 0),"
            "('/m/adhoc.mp3', 'Adhoc', 0, 0, 1);"
            "INSERT INTO playlists (name) VALUES ('mixed'), ('empty');"
            "INSERT INTO playlist_tracks VALUES (1, '/m/d.flac', 0), (1, '/v/c.mp4', 1), (1, '/m/a.mp3', 2)";
        QVERIFY(_lib.open("top-bar.sqlite", sql));
        QCOMPARE(_lib.service->trackCount(), 6);
    }

    // Each Context field is a lambda over this fixture, so the controller's playback requests land
    // in _calls and _current instead of in a player.
    LibraryTopBarController::Context context() {
        LibraryTopBarController::Context c;
        c.library = _lib.service.get();
        c.app = _app.get();
        c.currentPath = [this] { return _current; };
        c.play = [this](QString path) -> QCoro::Task<> {
            _calls << "play:" + path;
            _current = path;
            co_return;
        };
        c.stop = [this]() -> QCoro::Task<> {
            // What is still in the library when playback is asked to stop.
            _calls << QString("stop(%1 tracks)").arg(_lib.service->trackCount());
            _current.reset();
            // With _slowStop set, stop suspends for 50 ms, keeping a clear task in flight long
            // enough for a test to destroy the bar midway.
            if (_slowStop)
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        };
        return c;
    }

    // AppState takes both a code and a QVariant; tests pass codes.
    void choose(std::optional<int> id, std::optional<QStringList> paths = std::nullopt) {
        // Forwards to the optional<int> overload of selectPlaylist; a nullopt id is the selection
        // the data tables write as a null QVariant.
        _app->selectPlaylist(id, std::move(paths));
    }

    // Awaits the clear and then the append, so the queue holds exactly these paths before the test
    // acts.
    void setQueue(const QStringList& paths) {
        await(_lib.service->clearQueue());
        await(_lib.service->addAllToQueue(paths));
    }

    // Lets the fire-and-forget queue writes finish.
    void settle() {
        // Pumps the event loop a fixed number of turns; callers use it where no task or signal
        // marks the queue write as finished.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    // The library must be open before context() reads _lib.service, and AppState must exist before
    // the controller, which reads the current query when it is built. The recorders are reset
    // afterwards.
    void init() {
        makeLibrary();
        _app = std::make_unique<AppState>();
        _bar = std::make_unique<LibraryTopBarController>(context());
        _current.reset();
        _calls.clear();
        _slowStop = false;
    }

    // Reverse of init: controller, then AppState, then the database.
    void cleanup() {
        _bar.reset();
        _app.reset();
        _lib.close();
    }

    // In the id column, a null QVariant is all audio, -1 favourites, -2 all videos and -3 all
    // streams; a positive id is taken as a playlist.
    void buttonsPerSelection_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("all audio") << QVariant()
                                   << QStringList{"importFiles=IMPORT FILES", "importFolder=IMPORT FOLDER",
                                                  "clearAudio=CLEAR AUDIO LIBRARY", "rule", "playAll=PLAY ALL"};
        QTest::newRow("favorites") << QVariant(-1) << QStringList{"playAll=PLAY ALL"};
        QTest::newRow("all videos") << QVariant(-2)
                                    << QStringList{"importVideoFiles=IMPORT FILES", "importVideoFolder=IMPORT FOLDER",
                                                   "clearVideo=CLEAR VIDEO LIBRARY", "rule", "playAll=PLAY ALL"};
        QTest::newRow("all streams") << QVariant(-3)
                                     << QStringList{"addStream=ADD STREAM", "clearStreams=CLEAR STREAM LIBRARY",
                                                    "rule", "playAll=PLAY ALL"};
        QTest::newRow("a playlist") << QVariant(7)
                                    << QStringList{"clearPlaylist=CLEAR PLAYLIST", "addToQueue=ADD TO QUEUE"};
    }
    void buttonsPerSelection() {
        QFETCH(QVariant, id);
        QFETCH(QStringList, buttons);
        // Start from another selection, so the change must reach the bar.
        _app->selectPlaylist(std::optional<int>(5));
        // Starting from playlist 5 makes the switch a real change; a count of exactly 1 proves
        // each switch emits buttonsChanged once.
        QSignalSpy spy(_bar.get(), &LibraryTopBarController::buttonsChanged);
        _app->selectPlaylist(id);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(idsOf(_bar->buttons()), buttons);
    }

    // Each row gives the selection id, the paths the table passes with it, and what currentPaths
    // must return; a null paths value means no list was passed.
    void currentPaths_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<QVariant>("paths");
        QTest::addColumn<QStringList>("expected");
        const QVariant none;
        QTest::newRow("all audio: no videos, no streams, no ad hoc, the upper-case link kept")
            << none << none << QStringList{"/m/a.mp3", "/m/b.mp3", "/m/d.flac", "HTTP://LOUD.EXAMPLE/x"};
        QTest::newRow("all videos") << QVariant(-2) << none << QStringList{"/v/c.mp4"};
        QTest::newRow("all streams: the sections' case-sensitive test")
            << QVariant(-3) << none << QStringList{"https://radio.example/live"};
        QTest::newRow("favorites in library order, not the dragged one")
            << QVariant(-1) << QVariant(QStringList{"/m/d.flac", "/m/b.mp3"}) << QStringList{"/m/b.mp3", "/m/d.flac"};
        QTest::newRow("a playlist as selected")
            << QVariant(1) << QVariant(QStringList{"/m/a.mp3", "/m/d.flac"}) << QStringList{"/m/a.mp3", "/m/d.flac"};
        QTest::newRow("a playlist without its paths yet") << QVariant(1) << none << QStringList{};
    }
    void currentPaths() {
        QFETCH(QVariant, id);
        QFETCH(QVariant, paths);
        QFETCH(QStringList, expected);
        // The search does not narrow what PLAY ALL takes.
        _app->setLibrarySearchQuery("zzz");
        _app->selectPlaylist(id, paths);
        QCOMPARE(_bar->currentPaths(), expected);
    }

    void playAllReplacesTheQueueWithFavoritesInLibraryOrder() {
        setQueue({"/v/c.mp4", "/m/a.mp3"});
        // Something is playing, yet PLAY ALL still plays the head of the new queue.
        _current = "/v/c.mp4";
        // The table shows a dragged order.
        choose(-1, QStringList{"/m/d.flac", "/m/b.mp3"});
        _bar->press("playAll");
        // The queue's old content (c, a) is replaced, not appended to, and it takes library order
        // (b before d), not the dragged d, b. QTRY waits for the write to land.
        QTRY_COMPARE(pathsOf(_lib.service->queue()), (QStringList{"/m/b.mp3", "/m/d.flac"}));
        QCOMPARE(_calls, QStringList{"play:/m/b.mp3"});
    }

    void playAllOfAnEmptySectionLeavesTheQueueAlone() {
        setQueue({"/m/a.mp3"});
        // Emptying the video section first means PLAY ALL under -2 finds no paths.
        await(_lib.service->clearVideoLibrary());
        choose(-2);
        _bar->press("playAll");
        // No task is returned to await here, so the event loop is pumped before the checks.
        settle();
        QCOMPARE(pathsOf(_lib.service->queue()), QStringList{"/m/a.mp3"});
        QVERIFY(_calls.isEmpty());
    }

    // The queue starts as b, d and the playlist shows d, a. Only a is new, so both rows end with
    // b, d, a. With nothing current, d (the selection's first path) is played even though it was
    // already queued.
    void addToQueue_data() {
        QTest::addColumn<QString>("playing");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("while playing: appends what is not queued, plays nothing")
            << "/m/b.mp3" << QStringList{"/m/b.mp3", "/m/d.flac", "/m/a.mp3"} << QStringList{};
        QTest::newRow("nothing current: plays the first")
            << "" << QStringList{"/m/b.mp3", "/m/d.flac", "/m/a.mp3"} << QStringList{"play:/m/d.flac"};
    }
    void addToQueue() {
        QFETCH(QString, playing);
        QFETCH(QStringList, queue);
        QFETCH(QStringList, calls);
        setQueue({"/m/b.mp3", "/m/d.flac"});
        // An empty "playing" string stands for nothing current, leaving _current as reset by init.
        if (!playing.isEmpty())
            _current = playing;
        choose(1, QStringList{"/m/d.flac", "/m/a.mp3"});
        await(_bar->addToQueueTask());
        // Awaiting the task does not guarantee the queue write has landed, so the comparison
        // retries.
        QTRY_COMPARE(pathsOf(_lib.service->queue()), queue);
        QCOMPARE(_calls, calls);
    }

    // The library's stream links are audio too; a playlist without members
    // goes, one that keeps a video stays.
    void clearAudioStopsFirstAndKeepsVideos() {
        _current = "/m/a.mp3";
        choose(1, QStringList{"/m/d.flac", "/v/c.mp4", "/m/a.mp3"});
        await(_bar->clearTask("clearAudio"));
        // Stopped while every track was still there.
        QCOMPARE(_calls, QStringList{"stop(6 tracks)"});
        QCOMPARE(pathsOf(_lib.service->tracks()), (QStringList{"/v/c.mp4"}));
        QStringList names;
        for (const Playlist& p : _lib.service->playlists())
            names << p.name;
        // "empty" had no members and is deleted; "mixed" keeps c.mp4 and survives.
        QCOMPARE(names, (QStringList{"mixed"}));
        QVERIFY(!_app->selectedPlaylistId());
        QVERIFY(!_app->selectedPlaylistPaths());
    }

    void clearSections_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariant>("selected");
        QTest::addColumn<QStringList>("tracks");
        QTest::newRow("videos") << "clearVideo" << QVariant(-2)
                                << QStringList{"/m/a.mp3", "/m/b.mp3", "https://radio.example/live", "/m/d.flac",
                                               "HTTP://LOUD.EXAMPLE/x"};
        QTest::newRow("streams") << "clearStreams" << QVariant(-3)
                                 << QStringList{"/m/a.mp3", "/m/b.mp3", "/v/c.mp4", "/m/d.flac",
                                                "HTTP://LOUD.EXAMPLE/x"};
    }
    void clearSections() {
        QFETCH(QString, id);
        QFETCH(QVariant, selected);
        QFETCH(QStringList, tracks);
        choose(1, QStringList{"/m/a.mp3"});
        await(_bar->clearTask(id));
        QCOMPARE(_calls, QStringList{"stop(6 tracks)"});
        QCOMPARE(pathsOf(_lib.service->tracks()), tracks);
        QCOMPARE(_app->selectedPlaylistIdVariant(), selected);
        QVERIFY(!_app->selectedPlaylistPaths());
    }

    void clearPlaylistKeepsTheTracksAndPlayback() {
        _current = "/m/d.flac";
        choose(1, QStringList{"/m/d.flac", "/v/c.mp4", "/m/a.mp3"});
        // Clearing a playlist only empties its membership: no stop call, all 6 tracks kept, and
        // playlist 1 now counts 0 members.
        await(_bar->clearTask("clearPlaylist"));
        QVERIFY(_calls.isEmpty());
        QCOMPARE(_lib.service->trackCount(), 6);
        QCOMPARE(_lib.service->playlistTrackCounts().value(1, -1), 0);
        QVERIFY(await(_lib.service->getPlaylistTrackPaths(1)).isEmpty());
        QCOMPARE(_app->selectedPlaylistId(), std::optional<int>(1));
        // The selection stays on playlist 1 with an empty list, not nullopt, so the table shows an
        // empty playlist rather than one not yet loaded.
        QCOMPARE(_app->selectedPlaylistPaths(), std::optional<QStringList>(QStringList{}));
    }

    // The clear completes, but nobody is left to show a section.
    void clearAfterTheBarIsGoneSelectsNothing() {
        choose(-1, QStringList{"/m/b.mp3"});
        _slowStop = true;
        // The task is taken without awaiting so the bar can be destroyed while the slow stop
        // sleeps.
        auto task = _bar->clearTask("clearVideo");
        // Gone while playback stops.
        _bar.reset();
        await(std::move(task));
        QCOMPARE(pathsOf(_lib.service->tracks()).contains("/v/c.mp4"), false);
        // The deletion still completes after the controller is gone, but the selection stays at -1
        // instead of moving to -2.
        QCOMPARE(_app->selectedPlaylistId(), std::optional<int>(-1));
    }

    void quickEditsWriteOnceUntrimmed() {
        QSignalSpy writes(_app.get(), &AppState::librarySearchQueryChanged);
        const QStringList edits{" ", " b", " be", " bea", " beat "};
        for (const QString& e : edits) {
            // Edits arrive 30 ms apart; none may write while the next keeps restarting the
            // debounce.
            _bar->edit(e);
            QTest::qWait(30);
        }
        QCOMPARE(writes.count(), 0);
        QElapsedTimer since;
        since.start();
        QTRY_COMPARE_WITH_TIMEOUT(writes.count(), 1, 2000);
        // The single write comes no sooner than debounceMs after the last edit, with 40 ms of
        // slack. It carries the text untrimmed, and 200 ms later there is still only one write.
        QVERIFY2(since.elapsed() >= LibraryTopBarController::debounceMs - 40, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(_app->librarySearchQuery(), QString(" beat "));
        QTest::qWait(200);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(_bar->text(), QString(" beat "));
    }

    // Accent frames, focus requests and selection changes notify AppState
    // while the user types; none of them may touch the field.
    void typingThroughOtherNotificationsKeepsEveryCharacter() {
        QSignalSpy focus(_bar.get(), &LibraryTopBarController::focusRequested);
        QSignalSpy accent(_app.get(), &AppState::displayedAccentChanged);
        _app->setAccentColor(Sonavell::AccentColors::red);
        QString typed;
        for (const QChar ch : QStringLiteral("groove")) {
            typed += ch;
            // Per letter: an edit, a focus request and a selection change, then 20 ms. None of
            // them may rewrite the field, so it must equal the typed prefix every time.
            _bar->edit(typed);
            _app->focusLibrarySearch();
            choose(-1);
            QTest::qWait(20);
            QCOMPARE(_bar->text(), typed);
        }
        QVERIFY(accent.count() > 0);
        // One focusRequested per focusLibrarySearch call, six letters in "groove".
        QCOMPARE(focus.count(), 6);
        QTRY_COMPARE(_app->librarySearchQuery(), QString("groove"));
        QCOMPARE(_bar->text(), QString("groove"));
    }

    // A reveal in the table clears the search from outside: the field
    // empties and the pending write of what was typed is dropped.
    void anOutsideClearEmptiesTheFieldAndDropsThePendingWrite() {
        _bar->edit("abc");
        QTest::qWait(100);
        _bar->edit("abcd");
        QSignalSpy text(_bar.get(), &LibraryTopBarController::textChanged);
        // Emptying the query from AppState empties the field (one textChanged) and cancels the
        // pending write of "abcd", which the 250 ms wait confirms never lands.
        _app->setLibrarySearchQuery(QString());
        QCOMPARE(_bar->text(), QString());
        QCOMPARE(text.count(), 1);
        QVERIFY(!_bar->debouncePending());
        QTest::qWait(250);
        QCOMPARE(_app->librarySearchQuery(), QString());
        // A query set from elsewhere shows in the field.
        _app->setLibrarySearchQuery("found");
        QCOMPARE(_bar->text(), QString("found"));
    }

    void clearSearchCancelsTheWriteAndEmptiesTheQuery() {
        _app->setLibrarySearchQuery("old");
        _bar->edit("older");
        // clearSearch empties the query at once, not after the debounce, and drops the pending
        // "older" write.
        _bar->clearSearch();
        QCOMPARE(_bar->text(), QString());
        QCOMPARE(_app->librarySearchQuery(), QString());
        QTest::qWait(250);
        QCOMPARE(_app->librarySearchQuery(), QString());
    }

    void startsWithTheCurrentQueryAndLeavesSearchFocusFalse() {
        _app->setLibrarySearchQuery("kept");
        // A controller built while the query is "kept" starts with it in its field.
        auto bar = std::make_unique<LibraryTopBarController>(context());
        QCOMPARE(bar->text(), QString("kept"));
        bar->setFieldFocused(true);
        QVERIFY(_app->searchFocused());
        // Destroying a focused bar clears AppState's search focus rather than leaving it set.
        bar.reset();
        QVERIFY(!_app->searchFocused());
    }

    // Only a key press of F with Control or Meta (Shift allowed alongside), not an auto-repeat,
    // and with settings closed, is taken. G, a bare F, a repeat and a release are not.
    void searchShortcut_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("settingsOpen");
        QTest::addColumn<bool>("taken");
        const int press = QEvent::KeyPress;
        QTest::newRow("control+F") << press << int(Qt::Key_F) << int(Qt::ControlModifier) << false << false << true;
        QTest::newRow("meta+F") << press << int(Qt::Key_F) << int(Qt::MetaModifier) << false << false << true;
        QTest::newRow("control+shift+F") << press << int(Qt::Key_F) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                         << false << false << true;
        QTest::newRow("F alone") << press << int(Qt::Key_F) << 0 << false << false << false;
        QTest::newRow("control+G") << press << int(Qt::Key_G) << int(Qt::ControlModifier) << false << false << false;
        QTest::newRow("a repeat") << press << int(Qt::Key_F) << int(Qt::ControlModifier) << true << false << false;
        QTest::newRow("the release") << int(QEvent::KeyRelease) << int(Qt::Key_F) << int(Qt::ControlModifier) << false
                                     << false << false;
        QTest::newRow("settings card open") << press << int(Qt::Key_F) << int(Qt::ControlModifier) << false << true
                                            << false;
    }
    void searchShortcut() {
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, settingsOpen);
        QFETCH(bool, taken);
        if (settingsOpen)
            _app->openSettings();
        LibrarySearchShortcut shortcut;
        shortcut.setServices(_app.get(), nullptr);
        QSignalSpy activated(&shortcut, &LibrarySearchShortcut::activated);
        const QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
        // handle returns true exactly when it emits activated once, so the two checks agree for
        // every row.
        QCOMPARE(shortcut.handle(event), taken);
        QCOMPARE(activated.count(), taken ? 1 : 0);
    }
};

// Runs under a QCoreApplication, which gives the timers and coroutines an event loop without
// creating any window.
QTEST_GUILESS_MAIN(TestLibraryTopBar)
#include "test_library_top_bar.moc"
