// Times the queue side bar's rows on a queue of 100,000: the filter per
// keystroke, the rows' update after a play-count bump (which must not
// reset), and a short reorder on the UI thread with its stored positions.
// Prints each figure with its limit.
// Usage: bench_queue_side_bar [entries=100000]
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/sidebar/queue_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString file = dir.filePath("queue.sqlite");
    {
        // Scoped so this writer and its prepared statements are gone at the closing brace, before
        // the timed database is opened on the same file.
        AppDatabase db(file);
        db.open();
        sqlite3* h = db.connection().handle();
        // One transaction around all inserts, so SQLite commits once instead of once per row.
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* track = nullptr;
        sqlite3_stmt* entry = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO tracks (path, title, artist) VALUES (?, ?, ?)", -1, &track, nullptr);
        sqlite3_prepare_v2(h, "INSERT INTO queue_entries (track_path, position) VALUES (?, ?)", -1, &entry, nullptr);
        for (int i = 0; i < count; ++i) {
            // The path ties a queue entry to its track, e.g. i = 401 gives "/music/1/track
            // 401.flac".
            const QByteArray path = QString("/music/%1/track %2.flac").arg(i % 400).arg(i).toUtf8();
            // e.g. i = 4039 gives "Track 4039 of Album 39", which the typed filter below is built
            // against.
            const QByteArray title = QString("Track %1 of Album %2").arg(i).arg(i % 4000).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because path and title are destroyed
            // at the end of each iteration; the literal "Artist" outlives the statement, so
            // SQLITE_STATIC is enough.
            sqlite3_bind_text(track, 1, path.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(track, 2, title.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(track, 3, "Artist", -1, SQLITE_STATIC);
            sqlite3_step(track);
            // Reset lets the same prepared statement run again for the next row with new bindings.
            sqlite3_reset(track);
            sqlite3_bind_text(entry, 1, path.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(entry, 2, i);
            sqlite3_step(entry);
            sqlite3_reset(entry);
        }
        sqlite3_finalize(track);
        sqlite3_finalize(entry);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }
    AppDatabase db(file);
    QElapsedTimer timer;
    // Connected before the model's own slot and after it, so the time
    // between them is the model's update alone.
    LibraryService library(&db);
    QObject::connect(&library, &LibraryService::queueChanged, [&] { timer.start(); });
    // Waits up to 50 ms per pass for events until the service reports its load done, so the model
    // below starts from all count entries.
    while (!library.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QueueModel model;
    model.setLibrary(&library);
    double modelMs = 0;
    // Overwritten on every queueChanged, so each report below reads the duration of the most
    // recent emission.
    QObject::connect(&library, &LibraryService::queueChanged, [&] { modelMs = timer.nsecsElapsed() / 1e6; });
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    // The run fails from the start if the model does not show every stored entry.
    bool ok = model.rowCount() == count;
    auto report = [&](const QString& what, double ms, double limit) {
        // Two decimals, with "OVER" appended past the limit; the flush makes each line appear
        // before the next, possibly slow, step.
        out << QString("%1: %2 ms (limit %3 ms)%4\n").arg(what).arg(ms, 0, 'f', 2).arg(limit).arg(ms <= limit ? "" : "  OVER");
        out.flush();
        ok = ok && ms <= limit;
    };

    double worst = 0;
    QString typed;
    // 19 keystrokes, each a growing prefix passed to setQuery, keeping the slowest one.
    for (const QChar ch : QStringLiteral("track 9 of album 39")) {
        typed += ch;
        QElapsedTimer t;
        t.start();
        model.setQuery(typed);
        worst = std::max(worst, t.nsecsElapsed() / 1e6);
    }
    report(QString("filter per keystroke, worst of %1 (%2 rows at the end)").arg(typed.size()).arg(model.rowCount()), worst, 5);
    // The filter is cleared so the bump and the reorder work on the full row set.
    model.setQuery({});

    resets = 0;
    // The middle entry, e.g. index 50000 for 100,000 entries.
    const QString bumped = library.queue().at(count / 2).path;
    bool done = false;
    // The coroutine lambda takes everything as parameters rather than captures, since the
    // temporary lambda object is destroyed while the coroutine is still suspended at co_await.
    [](LibraryService& l, QString p, bool& flag) -> QCoro::Task<> {
        co_await l.incrementPlayCount(p);
        flag = true;
    }(library, bumped, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    report("rows' update after a play-count bump", modelMs, 5);
    if (resets != 0) {
        out << "the play-count bump reset the model\n";
        ok = false;
    }

    QElapsedTimer t;
    t.start();
    // Moves the entry at 10 to 14; timed as one call, so everything it does before returning is
    // counted.
    library.reorderQueueTrack(10, 14);
    report("short reorder on the UI thread, stored positions included", t.nsecsElapsed() / 1e6, 16);
    report("  of which the rows' update", modelMs, 5);
    if (resets != 0) {
        out << "the reorder reset the model\n";
        ok = false;
    }
    return ok ? 0 : 1;
}
