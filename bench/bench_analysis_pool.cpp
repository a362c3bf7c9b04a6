// Analysis throughput: 40 one-minute MP3 files measured by the worker pool
// (as many workers as the machine gets) and by a single worker, for tempo and
// for key. Prints tracks per minute and the ratio.

#include "analysis/bpm_worker_pool.h"
#include "analysis/keyfinder_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

// Every measure() call analyzes all of these files, so each printed found count is out of this
// number.
constexpr int fileCount = 40;

// One minute of a four-on-the-floor loop over an A-minor pad at 124 BPM,
// rendered by FFmpeg itself to MP3; the files are copies under other names.
bool makeFiles(const QString& folder, QStringList& paths) {
    const QString first = folder + QStringLiteral("/track00.mp3");
    const QString expr = QStringLiteral("0.5*sin(2*PI*55*t)*exp(-mod(t,60/124)*12)"
                                        "+0.08*(sin(2*PI*220*t)+sin(2*PI*261.63*t)+sin(2*PI*329.63*t))"
                                        "+0.2*(random(0)-0.5)*exp(-mod(t+30/124,60/124)*40)");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Commas in the expression are escaped because the lavfi filter graph would otherwise read
    // them as separators between filter options.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("aevalsrc=%1:s=44100:d=60")
                      .arg(QString(expr).replace(QLatin1Char(','), QStringLiteral("\\,"))),
                  "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k", first});
    // The wait is capped at 120 s. A timeout, a failed start or a nonzero exit makes this return
    // false, and main then reports the failure and exits with 1.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return false;
    paths << first;
    // The copies are numbered zero-padded to two digits, for example i = 7 gives track07.mp3. A
    // failed copy returns at once and leaves paths filled only up to the last good file.
    for (int i = 1; i < fileCount; ++i) {
        const QString copy = folder + QStringLiteral("/track%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        if (!QFile::copy(first, copy))
            return false;
        paths << copy;
    }
    return true;
}

struct Figure {
    double tracksPerMinute = 0;
    // Counts results that carry a tempo or a key, whichever the mode produced.
    int found = 0;
    QString sample; // one answer, to show what was measured
};

// A fresh pool is spawned on each call. Its startup happens before the timer starts, so it is not
// part of the figure.
Figure measure(const QStringList& paths, AnalysisMode mode, int workers, const std::optional<QString>& keyTool) {
    auto pool =
        QCoro::waitFor(BpmWorkerPool::spawn(QStringLiteral("ffmpeg"), keyTool, AnalysisLimits(), workers));
    Figure figure;
    QElapsedTimer timer;
    timer.start();
    // The callback runs once per result. The sample is taken from the first result only: a tempo
    // with two decimals, else the key, else "none".
    QCoro::waitFor(pool->analyze(paths, mode, [&](const BpmResult& r) {
        if (r.bpm || r.key)
            ++figure.found;
        if (figure.sample.isEmpty())
            figure.sample =
                r.bpm ? QString::number(*r.bpm, 'f', 2) + QStringLiteral(" BPM") : r.key.value_or("none");
    }));
    // For example, 40 files in 20000 ms give 40 × 60000 / 20000 = 120 tracks per minute. The floor
    // of 1 ms keeps a zero elapsed time from dividing by zero.
    figure.tracksPerMinute = paths.size() * 60000.0 / std::max<qint64>(1, timer.elapsed());
    return figure;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList paths;
    if (!dir.isValid() || !makeFiles(dir.path(), paths)) {
        std::fprintf(stderr, "could not render the test files with ffmpeg\n");
        return 1;
    }
    const int poolSize = BpmWorkerPool::workerCountFor(QThread::idealThreadCount());
    const std::optional<QString> keyTool =
        KeyFinderLocator::resolveIn(QCoreApplication::applicationDirPath());
    std::printf("analysis of %d one-minute MP3 files, %d processors, pool of %d workers\n", fileCount,
                QThread::idealThreadCount(), poolSize);

    for (AnalysisMode mode : {AnalysisMode::tempo, AnalysisMode::key}) {
        const char* name = mode == AnalysisMode::tempo ? "tempo" : "key";
        if (mode == AnalysisMode::key && !keyTool) {
            std::printf("%-5s  skipped: no key tool beside this program\n", name);
            continue;
        }
        // The single worker runs first and the pool second, on the same files. The ratio is pooled
        // over single, so 120 against 30 prints 4.00x.
        const Figure single = measure(paths, mode, 1, keyTool);
        const Figure pooled = measure(paths, mode, poolSize, keyTool);
        std::printf("%-5s  one worker %7.1f tracks/min (%d/%d found)   pool %7.1f tracks/min (%d/%d found)   "
                    "speed-up %.2fx   (answer: %s)\n",
                    name, single.tracksPerMinute, single.found, fileCount, pooled.tracksPerMinute,
                    pooled.found, fileCount, pooled.tracksPerMinute / single.tracksPerMinute,
                    qPrintable(pooled.sample));
    }
    return 0;
}
