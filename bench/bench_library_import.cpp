// Imports 2,000 tagged MP3 and FLAC files with covers into a fresh library and
// prints the rate and the longest stall of the UI thread meanwhile, measured
// by a 5 ms timer that records how late it fires.
#include "library/database.h"
#include "library/library_service.h"
#include "library_service_test_seam.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

// Prepends quiet logging, no stdin reading and overwrite to the given arguments. Returns true only
// if ffmpeg exits normally with code 0 within 60 seconds, so a missing binary or a timeout also
// gives false.
bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `paths` is taken by value, so the coroutine frame keeps its own copy while it is suspended. The
// flag is set only after the import completes, and main spins the event loop until it turns true.
QCoro::Task<> run(LibraryService& lib, QStringList paths, bool& done) {
    co_await LibraryServiceTestSeam::importFlat(lib, paths);
    done = true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Holds the cover, both sources and all 2,000 copies, and is removed when main returns.
    QTemporaryDir dir;
    const QString cover = dir.filePath("cover.jpg");
    // A 300x300 noise picture: about the size of a real embedded cover.
    if (!ffmpeg(
            {"-f", "lavfi", "-i", "nullsrc=s=300x300,geq=random(1)*255:128:128", "-frames:v", "1", cover})) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    // Each -metadata pair sets one tag. Both sources, and so every copy, carry the same title,
    // artist, album, BPM and key.
    const QStringList tags{"-metadata",   "title=Bench", "-metadata", "artist=Artist", "-metadata",
                           "album=Album", "-metadata",   "TBPM=124",  "-metadata",     "TKEY=5A"};
    QStringList sources;
    for (const char* ext : {"mp3", "flac"}) {
        const QString out = dir.filePath(QStringLiteral("source.") + ext);
        // The audio stream comes from input 0 (a 3-second sine) and the picture from input 1 (the
        // cover). The picture is copied unchanged and marked as an attached picture.
        if (!ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=duration=3", "-i", cover, "-map", "0:a", "-map",
                                "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"} +
                    tags + QStringList{out})) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        sources << out;
    }
    const int count = 2000;
    QStringList paths;
    QDir().mkpath(dir.filePath("files"));
    for (int i = 0; i < count; ++i) {
        // Index parity alternates the sources. With count 2000 that gives 1000 of each format,
        // e.g. i=7 copies source.flac to files/7.flac.
        const QString& source = sources[i % 2];
        const QString path =
            dir.filePath(QStringLiteral("files/%1.%2").arg(i).arg(QFileInfo(source).suffix()));
        QFile::copy(source, path);
        paths << path;
    }

    // Cold pass fills the page cache; the warm pass is what is reported.
    for (const char* pass : {"cold", "warm"}) {
        // Each pass gets its own empty database, so the warm pass imports into a fresh library
        // rather than one already holding the files.
        QTemporaryDir dbDir;
        AppDatabase db(dbDir.filePath("library.sqlite"));
        LibraryService lib(&db);
        // Waits for the service to finish loading, so the load is not timed as part of the import.
        while (!lib.isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

        qint64 worstLateness = 0;
        QElapsedTimer tick;
        tick.start();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout,
                         [&]() { worstLateness = std::max(worstLateness, tick.restart() - 5); });

        bool done = false;
        QElapsedTimer clock;
        clock.start();
        probe.start();
        // Not awaited here: the loop below runs the events that carry the import until `done` is
        // set.
        run(lib, paths, done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // The rate divides `count`, not the number of tracks imported, by the time, with the time
        // clamped to at least 1 ms. For example, 2000 files in 4000 ms prints 500 files/s.
        const qint64 ms = clock.elapsed();
        probe.stop();
        std::printf(
            "%s: imported %lld files (%d with covers) in %lld ms: %.0f files/s, longest UI stall %lld ms\n",
            pass, qlonglong(lib.tracks().size()), count, qlonglong(ms),
            count * 1000.0 / std::max<qint64>(ms, 1), qlonglong(worstLateness));
        lib.dispose();
    }
    return 0;
}
