// Serves covers through the artwork provider the way a scrolling track table
// asks for them: all at once, from a loader thread like the engine's, at a
// row-cell size. Prints the time until the last one is served and the longest
// the UI thread went without turning its event loop meanwhile (a 1 ms timer
// records the largest gap between its ticks), first with the cover bytes read
// from the database, then from the byte cache; and, for comparison, what the
// same reads and decodes cost when done on the UI thread itself.
// Usage: bench_artwork_provider [covers=200] [cell=48]
#include "library/artwork_image_provider.h"
#include "library/database.h"
#include "library/library_service.h"
#include "bench_covers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

QString pathFor(int i) {
    return QStringLiteral("/music/artist %1/album %2/%3 - track.flac").arg(i % 50).arg(i % 100).arg(i);
}

// The CPU time this thread has used: on a busy machine the wall clock also
// counts the time the scheduler gave to other programs.
qint64 threadCpuNs() {
#ifdef Q_OS_UNIX
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#else
    static QElapsedTimer wall;
    if (!wall.isValid())
        wall.start();
    return wall.nsecsElapsed();
#endif
}

// Times every event the UI thread delivers to the application object: the
// provider's fetch slices are queued calls to it.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver != this || event->type() != QEvent::MetaCall)
            return QGuiApplication::notify(receiver, event);
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuNs();
        const bool handled = QGuiApplication::notify(receiver, event);
        longestSliceNs = std::max(longestSliceNs, wall.nsecsElapsed());
        longestSliceCpuNs = std::max(longestSliceCpuNs, threadCpuNs() - cpu);
        ++slices;
        return handled;
    }
    void reset() { longestSliceNs = longestSliceCpuNs = slices = 0; }
    qint64 longestSliceNs = 0;
    qint64 longestSliceCpuNs = 0;
    int slices = 0;
};

// The largest gap between two ticks of a 1 ms timer on this thread.
class StallMeter {
public:
    StallMeter() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _longestNs = std::max(_longestNs, _sinceTick.nsecsElapsed());
            _sinceTick.restart();
        });
    }
    void start() {
        _longestNs = 0;
        _sinceTick.start();
        _timer.start();
    }
    double longestMs() const { return _longestNs / 1e6; }

private:
    QTimer _timer;
    QElapsedTimer _sinceTick;
    qint64 _longestNs = 0;
};

struct Round {
    double totalMs;
    double longestSliceMs;
    double longestSliceCpuMs;
    int slices;
    double longestGapMs;
    double idleGapMs;
    int withImage;
};

Round serveAll(ArtworkImageProvider& provider, int covers, QSize cell) {
    StallMeter meter;
    // What the meter reads while nothing is asked: the floor of its figure.
    meter.start();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double idleGapMs = meter.longestMs();

    std::vector<std::unique_ptr<QQuickImageResponse>> responses(covers);
    std::atomic_int served = 0;
    std::atomic<qint64> lastServedNs = 0;
    QElapsedTimer clock;
    std::unique_ptr<QThread> loader(QThread::create([&] {
        for (int i = 0; i < covers; ++i) {
            auto* response = provider.requestImageResponse(
                QString::fromLatin1(QUrl::toPercentEncoding(pathFor(i))) + QStringLiteral("?rev=1"), cell);
            QObject::connect(
                response, &QQuickImageResponse::finished, response,
                [&] {
                    lastServedNs = clock.nsecsElapsed();
                    ++served;
                },
                Qt::DirectConnection);
            responses[i].reset(response);
        }
    }));
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    app->reset();
    meter.start();
    clock.start();
    loader->start();
    while (served.load() < covers && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (served.load() < covers) {
        QTextStream(stdout) << "only " << served.load() << " of " << covers << " served after a minute\n";
        std::exit(1);
    }
    const double longestGapMs = meter.longestMs();
    loader->wait();

    int withImage = 0;
    for (const auto& response : responses) {
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        if (factory && factory->textureSize() == cell)
            ++withImage;
    }
    return {lastServedNs.load() / 1e6, app->longestSliceNs / 1e6, app->longestSliceCpuNs / 1e6, app->slices,
            longestGapMs,   idleGapMs,  withImage};
}

} // namespace

int main(int argc, char** argv) {
    // Texture factories need a GUI application; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int covers = argc > 1 ? QString(argv[1]).toInt() : 200;
    const int side = argc > 2 ? QString(argv[2]).toInt() : 48;
    const QSize cell(side, side);
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.sqlite"));
    qint64 coverBytes = 0;
    {
        AppDatabase builder(file);
        sql::Transaction tx(builder.connection());
        for (int i = 0; i < covers; ++i) {
            TrackTags tags;
            tags.title = QStringLiteral("Track %1").arg(i);
            tags.artwork = BenchCovers::make(i);
            coverBytes += tags.artwork->size();
            builder.insertTrack(pathFor(i), false, false, tags);
        }
        tx.commit();
    }
    AppDatabase db(file);
    LibraryService library(&db);
    while (!library.isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ArtworkImageProvider provider(&library);

    out << "covers: " << covers << " (JPEG and PNG, 300-500 px, " << coverBytes / covers / 1024
        << " KB on average), cell " << side << "x" << side << ", decode threads up to "
        << std::clamp(QThread::idealThreadCount() - 1, 1, 4) << Qt::endl;
    const char* names[] = {"bytes from the database", "bytes from the cache"};
    for (const char* name : names) {
        const Round round = serveAll(provider, covers, cell);
        out << QStringLiteral("%1: all served in %2 ms\n"
                              "  UI thread: %3 fetch slices, the longest %4 ms (%5 ms of its CPU time)\n"
                              "  longest gap between 1 ms timer ticks %6 ms (%7 ms while idle)\n"
                              "  %8/%9 covers at cell size\n")
                   .arg(QLatin1String(name))
                   .arg(round.totalMs, 0, 'f', 1)
                   .arg(round.slices)
                   .arg(round.longestSliceMs, 0, 'f', 2)
                   .arg(round.longestSliceCpuMs, 0, 'f', 2)
                   .arg(round.longestGapMs, 0, 'f', 2)
                   .arg(round.idleGapMs, 0, 'f', 2)
                   .arg(round.withImage)
                   .arg(covers)
            << Qt::flush;
    }

    // The same work done on the UI thread, as one block per cover.
    QElapsedTimer clock;
    qint64 longestNs = 0;
    clock.start();
    for (int i = 0; i < covers; ++i) {
        QElapsedTimer one;
        one.start();
        const QImage image = ArtworkImageProvider::decode(library.artworkFor(pathFor(i)), cell, nullptr);
        longestNs = std::max(longestNs, one.nsecsElapsed());
        if (image.isNull())
            out << "cover " << i << " did not decode\n";
    }
    out << QStringLiteral("on the UI thread instead: %1 ms in all, %2 ms for the slowest cover\n")
               .arg(clock.nsecsElapsed() / 1e6, 0, 'f', 1)
               .arg(longestNs / 1e6, 0, 'f', 2);
    return 0;
}
