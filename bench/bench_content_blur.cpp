// The visualizer's backdrop for a 1000 x 1000 cover at 1600 x 900: the time
// from a new path to the first frame presented with the picture, and the
// longest single event the UI thread delivered meanwhile (what a user would
// feel as a stall), with what it was. The window's frame events (sync and,
// with the basic render loop, the render) are shown apart. Then the shares
// alone: the UI thread's read of the cover from the database, in one go and
// in the pieces the picture reads it in, and the worker's decode and backdrop.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" bench_content_blur
#include "library/database.h"
#include "library/library_service.h"
#include "modules/main/content/artwork_picture.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <time.h>
#include <vector>

namespace {

// The UI thread's own CPU time: on a loaded machine an event's wall time
// also counts the time the thread waited for a core.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Times every event delivery while watching, by the wall clock and by the
// thread's CPU time.
class BenchApp : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool watching = false;
    qint64 longestNs = 0;      // any event but the window's frame
    qint64 longestCpuNs = 0;   // the same events, CPU time
    qint64 longestFrameNs = 0; // the window's UpdateRequest (sync, maybe render)
    QObject* window = nullptr;
    QString longestWhat;    // receiver class and event type of the longest
    QString longestCpuWhat; // and of the one that took the most CPU

    bool notify(QObject* receiver, QEvent* event) override {
        if (!watching)
            return QGuiApplication::notify(receiver, event);
        const bool frame = receiver == window && event->type() == QEvent::UpdateRequest;
        // Read before delivery: a receiver may be gone after it (a timer
        // that resumes a coroutine ends with that coroutine's frame).
        const char* className = receiver->metaObject()->className();
        const int type = int(event->type());
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNs();
        const bool handled = QGuiApplication::notify(receiver, event);
        const qint64 cpu = threadCpuNs() - cpuStart;
        const qint64 ns = clock.nsecsElapsed();
        if (frame) {
            longestFrameNs = std::max(longestFrameNs, ns);
            return handled;
        }
        const QString what = QStringLiteral("%1, event %2").arg(QString::fromLatin1(className)).arg(type);
        if (ns > longestNs) {
            longestNs = ns;
            longestWhat = what;
        }
        if (cpu > longestCpuNs) {
            longestCpuNs = cpu;
            longestCpuWhat = what;
        }
        return handled;
    }
};

// A cover with detail everywhere (so JPEG keeps it large and the blur has
// work to do), different for each seed.
QByteArray cover(int seed) {
    QImage img(1000, 1000, QImage::Format_RGB32);
    for (int y = 0; y < 1000; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < 1000; ++x) {
            const unsigned n = unsigned(x * 73856093u ^ y * 19349663u ^ unsigned(seed) * 83492791u);
            line[x] = qRgb((x + seed * 40) % 256, (y * 3 / 4 + int(n % 32)) % 256, int((n >> 8) % 256));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 90);
    return bytes;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    BenchApp app(argc, argv);
    QTemporaryDir dir;
    const int runs = 12;
    AppDatabase db(dir.filePath(QStringLiteral("blur.sqlite")));
    std::vector<QByteArray> covers;
    for (int i = 0; i < runs; ++i) {
        covers.push_back(cover(i));
        TrackTags tags;
        tags.title = QStringLiteral("Track %1").arg(i);
        tags.artwork = covers.back();
        db.insertTrack(QStringLiteral("/music/%1.flac").arg(i), false, false, tags);
    }
    LibraryService library(&db);

    QQuickView view;
    view.resize(1600, 900);
    view.setColor(Qt::black);
    auto* picture = new ArtworkPicture(view.contentItem());
    picture->setLibrary(&library);
    picture->setSize(QSizeF(1600, 900));
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "no window (run under Xvfb)\n");
        return 1;
    }
    app.window = &view;
    // Presented frames (the threaded render loop swaps on its own thread).
    std::atomic<int> swaps{0};
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [&swaps] { ++swaps; }, Qt::DirectConnection);

    std::printf("cover JPEG %lld KB, area 1600 x 900, %d covers\n", (long long)(covers[0].size() / 1024),
                runs);
    std::vector<double> done;
    qint64 longest = 0, longestCpu = 0, longestFrame = 0;
    QString longestWhat, longestCpuWhat;
    for (int i = 0; i < runs; ++i) {
        QSignalSpy ready(picture, &ArtworkPicture::pictureReady);
        app.longestNs = app.longestCpuNs = app.longestFrameNs = 0;
        app.watching = true;
        QElapsedTimer clock;
        clock.start();
        picture->setPath(QStringLiteral("/music/%1.flac").arg(i));
        if (!ready.wait(5000)) {
            std::fprintf(stderr, "no picture for cover %d\n", i);
            return 1;
        }
        // Ready means handed to the item; done means the next frame shows it.
        const int before = swaps;
        QElapsedTimer cap;
        cap.start();
        while (swaps == before && cap.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double ms = clock.nsecsElapsed() / 1e6;
        app.watching = false;
        // The first run also starts the pool's thread: shown, not counted.
        if (i > 0) {
            done.push_back(ms);
            if (app.longestNs > longest) {
                longest = app.longestNs;
                longestWhat = app.longestWhat;
            }
            if (app.longestCpuNs > longestCpu) {
                longestCpu = app.longestCpuNs;
                longestCpuWhat = app.longestCpuWhat;
            }
            longestFrame = std::max(longestFrame, app.longestFrameNs);
        } else {
            std::printf("first run (thread start)  %.1f ms\n", ms);
        }
    }
    const double medianMs = median(done), worstMs = *std::max_element(done.begin(), done.end());
    const double blockedMs = longest / 1e6;
    std::printf("path to picture on screen  median %.1f ms, worst %.1f ms (limit 150)  %s\n", medianMs,
                worstMs, worstMs <= 150 ? "ok" : "OVER");
    std::printf("longest UI-thread event    %.3f ms (limit 1)  %s  [%s]\n", blockedMs,
                blockedMs <= 1 ? "ok" : "OVER", qPrintable(longestWhat));
    std::printf("  by the thread's CPU time %.3f ms (limit 1)  %s  [%s]\n", longestCpu / 1e6,
                longestCpu <= 1'000'000 ? "ok" : "OVER", qPrintable(longestCpuWhat));
    std::printf("longest window frame event %.3f ms (sync; includes the render with the basic loop)\n",
                longestFrame / 1e6);

    // The cover's bytes from the database in one go, for comparison (a fresh
    // library, so nothing is cached).
    {
        LibraryService cold(&db);
        std::vector<double> read;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray bytes = cold.artworkFor(QStringLiteral("/music/%1.flac").arg(i));
            read.push_back(clock.nsecsElapsed() / 1e6);
            if (bytes.isEmpty())
                return 1;
        }
        std::printf("UI thread: cover read in one go median %.3f ms, best %.3f ms, worst %.3f ms\n",
                    median(read), *std::min_element(read.begin(), read.end()),
                    *std::max_element(read.begin(), read.end()));
    }
    // The same covers read in pieces across turns, as the picture reads
    // them: the longest single step (the first piece, read inside the call,
    // or any later event) and the time to the whole cover.
    {
        LibraryService cold(&db);
        std::vector<double> step, stepCpu, whole;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const qint64 cpuStart = threadCpuNs();
            QCoro::Task<QByteArray> read = cold.readArtwork(QStringLiteral("/music/%1.flac").arg(i));
            const qint64 firstNs = clock.nsecsElapsed();
            const qint64 firstCpuNs = threadCpuNs() - cpuStart;
            app.longestNs = app.longestCpuNs = 0;
            app.watching = true;
            while (!read.isReady() && clock.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            app.watching = false;
            whole.push_back(clock.nsecsElapsed() / 1e6);
            step.push_back(std::max(firstNs, app.longestNs) / 1e6);
            stepCpu.push_back(std::max(firstCpuNs, app.longestCpuNs) / 1e6);
            if (!read.isReady())
                return 1;
        }
        std::printf("UI thread: piecewise read (%d KiB pieces), longest step median %.3f ms, worst %.3f ms "
                    "(limit 1); whole cover median %.1f ms\n",
                    cold.artworkChunkBytes() / 1024, median(step), *std::max_element(step.begin(), step.end()),
                    median(whole));
        std::printf("  longest step by the thread's CPU time median %.3f ms, worst %.3f ms\n", median(stepCpu),
                    *std::max_element(stepCpu.begin(), stepCpu.end()));
    }
    // The worker's share, on this thread: decode and backdrop.
    std::vector<double> decode, render;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QImage img = QImage::fromData(covers[size_t(i)]);
        decode.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        const QImage out = ArtworkPicture::renderBackdrop(img, QSize(1600, 900));
        render.push_back(clock.nsecsElapsed() / 1e6);
        if (out.isNull())
            return 1;
    }
    std::printf("worker: decode median %.1f ms, backdrop median %.1f ms\n", median(decode), median(render));
    return worstMs <= 150 && blockedMs <= 1 ? 0 : 2;
}
