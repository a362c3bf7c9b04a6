/*
 * Tests the queue side bar's model and actions against a library seeded into a temporary SQLite
 * file. Before each case, init seeds the library, builds a fresh model bound to it and fresh
 * actions given a context of fake engine callbacks, then clears the recorded state; cleanup drops
 * the actions and model before closing the library. The fake callbacks append to `_calls` what the
 * engines were asked and read fields that a case sets, so the order of stops, plays and queue
 * changes can be compared as plain strings. ModelLog records the model's row signals the same way
 * for the edit and current-row checks.
 */
#include "await_task.h"
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/sidebar/queue_actions.h"
#include "modules/main/sidebar/queue_model.h"
#include "db_test_util.h"
#include "seeded_library.h"
#include "test_env.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

// Awaits a library or action task for up to 30000 ms and hands back its result.
template <class T> T run(QCoro::Task<T>&& task) {
    return TestAsync::await(std::move(task), 30000);
}

// These paths mirror the SQL in makeLibrary: a to e sit at queue positions 0 to 4, loose and
// adHocLink at 5 and 6; clip and live are library tracks but not queued.
const QString a = QStringLiteral("/m/a.mp3");
const QString b = QStringLiteral("/m/b.mp3");
const QString c = QStringLiteral("/m/c.mp3");
const QString d = QStringLiteral("/m/d.mp3");
const QString e = QStringLiteral("/m/e.mp3");
const QString clip = QStringLiteral("/v/clip.mp4");
const QString live = QStringLiteral("https://radio.example/live");
const QString loose = QStringLiteral("/tmp/loose.ogg");
const QString adHocLink = QStringLiteral("https://cdn.example/one.mp3");

// What the model's signals said, in order, as "remove 1-1", "move 0 to 5",
// "insert 4-4", "change 2", "reset".
class ModelLog : public QObject {
public:
    QStringList events;
    // Each row event logs its first and last row, so removing one row at index 2 reads "remove
    // 2-2".
    explicit ModelLog(QAbstractItemModel* m) {
        connect(m, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int f, int l) { events << QString("remove %1-%2").arg(f).arg(l); });
        connect(m, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int f, int l) { events << QString("insert %1-%2").arg(f).arg(l); });
        // A move logs the source row and Qt's destination row, which for a downward move is one
        // past the final index: moving entry 0 to index 3 logs "move 0 to 4".
        connect(m, &QAbstractItemModel::rowsMoved, this, [this](const QModelIndex&, int f, int, const QModelIndex&, int to) {
            events << QString("move %1 to %2").arg(f).arg(to);
        });
        connect(m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& tl, const QModelIndex&) { events << QString("change %1").arg(tl.row()); });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { events << "reset"; });
    }
};

} // namespace

// The queue side bar's rows and actions on a real library in a temporary
// database: which entries a query shows, how queue edits reach the rows
// (row by row, never a reset), and in what order the actions stop the
// engines and change the queue.
class TestQueueSideBar : public QObject {
    Q_OBJECT

    SeededLibrary _lib;
    // Held by pointer so that init can build a new model and new actions for each case.
    std::unique_ptr<QueueModel> _model;
    std::unique_ptr<QueueActions> _actions;
    // What the fake engines were asked to do, in order.
    QStringList _calls;
    // The path the fake audio engine reports as loaded; empty means nothing is loaded.
    std::optional<QString> _audioPath;
    bool _audioLoading = false;
    bool _playing = false;
    // What the actions read as the load counter; clear compares it across the stop to see whether
    // a newer load began.
    qint64 _loads = 0;
    // Loads the fake audio stop lets begin while it runs.
    qint64 _loadsDuringStop = 0;

    // Library tracks a to e (e without a title), a video, a stream link and
    // two ad hoc entries (a file and a link); the queue holds a to e and
    // the ad hoc ones.
    void makeLibrary() {
        // e has an empty title and the two ad hoc rows a NULL one, so their names come from the
        // path; only b is a favourite.
        const char* sql =
            "INSERT INTO tracks (path, title, is_favorite, is_video, is_ad_hoc) VALUES "
            "('/m/a.mp3', 'Beat It', 0, 0, 0), ('/m/b.mp3', 'Tubular', 1, 0, 0),"
            "('/m/c.mp3', 'Two Words', 0, 0, 0), ('/m/d.mp3', 'Delta', 0, 0, 0), ('/m/e.mp3', '', 0, 0, 0),"
            "('/v/clip.mp4', 'Clip', 0, 1, 0), ('https://radio.example/live', 'Live', 0, 0, 0),"
            "('/tmp/loose.ogg', NULL, 0, 0, 1), ('https://cdn.example/one.mp3', NULL, 0, 0, 1);"
            "INSERT INTO queue_entries (track_path, position) VALUES "
            "('/m/a.mp3', 0), ('/m/b.mp3', 1), ('/m/c.mp3', 2), ('/m/d.mp3', 3), ('/m/e.mp3', 4),"
            "('/tmp/loose.ogg', 5), ('https://cdn.example/one.mp3', 6);";
        QVERIFY(_lib.open("queue-side-bar.sqlite", sql));
    }

    QueueActions::Context context() {
        QueueActions::Context ctx;
        ctx.library = _lib.service.get();
        ctx.play = [this](QString path) -> QCoro::Task<> {
            _calls << "play " + path;
            co_return;
        };
        ctx.stopPlayback = [this]() -> QCoro::Task<> {
            // Records the queue size at the moment of the stop, so "queue 7" proves playback
            // stopped before the queue was cleared.
            _calls << QString("stop playback, queue %1").arg(_lib.service->queueCount());
            // Simulates loads begun while stopping by advancing the counter that `loads` reports.
            _loads += _loadsDuringStop;
            co_return;
        };
        ctx.audioPath = [this] { return _audioPath; };
        ctx.audioLoading = [this] { return _audioLoading; };
        ctx.stopAudio = [this]() -> QCoro::Task<> {
            // Whether the entry was still queued when the engine stopped.
            _calls << QString("stop audio, queued %1").arg(_lib.service->isQueued(_audioPath.value_or(QString())));
            // Stopping clears the loading flag, which clear checks at its end.
            _audioLoading = false;
            co_return;
        };
        ctx.playing = [this] { return _playing; };
        ctx.loads = [this] { return _loads; };
        ctx.enterEndOfQueue = [this] { _calls << "end of queue"; };
        return ctx;
    }

    QStringList queuePaths() const {
        QStringList out;
        for (const Track& t : _lib.service->queue())
            out << t.path;
        return out;
    }
    // Reads the order straight from the database file, as one comma-separated string, to prove an
    // edit was stored and not only held in memory.
    QString storedOrder() {
        DbTestUtil::RawFile raw(_lib.file);
        return raw.query("SELECT track_path FROM queue_entries ORDER BY position");
    }

private slots:
    // The library must exist before the model binds to it and before the context reads it; the
    // fake state is reset so one case's flags cannot leak into the next.
    void init() {
        makeLibrary();
        _model = std::make_unique<QueueModel>();
        _model->setLibrary(_lib.service.get());
        _actions = std::make_unique<QueueActions>();
        _actions->setContext(context());
        _calls.clear();
        _audioPath.reset();
        _audioLoading = false;
        _playing = false;
        _loads = 0;
        _loadsDuringStop = 0;
    }
    void cleanup() {
        // Actions and model go first because both point into the library that close tears down.
        _actions.reset();
        _model.reset();
        _lib.close();
    }

    void visibleRows_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");

        // A query matches when its characters appear in order, ignoring case, in the name: "bt"
        // finds b then t in "Beat It", while "Tubular" has t before b and so only matches "tb".
        QTest::newRow("no query shows the queue") << "" << QStringList{a, b, c, d, e, loose, adHocLink};
        QTest::newRow("b then t, in order") << "bt" << QStringList{a};
        QTest::newRow("t then b") << "tb" << QStringList{b};
        QTest::newRow("letters out of order match nothing") << "tie" << QStringList{};
        QTest::newRow("case is ignored") << "DELTA" << QStringList{d};
        QTest::newRow("a blank must match a blank") << "o w" << QStringList{c};
        // A blank matches only names that contain one: "Beat It" and "Two Words".
        QTest::newRow("a lone blank") << " " << QStringList{a, c};
        // With no title the name is the last path segment, so "e.mp" matches "e.mp3" and
        // "one.mp3".
        QTest::newRow("no title: the last path segment") << "e.mp" << QStringList{e, adHocLink};
        QTest::newRow("the path is not searched") << "/m/" << QStringList{};
    }
    void visibleRows() {
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        _model->setQuery(query);
        QCOMPARE(_model->visiblePaths(), rows);
        QCOMPARE(_model->rowCount(), rows.size());
    }

    // Typing narrows from the previous keystroke's rows: the rows reached
    // one step at a time must be those of the last query set at once, also
    // after a deleted letter, a change of case, a letter found again further
    // on, and a queue edit between two keystrokes. A step "move i j" moves
    // a queue entry; any other step is the query typed so far.
    void typedQuery_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("letter by letter") << QStringList{"t", "tw", "two"} << QStringList{c};
        QTest::newRow("a deleted letter widens again") << QStringList{"t", "tw", "t"} << QStringList{a, b, c, d};
        QTest::newRow("case changes between keystrokes") << QStringList{"T", "Tu", "tUb"} << QStringList{b};
        // After "oo" both "Two Words" and "loose.ogg" remain; the g must come after the second o,
        // which only "loose.ogg" has.
        QTest::newRow("a repeated letter is looked for after the first")
            << QStringList{"o", "oo", "oog"} << QStringList{loose};
        // "one.mp3" holds one e after the n, so a second e leaves nothing.
        QTest::newRow("a repeated letter needs a second one") << QStringList{"n", "ne", "nee"} << QStringList{};
        QTest::newRow("an edited query that does not extend") << QStringList{"tw", "de"} << QStringList{d};
        QTest::newRow("a queue move between keystrokes") << QStringList{"t", "move 0 4", "tu"} << QStringList{b};
        // Moving 1 to 0 makes the queue b, a, c, …, so widening back to "t" lists the matches in
        // that new order.
        QTest::newRow("a queue move, then a deleted letter")
            << QStringList{"tu", "move 1 0", "t"} << QStringList{b, a, c, d};
    }
    void typedQuery() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        // A queue move is asynchronous, so each move step waits for a new queueChanged before
        // typing continues.
        QSignalSpy queueChanges(_lib.service.get(), &LibraryService::queueChanged);
        for (const QString& step : steps) {
            const QStringList parts = step.split(' ');
            if (parts.size() == 3 && parts[0] == "move") {
                const qsizetype before = queueChanges.size();
                _lib.service->reorderQueueTrack(parts[1].toInt(), parts[2].toInt());
                QTRY_VERIFY(queueChanges.size() > before);
            } else {
                _model->setQuery(step);
            }
        }
        QCOMPARE(_model->visiblePaths(), rows);
        QCOMPARE(_model->rowCount(), rows.size());
    }

    void displayNames() {
        _model->setQuery({});
        QCOMPARE(_model->data(_model->index(0), QueueModel::NameRole).toString(), QString("Beat It"));
        // Row 4 is e, whose empty title falls back to the file name.
        QCOMPARE(_model->data(_model->index(4), QueueModel::NameRole).toString(), QString("e.mp3"));
        Track windows;
        windows.path = "C:\\Music\\song.flac";
        // Backslashes split the path as slashes do.
        QCOMPARE(QueueModel::displayName(windows), QString("song.flac"));
    }

    // Each queue edit reaches the rows as the row-level signal of that edit;
    // the rows then equal the queue, filtered or not.
    void queueEdits_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("events");

        QTest::newRow("move down") << "move 0 3" << "" << QStringList{"move 0 to 4"};
        QTest::newRow("move up") << "move 4 1" << "" << QStringList{"move 4 to 1"};
        QTest::newRow("remove") << "remove c" << "" << QStringList{"remove 2-2"};
        // Appending clip and live after the seven queued entries inserts rows 7 and 8 in one
        // signal.
        QTest::newRow("append") << "append" << "" << QStringList{"insert 7-8"};
        QTest::newRow("favourite changes one row") << "favorite a" << "" << QStringList{"change 0"};
        // With a blank query only a and c are shown, so removing c is row 1, and removing the
        // hidden b emits nothing.
        QTest::newRow("filtered: remove a match") << "remove c" << " " << QStringList{"remove 1-1"};
        QTest::newRow("filtered: remove a hidden entry") << "remove b" << " " << QStringList{};
        // Moving a from 0 to after e leaves c, a among the matches, logged as "move 0 to 2" by
        // Qt's past-the-end destination.
        QTest::newRow("filtered: move within the matches") << "move 0 4" << " " << QStringList{"move 0 to 2"};
        // Clearing removes all seven rows in one signal, not one per entry.
        QTest::newRow("clear") << "clear" << "" << QStringList{"remove 0-6"};
    }
    void queueEdits() {
        QFETCH(QString, edit);
        QFETCH(QString, query);
        QFETCH(QStringList, events);

        _model->setQuery(query);
        // The tester checks that every signal the model sends agrees with its rows.
        QAbstractItemModelTester tester(_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModelLog log(_model.get());
        const QStringList parts = edit.split(' ');
        if (parts[0] == "move")
            _lib.service->reorderQueueTrack(parts[1].toInt(), parts[2].toInt());
        else if (parts[0] == "remove")
            run(_lib.service->removeFromQueue("/m/" + parts[1] + ".mp3"));
        else if (parts[0] == "append")
            run(_lib.service->addAllToQueue({clip, live}));
        else if (parts[0] == "favorite")
            _lib.service->toggleFavorite("/m/" + parts[1] + ".mp3");
        else if (parts[0] == "clear")
            run(_lib.service->clearQueue());
        // Edits reach the model after the library answers, so the log is awaited.
        QTRY_COMPARE(log.events, events);
        _model->setQuery({});
        // After the edit the unfiltered rows must equal the library's queue, in order.
        QCOMPARE(_model->visiblePaths(), queuePaths());
        if (parts[0] == "favorite")
            QCOMPARE(_model->data(_model->index(0), QueueModel::IsFavoriteRole).toBool(), true);
    }

    void currentRow() {
        ModelLog log(_model.get());
        _model->setCurrentPath(b);
        QCOMPARE(log.events, QStringList{"change 1"});
        QVERIFY(_model->data(_model->index(1), QueueModel::IsCurrentRole).toBool());
        _model->setCurrentPath(d);
        // Moving the current path changes the old row 1 and then the new row 3, added to the
        // earlier "change 1".
        QCOMPARE(log.events, (QStringList{"change 1", "change 1", "change 3"}));
        QVERIFY(!_model->data(_model->index(1), QueueModel::IsCurrentRole).toBool());
        QVERIFY(_model->data(_model->index(3), QueueModel::IsCurrentRole).toBool());
    }

    // The drop names the dragged path; its old index is read at the drop.
    void reorder() {
        _actions->reorder(a, 3);
        // Dropping a at 3 moves it behind b, c and d.
        QCOMPARE(queuePaths(), (QStringList{b, c, d, a, e, loose, adHocLink}));
        // The stored order is written later than the in-memory queue, so it is awaited.
        QTRY_COMPARE(storedOrder(), QString("/m/b.mp3,/m/c.mp3,/m/d.mp3,/m/a.mp3,/m/e.mp3,%1,%2").arg(loose, adHocLink));
        // The queue changed during a drag: a now stands at 3, and a drop to
        // 3 is its own place.
        QSignalSpy changes(_lib.service.get(), &LibraryService::queueChanged);
        _actions->reorder(a, 3);
        _actions->reorder("/m/gone.mp3", 0);
        // Gives a change that arrives late the time to show up in the spy.
        QTest::qWait(20);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(queuePaths(), (QStringList{b, c, d, a, e, loose, adHocLink}));
    }

    void removeStopsThePlayingAudioFirst_data() {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QStringList>("calls");

        // When the removed c is the playing audio, the engine stops first while c is still queued
        // ("queued 1"); for another path nothing stops, and c is removed either way.
        QTest::newRow("the playing audio track") << c << QStringList{"stop audio, queued 1"};
        QTest::newRow("another track") << a << QStringList{};
    }
    void removeStopsThePlayingAudioFirst() {
        QFETCH(QString, audio);
        QFETCH(QStringList, calls);
        _audioPath = audio;
        run(_actions->removeTask(c));
        QCOMPARE(_calls, calls);
        QCOMPARE(queuePaths(), (QStringList{a, b, d, e, loose, adHocLink}));
    }

    void clear_data() {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("playsAfter");
        QTest::addColumn<int>("newLoads");
        QTest::addColumn<QStringList>("calls");

        // The audio path is live; playback stops while all 7 entries remain, then the end-of-queue
        // state is entered.
        QTest::newRow("a video or a playing track")
            << false << false << 0 << QStringList{"stop playback, queue 7", "end of queue"};
        // A stream still loading also gets an audio stop, after the playback stop.
        QTest::newRow("a stream still connecting")
            << true << false << 0 << QStringList{"stop playback, queue 7", "stop audio, queued 0", "end of queue"};
        // If something plays after the stop, or the load counter moved during it, neither the
        // audio stop nor the end-of-queue state follows.
        QTest::newRow("a newer play is playing") << false << true << 0 << QStringList{"stop playback, queue 7"};
        QTest::newRow("a newer load began meanwhile") << false << false << 1 << QStringList{"stop playback, queue 7"};
    }
    void clear() {
        QFETCH(bool, loading);
        QFETCH(bool, playsAfter);
        QFETCH(int, newLoads);
        QFETCH(QStringList, calls);
        _loadsDuringStop = newLoads;
        _audioPath = live;
        _audioLoading = loading;
        _playing = playsAfter;
        run(_actions->clearTask());
        // In every row the queue ends empty, even when the end-of-queue state is skipped.
        QTRY_COMPARE(_lib.service->queueCount(), 0);
        QCOMPARE(_calls, calls);
        QVERIFY(!_audioLoading);
    }

    void menu_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("values");

        // "-" is a divider, favorite and copy_path carry their label after a colon, "!" marks a
        // danger entry. b is a favourite, so it offers removal.
        QTest::newRow("library audio") << b << QStringList{"play", "-", "favorite:Remove from Favorites",
                                                            "add_playlist", "new_playlist", "-", "show_library", "explore",
                                                            "-", "copy_path:Copy File Path", "copy_title", "-", "remove_queue!"};
        // A library video gets neither a favourite entry nor show_library.
        QTest::newRow("library video") << clip << QStringList{"play", "-", "add_playlist", "new_playlist", "-", "explore", "-",
                                                               "copy_path:Copy File Path", "copy_title", "-", "remove_queue!"};
        // Ad hoc entries offer add_library in place of favourites and playlists; links offer
        // follow_url and "Copy URL" where files offer explore and "Copy File Path".
        QTest::newRow("ad hoc file") << loose << QStringList{"play", "-", "add_library", "-", "explore", "-",
                                                              "copy_path:Copy File Path", "copy_title", "-", "remove_queue!"};
        QTest::newRow("ad hoc stream") << adHocLink << QStringList{"play", "-", "add_library", "-", "follow_url", "-",
                                                                    "copy_path:Copy URL", "copy_title", "-", "remove_queue!"};
        QTest::newRow("library stream") << live << QStringList{"play", "-", "favorite:Add to Favorites", "add_playlist",
                                                                "new_playlist", "-", "show_library", "follow_url", "-",
                                                                "copy_path:Copy URL", "copy_title", "-", "remove_queue!"};
    }
    void menu() {
        QFETCH(QString, path);
        QFETCH(QStringList, values);
        QStringList got;
        for (const QVariant& v : _actions->menuEntries(path)) {
            const QVariantMap m = v.toMap();
            if (m.value("divider").toBool()) {
                got << "-";
                continue;
            }
            QString text = m.value("value").toString();
            if (text == "favorite" || text == "copy_path")
                text += ":" + m.value("label").toString();
            if (m.value("danger").toBool())
                text += "!";
            got << text;
            // Every entry that is not a divider must carry an icon from the UI icon folder.
            QVERIFY(m.value("icon").toString().startsWith("assets/icons/ui/"));
        }
        QCOMPARE(got, values);
    }

    void copyTitleText_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("title");
        QTest::addColumn<QString>("text");

        QTest::newRow("title") << "/m/a.mp3" << QVariant("Beat It") << "Beat It";
        // An empty title falls back to the last path segment, as no title does.
        QTest::newRow("empty title") << "/m/a.mp3" << QVariant("") << "a.mp3";
        QTest::newRow("no title, backslashes") << "C:\\Music\\x.flac" << QVariant() << "x.flac";
        QTest::newRow("link") << "https://cdn.example/one.mp3" << QVariant() << "one.mp3";
    }
    void copyTitleText() {
        QFETCH(QString, path);
        QFETCH(QVariant, title);
        QFETCH(QString, text);
        // An invalid QVariant stands for no title at all, apart from an empty one.
        const std::optional<QString> t = title.isValid() ? std::optional(title.toString()) : std::nullopt;
        QCOMPARE(QueueActions::titleText(path, t), text);
    }
};

// The model and actions run without a GUI.
QTEST_GUILESS_MAIN(TestQueueSideBar)
#include "test_queue_side_bar.moc"
