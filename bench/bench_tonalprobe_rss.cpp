// Peak memory and speed of the key tool on a two-hour input at 44.1 hz mono,
// fed through its standard input the way the player feeds it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QtEndian>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// 16 s of an i-iv-V-i cadence in A minor, looped for the whole input.
QByteArray cadenceLoop(int rate) {
    const int chords[4][4] = {{45, 57, 60, 64}, {50, 62, 65, 69}, {40, 52, 56, 59}, {45, 57, 60, 64}};
    const int framesPerChord = 4 * rate;
    // 4 chords × 4 bytes per float × 176,400 frames = 2,822,400 bytes per loop.
    QByteArray bytes(qsizetype(4) * 4 * framesPerChord, Qt::Uninitialized);
    char* out = bytes.data();
    for (const auto& notes : chords)
        for (int i = 0; i < framesPerChord; ++i) {
            const double t = double(i) / rate;
            double s = 0.0;
            for (int note : notes) {
                const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
                // Each note is its fundamental plus a second harmonic at 0.3 of its level.
                s += std::sin(2 * std::numbers::pi * f * t) + 0.3 * std::sin(4 * std::numbers::pi * f * t);
            }
            // t restarts at 0 for each chord, so every chord decays from full level again; samples
            // are written as little-endian 32-bit floats.
            qToLittleEndian(float(0.1 * std::exp(-0.8 * t) * s), out);
            out += 4;
        }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString tool = QCoreApplication::applicationDirPath() + "/keyfinder/tonalprobe";
    const int rate = 44100;
    const qint64 seconds = 2 * 3600;
    const QByteArray loop = cadenceLoop(rate);
    // 7200 s × 44100 × 4 = 1,270,080,000 bytes, exactly 450 loops, so the last chunk is never
    // trimmed.
    const qint64 totalBytes = seconds * rate * 4;

    QProcess probe;
    probe.start(tool, {"44100", "1"});
    if (!probe.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(tool));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    for (qint64 written = 0; written < totalBytes;) {
        const qint64 n = std::min<qint64>(loop.size(), totalBytes - written);
        probe.write(loop.constData(), n);
        written += n;
        // Draining after each chunk keeps at most one loop buffered in this process, so the figure
        // reflects the child.
        while (probe.bytesToWrite() > 0)
            if (!probe.waitForBytesWritten(60000))
                break;
    }
    // Closing stdin is what signals end of input; the wait has no timeout.
    probe.closeWriteChannel();
    probe.waitForFinished(-1);
    const double elapsed = timer.elapsed() / 1000.0;

    rusage usage{};
    // RUSAGE_CHILDREN covers waited-for children; ru_maxrss is in kilobytes on Linux, hence the
    // division by 1024.
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("tonalprobe on %lld s of 44.1 hz mono (%.0f MB of input): exit %d, key \"%s\"\n",
                static_cast<long long>(seconds), totalBytes / 1e6, probe.exitCode(),
                probe.readAllStandardOutput().constData());
    std::printf("tonalprobe peak RSS: %.1f MB\n", usage.ru_maxrss / 1024.0);
    // Speed as a multiple of real time: 7200 s of audio over the elapsed seconds.
    std::printf("tonalprobe wall time: %.2f s (%.0f x real time)\n", elapsed, seconds / elapsed);
    return probe.exitCode() == 0 ? 0 : 1;
}
