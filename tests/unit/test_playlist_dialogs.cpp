/*
 * Builds a fresh SQLite library for each test with two tracks and two playlists, opens a
 * LibraryService on it, and drives PlaylistDialogs through a context of that service and an
 * AppState. Each slot calls one dialog method, often drops the dialog at once, and then polls both
 * the service's playlist list and the database file read directly, since the steps after a dialog
 * closes run asynchronously. Toasts are caught from ToastService while a slot runs. init and
 * cleanup rebuild and tear down all three objects, so no test sees another's changes.
 */
#include "await_task.h"
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/dialogs/playlist_dialogs.h"
#include "state/app_state.h"
#include "state/toast_service.h"
#include "test_env.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

// Blocks on the coroutine for up to 30 s and returns its result.
template <class T> T run(QCoro::Task<T>&& task) {
    return TestAsync::await(std::move(task), 30000);
}

// Same paths as the tracks inserted in makeLibrary.
const QString one = QStringLiteral("/m/one.mp3");
const QString two = QStringLiteral("/m/two.mp3");

} // namespace

// What the playlist dialogs change in a real library in a temporary
// database: which names close a dialog, and what the steps after the close
// leave in the playlists and the library's selection, also when the dialog
// is gone before they end.
class TestPlaylistDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<LibraryService> _svc;
    std::unique_ptr<AppState> _app;

    // Two tracks and the playlists "Road Trip" (id 1) and "Gym" (id 2).
    void makeLibrary() {
        const QString file = TestEnv::root() + "/playlist-dialogs.sqlite";
        // Removes the previous run's file so the playlists get ids 1 and 2 as inserted.
        QFile::remove(file);
        {
            // Scoped so this first connection is closed before the service's database opens the
            // file.
            AppDatabase db(file);
            db.open();
            const char* sql = "INSERT INTO tracks (path, title) VALUES ('/m/one.mp3', 'One'), ('/m/two.mp3', 'Two');"
                              "INSERT INTO playlists (id, name) VALUES (1, 'Road Trip'), (2, 'Gym');"
                              "INSERT INTO playlist_tracks (playlist_id, track_path, position) VALUES (1, '/m/one.mp3', 0);";
            // One exec runs all three statements; it relies on open() having created the tables.
            QCOMPARE(sqlite3_exec(db.connection().handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        _db = std::make_unique<AppDatabase>(file);
        _svc = std::make_unique<LibraryService>(_db.get());
        // The service loads asynchronously; the tests need its playlists in memory.
        QTRY_VERIFY_WITH_TIMEOUT(_svc->isLoaded(), 20000);
    }

    // Both are owned by the test and must outlive any dialog given this context.
    PlaylistDialogs::Context context() { return {_svc.get(), _app.get()}; }

    std::unique_ptr<PlaylistDialogs> dialogs() {
        auto d = std::make_unique<PlaylistDialogs>();
        d->setContext(context());
        return d;
    }

    QStringList playlistNames() const {
        QStringList out;
        for (const Playlist& p : _svc->playlists())
            out << p.name;
        return out;
    }

    // -1 when no playlist has the name, which the remove test uses to see the deletion.
    qint64 idOf(const QString& name) const {
        for (const Playlist& p : _svc->playlists())
            if (p.name == name)
                return p.id;
        return -1;
    }

    // Reads the members through the service, waiting for the coroutine.
    QStringList members(qint64 id) { return run(_svc->getPlaylistTrackPaths(id)); }

    // The playlist names in the database file itself, in id order.
    QStringList storedNames() const {
        QStringList out;
        // Reads the file through the same connection the service was given, so what is stored is
        // checked apart from the service's cached list; the callback appends the first column of
        // each row.
        sqlite3_exec(
            _db->connection().handle(), "SELECT name FROM playlists ORDER BY id",
            [](void* names, int, char** values, char**) {
                static_cast<QStringList*>(names)->append(QString::fromUtf8(values[0]));
                return 0;
            },
            &out, nullptr);
        return out;
    }

private slots:
    void init() {
        makeLibrary();
        _app = std::make_unique<AppState>();
    }
    // Reverse of creation: the app state and service go before the database they use.
    void cleanup() {
        _app.reset();
        _svc.reset();
        _db.reset();
    }

    void names_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("after");
        // The toast shown, empty for none.
        QTest::addColumn<QString>("toast");

        const QStringList start{"Road Trip", "Gym"};
        const QString gymTaken = QStringLiteral("A playlist named \"Gym\" already exists.");
        const QString roadTripTaken = QStringLiteral("A playlist named \"Road Trip\" already exists.");
        QTest::newRow("new: blank stays open") << "new" << "   " << false << start << "";
        QTest::newRow("new: empty stays open") << "new" << "" << false << start << "";
        QTest::newRow("new: trimmed") << "new" << " Chill " << true << QStringList{"Road Trip", "Gym", "Chill"} << "";
        // Surrounding spaces are trimmed before the name check, so " Gym " counts as taken and
        // raises a toast.
        QTest::newRow("new: taken name stays open") << "new" << " Gym " << false << start << gymTaken;
        // The name check is case-sensitive: "gym" is accepted beside "Gym".
        QTest::newRow("new: names differ by case")
            << "new" << "gym" << true << QStringList{"Road Trip", "Gym", "gym"} << "";
        QTest::newRow("new and add: blank stays open") << "newAndAdd" << "   " << false << start << "";
        QTest::newRow("new and add: trimmed")
            << "newAndAdd" << " Chill " << true << QStringList{"Road Trip", "Gym", "Chill"} << "";
        QTest::newRow("new and add: taken name stays open")
            << "newAndAdd" << "Road Trip" << false << start << roadTripTaken;
        QTest::newRow("rename: blank stays open") << "rename" << "  " << false << start << "";
        // Renaming to its own name closes with no toast and no change.
        QTest::newRow("rename: to its own name closes") << "rename" << "Road Trip" << true << start << "";
        QTest::newRow("rename: trimmed") << "rename" << " Drive " << true << QStringList{"Drive", "Gym"} << "";
        QTest::newRow("rename: another's name stays open") << "rename" << "Gym" << false << start << gymTaken;
    }
    void names() {
        QFETCH(QString, dialog);
        QFETCH(QString, text);
        QFETCH(bool, closes);
        QFETCH(QStringList, after);
        QFETCH(QString, toast);

        QStringList toasts;
        // Collects every toast shown during the row; a change to no message is not recorded.
        const auto watch = connect(ToastService::instance(), &ToastService::messageChanged, this, [&] {
            if (const auto m = ToastService::instance()->message())
                toasts << *m;
        });
        // Disconnects when the test ends so the lambda capturing these locals is never called
        // later.
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        auto d = dialogs();
        bool closed = false;
        if (dialog == "new")
            closed = d->create(text);
        else if (dialog == "newAndAdd")
            closed = d->createAndAdd(text, {one, two});
        else
            closed = d->rename(1, text);
        QCOMPARE(closed, closes);
        // Polled because the steps after the close finish asynchronously.
        QTRY_COMPARE(playlistNames(), after);
        QTRY_COMPARE(storedNames(), after);
        QCOMPARE(toasts, toast.isEmpty() ? QStringList{} : QStringList{toast});
        if (dialog == "newAndAdd" && closes)
            QTRY_COMPARE(members(idOf(text.trimmed())), (QStringList{one, two}));
    }

    // The create-then-add steps run after the close: destroying the dialog
    // at once must not lose the tracks.
    void createAndAddOutlivesTheDialog() {
        auto d = dialogs();
        QVERIFY(d->createAndAdd("Fresh", {two}));
        // Destroyed right after it reports the close, before the create and add can have finished.
        d.reset();
        QTRY_VERIFY(idOf("Fresh") > 0);
        QTRY_COMPARE(members(idOf("Fresh")), QStringList{two});
    }

    void add_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("selectionAfter");

        QTest::newRow("to the shown playlist refreshes its members") << 1 << QStringList{one, two};
        QTest::newRow("to another playlist leaves the selection") << 2 << QStringList{one};
    }
    void add() {
        QFETCH(int, target);
        QFETCH(QStringList, selectionAfter);

        // The library shows playlist 1.
        _app->selectPlaylist(std::optional<int>(1), std::optional<QStringList>(QStringList{one}));
        auto d = dialogs();
        d->add(target, {two});
        // The dialog closes with the choice; the refresh must not need it.
        d.reset();
        QTRY_VERIFY(members(target).contains(two));
        // Adding to playlist 1 refreshes the selection to {one, two}; adding to playlist 2 leaves
        // {one}.
        QTRY_COMPARE(_app->selectedPlaylistPaths(), std::optional<QStringList>(selectionAfter));
        QCOMPARE(_app->selectedPlaylistId(), std::optional<int>(1));
    }

    void remove_data() {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QVariant>("selectedAfter");

        // An invalid QVariant means no playlist stays selected.
        QTest::newRow("the shown playlist falls back to ALL AUDIO") << 1 << QVariant();
        QTest::newRow("another playlist keeps the selection") << 2 << QVariant(1);
    }
    void remove() {
        QFETCH(int, deleted);
        QFETCH(QVariant, selectedAfter);

        _app->selectPlaylist(std::optional<int>(1), std::optional<QStringList>(QStringList{one}));
        auto d = dialogs();
        d->remove(deleted);
        // Waits until the deleted playlist's name is gone from the service.
        QTRY_COMPARE(idOf(deleted == 1 ? "Road Trip" : "Gym"), qint64(-1));
        const std::optional<int> id = _app->selectedPlaylistId();
        QCOMPARE(id.has_value(), selectedAfter.isValid());
        if (id)
            QCOMPARE(*id, selectedAfter.toInt());
    }

    // The list the ADD dialog offers, in list order, follows the library.
    void playlistsFollowTheLibrary() {
        auto d = dialogs();
        QCOMPARE(d->playlists().size(), 2);
        QCOMPARE(d->playlists().at(0).toMap().value("name").toString(), QString("Road Trip"));
        // Created through the service, not the dialog; the dialog's list must still grow to
        // include it.
        run(_svc->createPlaylist("Later"));
        QTRY_COMPARE(d->playlists().size(), 3);
        QCOMPARE(d->playlists().at(2).toMap().value("name").toString(), QString("Later"));
    }
};

QTEST_GUILESS_MAIN(TestPlaylistDialogs)
#include "test_playlist_dialogs.moc"
