// Times the library writes that touch many rows, as the UI thread sees them:
// 500 favourites, 500 deletions (target under 200 ms each) and moving one
// entry of a 100,000-entry queue (target under 16 ms, one frame), with the
// full rewrite of the queue order for comparison.
// Usage: bench_library_writes [tracks=100000]
#include "library_fixture.h"
#include "library/library_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

// Runs a task to its end on this thread's event loop.
void finish(QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [&](QCoro::Task<> t) -> QCoro::Task<> {
        co_await std::move(t);
        done = true;
    };
    auto running = wrapper(std::move(task));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The median of `runs` timings of `step(run)`, in milliseconds.
double medianMs(int runs, const std::function<void(int)>& step) {
    QList<double> ms;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        step(run);
        ms << timer.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    QTextStream out(stdout);
    const QString file = dir.filePath("writes.sqlite");
    {
        AppDatabase builder(file);
        LibraryFixture::build(builder, count, 0);
        QStringList paths;
        for (const Track& t : builder.getAllTracks())
            paths << t.path;
        builder.addAllToQueueDb(paths);
    }
    AppDatabase db(file);
    LibraryService library(&db);
    while (!library.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const QList<Track> tracks = library.tracks();
    const auto spread = [&](int run, int n) {
        // n paths spread over the library, different ones each run
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << tracks[(qsizetype(i) * 197 + run * 13) % tracks.size()].path;
        return paths;
    };

    const double favouritesMs =
        medianMs(5, [&](int run) { library.setFavorites(spread(run, 500), run % 2 == 0); });
    const double deletionsMs = medianMs(3, [&](int run) { finish(library.deleteTracks(spread(run + 100, 500))); });
    const int middle = library.queueCount() / 2;
    const double neighbourMs = medianMs(9, [&](int run) {
        library.reorderQueueTrack(middle + run % 2, middle + 1 - run % 2);
    });
    const double tenRowsMs = medianMs(9, [&](int run) {
        library.reorderQueueTrack(run % 2 ? middle + 10 : middle, run % 2 ? middle : middle + 10);
    });
    const double farMs = medianMs(3, [&](int run) {
        library.reorderQueueTrack(run % 2 ? library.queueCount() - 1 : 0, run % 2 ? 0 : library.queueCount() - 1);
    });
    QStringList order;
    for (const Track& t : library.queue())
        order << t.path;
    const double rewriteMs = medianMs(3, [&](int) { db.updateQueueOrder(order); });

    out << "library of " << library.trackCount() << " tracks, queue of " << library.queueCount() << "\n";
    out << "500 favourites (one transaction): " << favouritesMs << " ms (target < 200)\n";
    out << "500 deletions with queue entries and memberships: " << deletionsMs << " ms (target < 200)\n";
    out << "one-row move to the neighbouring row: " << neighbourMs << " ms (target < 16)\n";
    out << "one-row move by ten rows: " << tenRowsMs << " ms (target < 16)\n";
    out << "one-row move from one end to the other (every position changes): " << farMs << " ms\n";
    out << "rewriting every queue position (comparison): " << rewriteMs << " ms\n";
    return 0;
}
