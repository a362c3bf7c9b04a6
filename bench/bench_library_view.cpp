// Times the library view's rows on a large library, as the UI thread sees
// them: the first preparation (target under 300 ms), a section switch (under
// 30 ms), a search keystroke with TITLE sorted (under 15 ms) and deleting the
// query again, the TITLE sort
// (under 80 ms), a favourite toggle (under 30 ms, no reset), the rows'
// memory (under 60 MB), a SIZE sort (the UI thread reads no length; the
// lengths are read on a worker and the order follows) and an activation with
// the whole library queued (UI blocked under 100 ms).
// Usage: bench_library_view [tracks=100000]
#include "library_fixture.h"
#include "library/library_service.h"
#include "modules/main/library/file_size_cache.h"
#include "modules/main/library/library_actions.h"
#include "modules/main/library/library_rows.h"
#include "state/app_state.h"
#include "utils/async.h"
#include "utils/service_registry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

// Milliseconds until the condition holds, running the event loop.
double until(const std::function<bool()>& done, int capMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < capMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return timer.nsecsElapsed() / 1e6;
}

// Milliseconds of the next rebuild of the rows after the step, the model's
// update included.
double rebuildMs(LibraryRows& rows, const std::function<void()>& step) {
    const int before = rows.rebuildCount();
    QElapsedTimer timer;
    timer.start();
    step();
    until([&] { return rows.rebuildCount() > before; });
    QCoreApplication::processEvents(); // the model's update of that turn
    return timer.nsecsElapsed() / 1e6;
}

QCoro::Task<> queueAll(LibraryService* library, QStringList paths, bool* done) {
    co_await library->addAllToQueue(std::move(paths));
    *done = true;
}

double ms(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    QTextStream out(stdout);
    const QString file = dir.filePath("view.sqlite");
    {
        AppDatabase builder(file);
        LibraryFixture::build(builder, count, 0);
    }
    AppDatabase db(file);
    LibraryService library(&db);
    until([&] { return library.isLoaded(); });
    AppState state;
    const QList<Track> tracks = library.tracks();
    QStringList favourites;
    for (int i = 0; i < count; i += 10)
        favourites << tracks[i].path;
    library.setFavorites(favourites, true);
    QCoreApplication::processEvents();

    // Counts where lengths are read: the UI thread should read none.
    auto* sizes = new FileSizeCache;
    auto uiReads = std::make_shared<std::atomic<int>>(0);
    sizes->setReader([uiReads, ui = QThread::currentThread()](const QString& path) {
        if (QThread::currentThread() == ui)
            ++*uiReads;
        return FileSizeCache::readLength(path);
    });
    ServiceRegistry::set<FileSizeCache>(sizes);

    // Building and loading the library freed a lot: without handing those
    // pages back first, the rows would fill them and the resident figure
    // below would not see it.
    LibraryFixture::releaseFreePages();
    const double rssBefore = LibraryFixture::residentMb();
    const double heapBefore = LibraryFixture::heapInUseMb();
    auto rows = std::make_unique<LibraryRows>(&library, &state);
    QElapsedTimer first;
    first.start();
    until([&] { return rows->rebuildCount() > 0; });
    QCoreApplication::processEvents();
    const double firstMs = first.nsecsElapsed() / 1e6;
    const double rowsMb = LibraryFixture::residentMb() - rssBefore;
    const double rowsHeapMb = LibraryFixture::heapInUseMb() - heapBefore;
    ZTableModel* model = rows->model();

    const double toFavourites = rebuildMs(*rows, [&] { state.selectPlaylist(std::optional<int>(-1)); });
    const double toAll = rebuildMs(*rows, [&] { state.selectPlaylist(std::nullopt); });

    const double titleSortMs = ms([&] { model->setSort(QStringLiteral("title"), false); });

    double worstKey = 0;
    QString query;
    for (const QChar c : QStringLiteral("track 12")) {
        query += c;
        worstKey = std::max(worstKey, rebuildMs(*rows, [&] { state.setLibrarySearchQuery(query); }));
    }
    const int shownAfterSearch = model->count();
    // What the rows hold once sorted and searched (the sort keys, the key
    // index a lookup made), from the same starting point.
    model->positionOf(tracks[0].path);
    const double searchedMb = LibraryFixture::residentMb() - rssBefore;
    const double searchedHeapMb = LibraryFixture::heapInUseMb() - heapBefore;
    // Deleting the query again, one character at a time, back to all rows.
    double worstBack = 0;
    while (!query.isEmpty()) {
        query.chop(1);
        worstBack = std::max(worstBack, rebuildMs(*rows, [&] { state.setLibrarySearchQuery(query); }));
    }

    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    const double toggleMs = rebuildMs(*rows, [&] { library.setFavorites({tracks[3].path}, true); });
    const int toggleResets = resets;

    QElapsedTimer sizeSort;
    sizeSort.start();
    model->setSort(QStringLiteral("filesize"), true);
    const double sizeBlockedMs = sizeSort.nsecsElapsed() / 1e6;
    until([&] { return sizes->cached(tracks.last().path).has_value() && sizes->pending() == 0; });
    QCoreApplication::processEvents();
    const double sizeDoneMs = sizeSort.nsecsElapsed() / 1e6;
    model->setSort(QString(), false);
    QCoreApplication::processEvents();

    // The whole library queued, then a row activated in ALL AUDIO.
    QStringList all;
    for (const Track& t : tracks)
        all << t.path;
    bool queued = false;
    fireAndForget(queueAll(&library, all, &queued), QStringLiteral("queue"));
    until([&] { return queued; });
    LibraryActions actions;
    LibraryActions::Context ac;
    ac.library = &library;
    ac.app = &state;
    ac.currentPath = [] { return std::optional<QString>(); };
    ac.play = [](QString) -> QCoro::Task<> { co_return; };
    ac.stopIfPlaying = [](QString) -> QCoro::Task<> { co_return; };
    actions.setContext(ac);
    actions.setRows(rows.get());
    const QString target = tracks[count / 2].path;
    QElapsedTimer activation;
    activation.start();
    actions.activate(target);
    const double activateBlockedMs = activation.nsecsElapsed() / 1e6;
    until([&] { return !library.queue().isEmpty() && library.queue().first().path == target; });
    const double activateDoneMs = activation.nsecsElapsed() / 1e6;

    out << "library of " << library.trackCount() << " tracks\n";
    out << "first preparation: " << firstMs << " ms (target < 300); rows' memory " << rowsMb
        << " MB (target < 60; allocated " << rowsHeapMb << " MB)\n";
    out << "rows' memory with TITLE sorted and searched: " << searchedMb << " MB (allocated " << searchedHeapMb
        << " MB)\n";
    out << "section switch: to FAVORITES " << toFavourites << " ms, back to ALL AUDIO " << toAll
        << " ms (target < 30)\n";
    out << "TITLE sort: " << titleSortMs << " ms (target < 80)\n";
    out << "search keystroke with TITLE sorted, worst of 8: " << worstKey << " ms (target < 15; " << shownAfterSearch
        << " rows at the end)\n";
    out << "search backspace with TITLE sorted, worst of 8: " << worstBack << " ms (" << model->count()
        << " rows at the end)\n";
    out << "favourite toggle: " << toggleMs << " ms (target < 30), " << toggleResets << " resets (target 0)\n";
    out << "SIZE sort: UI blocked " << sizeBlockedMs << " ms, order applied after " << sizeDoneMs << " ms, "
        << *uiReads << " lengths read on the UI thread (target 0)\n";
    out << "activation with " << library.queueCount() << " queued: UI blocked " << activateBlockedMs
        << " ms (target < 100), moved first after " << activateDoneMs << " ms\n";
    rows.reset();
    ServiceRegistry::set<FileSizeCache>(nullptr);
    return 0;
}
