// Loads a library with covers through LibraryService and prints the load
// time, the resident memory and the per-call cost of trackForPath and of the
// queue getter for a small and a large library.
// Usage: bench_library_service [tracks=50000] [coverKB=200]
#include "library_fixture.h"
#include "library/library_service.h"

#include <QCoreApplication>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

namespace {

// Per-call averages in nanoseconds for one library, each over its own loop.
struct Costs {
    double indexNs; // the path index alone (isQueued)
    double trackForPathNs;
    double queueNs;
    double linearNs; // a plain search of the list, for comparison
};

// All three indexed timings use the same 200,000 keys, drawn with a stride of 7919 modulo the
// track count. With 1000 tracks, i=1 picks track 919 and i=2 picks 838. The keys are built before
// the timer starts, so only the calls are timed.
Costs perCallCosts(LibraryService& library) {
    const QList<Track> tracks = library.tracks();
    constexpr int calls = 200000;
    QStringList keys;
    for (int i = 0; i < calls; ++i)
        keys << tracks[(i * 7919) % tracks.size()].path;
    QElapsedTimer timer;
    timer.start();
    // Every result is added to `sink`, which is tested below, so the calls have an observable use
    // and cannot be removed as dead code.
    qint64 sink = 0;
    for (int i = 0; i < calls; ++i)
        sink += library.isQueued(keys[i]) ? 1 : 0;
    const double indexNs = double(timer.nsecsElapsed()) / calls;
    timer.restart();
    for (int i = 0; i < calls; ++i)
        sink += library.trackForPath(keys[i])->id;
    const double lookupNs = double(timer.nsecsElapsed()) / calls;
    timer.restart();
    for (int i = 0; i < calls; ++i)
        sink += library.queue().size();
    const double queueNs = double(timer.nsecsElapsed()) / calls;
    if (sink == 42)
        QTextStream(stdout) << "";
    // Only 2000 scans are timed, against 200,000 calls above. Each figure divides by its own
    // count, so the per-call results still compare. find_if stops at the first matching path.
    constexpr int scans = 2000;
    timer.restart();
    for (int i = 0; i < scans; ++i)
        sink += std::find_if(tracks.cbegin(), tracks.cend(), [&](const Track& t) {
                    return t.path == keys[i];
                })->id;
    const double linearNs = double(timer.nsecsElapsed()) / scans;
    return {indexNs, lookupNs, queueNs, linearNs};
}

// Builds a file, loads it, queues every track; returns the load time.
qint64 loadLibrary(const QString& file, int count, int coverKb, std::unique_ptr<AppDatabase>& db,
                   std::unique_ptr<LibraryService>& library) {
    {
        // The builder writes the fixture and queues every track, then closes at the end of this
        // block before the timed service opens the same file.
        AppDatabase builder(file);
        LibraryFixture::build(builder, count, coverKb);
        QStringList paths;
        for (const Track& t : builder.getAllTracks())
            paths << t.path;
        builder.addAllToQueueDb(paths);
    }
    // Opening the database is not timed; only constructing the service and waiting for its load
    // are. The caller's pointers own both objects, and the database must stay alive while the
    // service uses it.
    db = std::make_unique<AppDatabase>(file);
    QElapsedTimer timer;
    timer.start();
    library = std::make_unique<LibraryService>(db.get());
    while (!library->isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 50000;
    const int coverKb = argc > 2 ? QString(argv[2]).toInt() : 200;
    QTemporaryDir dir;
    QTextStream out(stdout);

    std::unique_ptr<AppDatabase> smallDb;
    std::unique_ptr<LibraryService> small;
    // A 1000-track library without covers gives the small-library figures; its load time is
    // discarded.
    loadLibrary(dir.filePath("small.sqlite"), 1000, 0, smallDb, small);
    const Costs smallCosts = perCallCosts(*small);
    // The service is released before its database, the reverse of their creation.
    small.reset();
    smallDb.reset();

    std::unique_ptr<AppDatabase> bigDb;
    std::unique_ptr<LibraryService> big;
    // Sampled after the small library is released, so the difference covers the large load and its
    // queue.
    const double rssBefore = LibraryFixture::residentMb();
    const qint64 loadMs = loadLibrary(dir.filePath("big.sqlite"), count, coverKb, bigDb, big);
    const double rssAfter = LibraryFixture::residentMb();
    const Costs bigCosts = perCallCosts(*big);

    out << "_load of " << big->tracks().size() << " tracks (covers ~" << coverKb << " KB) and a queue of "
        << big->queue().size() << ": " << loadMs << " ms\n";
    out << "RSS after the load: " << rssAfter << " MB (" << (rssAfter - rssBefore)
        << " MB more than before)\n";
    out << "path index per look-up: " << smallCosts.indexNs << " ns with 1000 tracks, " << bigCosts.indexNs
        << " ns with " << count << "\n";
    out << "trackForPath per call (look-up and copy): " << smallCosts.trackForPathNs
        << " ns with 1000 tracks, " << bigCosts.trackForPathNs << " ns with " << count << "\n";
    out << "plain list search per call (comparison): " << smallCosts.linearNs << " ns with 1000 tracks, "
        << bigCosts.linearNs << " ns with " << count << "\n";
    out << "queue getter per call: " << smallCosts.queueNs << " ns with a queue of 1000, " << bigCosts.queueNs
        << " ns with " << count << "\n";
    return 0;
}
