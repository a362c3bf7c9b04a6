// Times the library top bar and the playlist panel on a large library, as
// the UI thread sees them: the section counts redone on a track change
// (target under 5 ms), how many counts an accent animation redoes (target
// none), PLAY ALL of the whole library (the time it blocks the UI, target
// under 1 s, and until the queue holds it) and a FAVORITES drop of 500
// tracks (target under 200 ms).
// Usage: bench_library_panels [tracks=100000]
#include "library_fixture.h"
#include "library/library_service.h"
#include "modules/main/library/library_top_bar_controller.h"
#include "modules/main/library/playlist_panel_controller.h"
#include "state/app_state.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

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

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    QTextStream out(stdout);
    const QString file = dir.filePath("panels.sqlite");
    {
        AppDatabase builder(file);
        LibraryFixture::build(builder, count, 0);
    }
    AppDatabase db(file);
    LibraryService library(&db);
    while (!library.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    AppState state;
    // Paths only: a copy of the track list held here would make the
    // library's first write copy all of it, a cost the program does not have.
    QStringList paths;
    paths.reserve(library.trackCount());
    for (const Track& t : library.tracks())
        paths << t.path;

    PlaylistPanelController::Context pc;
    pc.library = &library;
    pc.app = &state;
    PlaylistPanelController panel(pc);

    // One favourite flipped per run: one track change, one recount. The
    // first write after the load also builds the library's path index once.
    const int before = panel.countRuns();
    const int flips = 9;
    QList<double> flipMs;
    for (int run = 0; run < flips; ++run) {
        QElapsedTimer flip;
        flip.start();
        library.setFavorites({paths[run * 7]}, run % 2 == 0);
        flipMs << flip.nsecsElapsed() / 1e6;
    }
    const int recounts = panel.countRuns() - before;
    double laterMs = 0;
    for (int run = 1; run < flips; ++run)
        laterMs += flipMs[run] / (flips - 1);
    const double countMs = medianMs(5, [&](int run) { library.setFavorites({paths[run * 11]}, true); });

    const int beforeAccent = panel.countRuns();
    state.setAccentColor(Sonavell::AccentColors::pink);
    spin(500);
    const int accentRecounts = panel.countRuns() - beforeAccent;

    QStringList drop;
    for (int i = 0; i < 500; ++i)
        drop << paths[(qsizetype(i) * 197 + 5) % paths.size()];
    const double dropMs = medianMs(1, [&](int) { panel.dropOnFavorites(drop); });

    LibraryTopBarController::Context tc;
    tc.library = &library;
    tc.app = &state;
    tc.currentPath = [] { return std::optional<QString>(); };
    tc.play = [](QString) -> QCoro::Task<> { co_return; };
    LibraryTopBarController bar(tc);
    state.selectPlaylist(std::nullopt);
    QElapsedTimer playAll;
    playAll.start();
    bar.press(QStringLiteral("playAll"));
    const double blockedMs = playAll.nsecsElapsed() / 1e6;
    while (library.queueCount() < count && playAll.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double queuedMs = playAll.nsecsElapsed() / 1e6;

    out << "library of " << library.trackCount() << " tracks\n";
    out << "section counts per track change: " << countMs << " ms median (target < 5); favourite flips "
        << laterMs << " ms on average after the first, the first " << flipMs[0]
        << " ms with the library's path index; " << recounts << " recounts for " << flips << " changes\n";
    out << "recounts during an accent animation: " << accentRecounts << " (target 0)\n";
    out << "FAVORITES drop of 500: " << dropMs << " ms (target < 200)\n";
    out << "PLAY ALL of " << count << ": UI blocked " << blockedMs << " ms (target < 1000), queue filled after "
        << queuedMs << " ms (" << library.queueCount() << " queued)\n";
    return 0;
}
