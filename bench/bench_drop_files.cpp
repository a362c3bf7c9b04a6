// Drops a folder of 1,000 media files on the queue, the way the queue's drop
// zone does, with a tag parser that answers at once (the parser's own cost
// is not what this measures), and prints how long the drop took until the
// queue held every file, against the 2 s it must stay under.
// Usage: bench_drop_files [files=1000]
#include "library/database.h"
#include "library/library_service.h"
#include "playback/drop_handling.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {
QCoro::Task<> drop(DropHandling::Context context, QStringList paths, bool& done) {
    co_await DropHandling::dropToQueue(std::move(context), std::move(paths));
    done = true;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 1000;
    QTemporaryDir dir;
    const QString folder = dir.filePath("dropped");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/%2.%3").arg(folder).arg(i, 4, 10, QChar('0')).arg(i % 2 ? "flac" : "mp3"));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }

    AppDatabase db(dir.filePath("library.sqlite"));
    LibraryService library(&db);
    library.setTagParser([](QString path) -> QCoro::Task<std::optional<TrackTags>> {
        TrackTags tags;
        tags.title = QFileInfo(path).completeBaseName();
        tags.duration = 180;
        co_return tags;
    });
    while (!library.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

    DropHandling::Context context;
    context.library = &library;
    context.currentPath = [] { return std::optional<QString>(QStringLiteral("/playing/already.mp3")); };
    context.play = [](QString) -> QCoro::Task<> { co_return; };

    bool done = false;
    QElapsedTimer clock;
    clock.start();
    drop(context, {folder}, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const qint64 ms = clock.elapsed();
    const qsizetype queued = library.queue().size();
    std::printf("dropped a folder of %d files on the queue: %lld queued in %lld ms (limit 2000 ms)%s\n", count,
                qlonglong(queued), qlonglong(ms), ms <= 2000 && queued == count ? "" : "  OVER");
    library.dispose();
    return queued == count ? 0 : 1;
}
