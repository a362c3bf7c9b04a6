/*
 * Renders two four-chord progressions and a silent track as mono 16-bit WAV files, then runs all
 * three through the BPM worker pool in key mode, with ffmpeg and the key tool from the build
 * folder. The test skips if ffmpeg is not on the PATH and fails if the key tool is missing.
 * Results come back through a per-file callback and are collected by path. The test expects one
 * result per file, a fixed key label for each progression and no key for the silence.
 */
#include "analysis/bpm_worker_pool.h"
#include "analysis/keyfinder_locator.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace {

// A mono 16-bit WAV of chords (MIDI note numbers), two seconds each, every
// note a few decaying harmonics.
bool writeChordsWav(const QString& path, const QList<QList<int>>& chords, int rate = 44100) {
    // Two seconds of samples per chord, e.g. 88200 at 44100 Hz; mix holds one such block per
    // chord, all starting at zero.
    const int perChord = 2 * rate;
    std::vector<double> mix(static_cast<std::size_t>(perChord) * chords.size(), 0.0);
    for (int c = 0; c < chords.size(); ++c)
        for (int note : chords[c]) {
            // Equal-tempered pitch from the MIDI number: note 69 gives 440 Hz, note 57 gives 440 *
            // 2^-1 = 220 Hz.
            const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (int i = 0; i < perChord; ++i) {
                const double t = double(i) / rate;
                double v = 0;
                // Four harmonics weighted 1/h²: 1, 0.25, 0.111 and 0.0625, which sum to about
                // 1.42.
                for (int h = 1; h <= 4; ++h)
                    v += std::sin(2 * M_PI * f * h * t) / (h * h);
                // Each note decays as exp(-0.7 t) from t = 0 at the chord's start. At most 0.12 *
                // 1.42 ≈ 0.17 per note, so four notes stay near 0.68, below the clamp.
                mix[static_cast<std::size_t>(c) * perChord + i] += 0.12 * v * std::exp(-t * 0.7);
            }
        }
    // Two bytes per 16-bit sample.
    QByteArray pcm(static_cast<qsizetype>(mix.size()) * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (std::size_t i = 0; i < mix.size(); ++i)
        s[i] = static_cast<qint16>(std::clamp(mix[i], -1.0, 1.0) * 32000);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    // WAV header fields are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // RIFF size is the 36 header bytes that follow this field plus the data. For the silent file
    // (4 s, 176400 samples, 352800 bytes) it is 352836.
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // fmt chunk: 16-byte body, format 1 (PCM), one channel, sample rate, byte rate rate*2, block
    // align 2, 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    // data chunk length in bytes, followed by the samples themselves.
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), pcm.size());
    return true;
}

} // namespace

// The real FFmpeg piped into the real key tool, found where the build puts it
// beside the player.
class TestAnalysisE2e : public QObject {
    Q_OBJECT

private slots:
    void keysThroughThePool() {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed");
        // Looks for the key tool under the build's binary directory; the next check pins the exact
        // place it is found.
        const std::optional<QString> tool = KeyFinderLocator::resolveIn(QStringLiteral(SONAVELL_BIN_DIR));
        QVERIFY2(tool, "the key tool is not in the build's keyfinder folder");
        QCOMPARE(*tool, QStringLiteral(SONAVELL_BIN_DIR "/keyfinder/tonalprobe"));

        // The folder and the three WAV files are removed when dir goes out of scope at the end of
        // the test.
        QTemporaryDir dir;
        const QString aMinor = dir.filePath(QStringLiteral("a minor.wav"));
        const QString cMajor = dir.filePath(QStringLiteral("c major.wav"));
        QVERIFY(
            writeChordsWav(aMinor, {{45, 57, 60, 64}, {50, 62, 65, 69}, {40, 52, 56, 59}, {45, 57, 60, 64}}));
        QVERIFY(
            writeChordsWav(cMajor, {{48, 60, 64, 67}, {53, 65, 69, 72}, {43, 55, 59, 62}, {48, 60, 64, 67}}));
        const QString silence = dir.filePath(QStringLiteral("silence.wav"));
        // Two empty chords give four seconds of zero samples.
        QVERIFY(writeChordsWav(silence, {{}, {}}));

        // waitFor runs an event loop until the coroutine finishes, so the pool is ready before
        // analysis starts.
        auto pool = QCoro::waitFor(BpmWorkerPool::spawn(QStringLiteral("ffmpeg"), tool));
        QHash<QString, BpmResult> results;
        // Each result is stored by path, so a repeated report would overwrite rather than add. The
        // size check below therefore means each of the three files was reported.
        QCoro::waitFor(pool->analyze({aMinor, cMajor, silence}, AnalysisMode::key,
                                     [&](const BpmResult& r) { results.insert(r.path, r); }));
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[aMinor].key.value_or(QString()), QStringLiteral("8A"));
        QCOMPARE(results[cMajor].key.value_or(QString()), QStringLiteral("8B"));
        // Silence must yield an empty key, not any label.
        QVERIFY(!results[silence].key);
    }
};

QTEST_GUILESS_MAIN(TestAnalysisE2e)
#include "test_analysis_e2e.moc"
