// The key tool as a program: command line, standard input, output and exit
// codes, and whole pieces decoded by the real ffmpeg and piped into it.

#include "key_test_signals.h"

#include <QtTest>

#include <QDataStream>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <limits>

using namespace KeyTestSignals;

namespace {

// Path of the built key tool, fixed at compile time. Its local 8-bit form also begins the usage
// line and every error message the tool prints, so the expected texts below are built from it.
const QString tool = QStringLiteral(SONAVELL_BIN_DIR "/keyfinder/tonalprobe");
// Rate used to generate the test signals. It matches the "44100" passed on most command lines, so
// a second of signal is 44100 frames.
constexpr int rate = 44100;

// Result of one run. exitCode stays -1 when the input file could not be written, the tool did not
// start, or it did not exit normally, so such a run never matches an expected code.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Each float becomes 4 little-endian bytes. This is the raw f32le layout that ffmpeg writes in
// cadenceThroughFfmpeg. The array can start uninitialized because every byte is written; for
// example, 100 samples give 400 bytes.
QByteArray bytesOf(const std::vector<float>& samples) {
    QByteArray bytes(qsizetype(samples.size() * 4), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + 4 * i);
    return bytes;
}

// Standard input comes from a file, the way a pipe delivers it: raw bytes up
// to the end.
Run runTool(const QStringList& args, const QByteArray& input) {
    // The directory and its input file are removed when runTool returns, which is after the
    // process has finished reading them.
    QTemporaryDir dir;
    QFile file(dir.filePath("input.f32"));
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
        return {};
    file.close();
    QProcess process;
    process.setStandardInputFile(file.fileName());
    process.start(tool, args);
    if (!process.waitForStarted())
        return {};
    process.waitForFinished(60000);
    Run run;
    // A crash is reported as -1 rather than as Qt's exit code, so it cannot pass as one of the
    // expected codes 0 to 4.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Exact text the tool must print on standard error, with no other output, for every invalid
// command line.
QByteArray usage() {
    return "usage: " + tool.toLocal8Bit() +
           " <sampleRate> [channels] [--segments <seconds>] [--profile edma|edmm]\n";
}

bool isCamelotCode(const QByteArray& text) {
    // Accepts only 1A to 12B as the whole output, with no newline or spaces. For example, "8A" and
    // "12B" match, while "0A", "13B" and "8C" do not.
    static const QRegularExpression pattern("^(1[0-2]|[1-9])[AB]$");
    return pattern.match(QString::fromLatin1(text)).hasMatch();
}

std::vector<float> aMinorChord(double seconds, int channels = 1) {
    return chord({45, 57, 60, 64}, seconds, rate, channels);
}

// Writes a 16-bit PCM WAV with the 44-byte canonical header. Each mono sample is clamped to [-1,
// 1], scaled by 32767 and repeated once per channel; for example, 0.5 becomes lround(16383.5) =
// 16384.
void writeWav(const QString& path, const std::vector<float>& mono, int sampleRate, int channels) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    // Bytes of sample data. For example, 8 s at 48000 Hz in stereo gives 384000 frames × 2
    // channels × 2 bytes = 1536000.
    const quint32 dataBytes = quint32(mono.size() * channels * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // Fields of the fmt chunk: chunk size 16, format 1 (PCM), channels, rate, byte rate, block
    // align and bits. At 48000 Hz stereo the byte rate is 192000 and the block align is 4.
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(sampleRate)
        << quint32(sampleRate * channels * 2) << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (float s : mono)
        for (int c = 0; c < channels; ++c)
            out << qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
}

} // namespace

class TestTonalprobeCli : public QObject {
    Q_OBJECT

private slots:
    // Every case runs the binary, so a missing build fails once here and names the path.
    void initTestCase() { QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool)); }

    void invalidCommandLine_data() {
        // Each row must end with exit 1, the usage line and empty output. The rows cover a missing
        // rate, zero values, extra positionals, options without a value, unknown or wrongly cased
        // profile names, and negative segments. They also check that the last repeated option wins
        // and that a rate clamped to the lowest 32-bit value is still rejected.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("zero rate") << QStringList{"0"};
        QTest::newRow("zero channels") << QStringList{"44100", "0"};
        QTest::newRow("third positional") << QStringList{"44100", "1", "2"};
        QTest::newRow("--segments without value") << QStringList{"44100", "--segments"};
        QTest::newRow("--profile without value") << QStringList{"44100", "--profile"};
        QTest::newRow("unknown profile") << QStringList{"44100", "--profile", "xyz"};
        QTest::newRow("profile names are exact") << QStringList{"44100", "--profile", "EDMA"};
        QTest::newRow("negative segments") << QStringList{"44100", "--segments", "-1"};
        QTest::newRow("later option replaces earlier")
            << QStringList{"44100", "--segments", "10", "--segments", "-1"};
        QTest::newRow("rate not a number") << QStringList{"abc"};
        QTest::newRow("negative rate") << QStringList{"-44100"};
        QTest::newRow("rate below the 32-bit range") << QStringList{"-99999999999999999999"};
        QTest::newRow("only options") << QStringList{"--segments", "10"};
    }
    void invalidCommandLine() {
        QFETCH(QStringList, args);
        // The input is a valid one-second chord, so any failure comes from the arguments, not the
        // samples.
        const Run run = runTool(args, bytesOf(aMinorChord(1.0)));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, usage());
        QCOMPARE(run.out, QByteArray());
    }

    // Valid lines read their (too short) input and end with exit 2, silently.
    void validCommandLine_data() {
        // Rows that must be accepted. Numbers are read as a leading prefix, so "+44100abc" gives
        // 44100 and "1x" gives 1. Values too large for 32 bits stay positive and are accepted, and
        // an empty profile name is accepted.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("rate alone") << QStringList{"44100"};
        QTest::newRow("options mixed with positionals") << QStringList{"44100", "--profile", "edma", "2"};
        QTest::newRow("edmm") << QStringList{"44100", "1", "--profile", "edmm"};
        QTest::newRow("empty profile name") << QStringList{"44100", "--profile", ""};
        QTest::newRow("later option replaces earlier")
            << QStringList{"44100", "--segments", "-1", "--segments", "10"};
        QTest::newRow("zero segments") << QStringList{"44100", "--segments", "0"};
        QTest::newRow("sign and trailing text") << QStringList{"+44100abc", "1x"};
        QTest::newRow("rate above the 32-bit range") << QStringList{"99999999999999999999", "1"};
        QTest::newRow("channels above the 32-bit range") << QStringList{"44100", "4294967297"};
    }
    void validCommandLine() {
        QFETCH(QStringList, args);
        // 100 samples are far below the 4096 the tool needs, so an accepted command line ends with
        // exit 2 and prints nothing.
        const Run run = runTool(args, bytesOf(std::vector<float>(100, 0.1f)));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, QByteArray());
    }

    void inputLength_data() {
        // The minimum input is 4096 floats counted over all channels, so 4096 stereo floats (2048
        // frames) are enough. A trailing partial sample of 3 bytes is ignored. In the huge rows,
        // the segment size overflows when multiplied, so the input is treated as one unbounded
        // segment; with 2147483647 channels, 8192 floats hold no whole frame, which gives exit 3.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<int>("exitCode");
        const QStringList mono{"44100", "1"}, stereo{"44100", "2"};
        QTest::newRow("nothing") << mono << 0 << 0 << 2;
        QTest::newRow("4095 samples") << mono << 4095 << 0 << 2;
        QTest::newRow("4095 samples and a partial one") << mono << 4095 << 3 << 2;
        QTest::newRow("4096 samples") << mono << 4096 << 0 << 0;
        QTest::newRow("4096 samples and a partial one") << mono << 4096 << 3 << 0;
        QTest::newRow("stereo: 4095 samples") << stereo << 4095 << 0 << 2;
        QTest::newRow("stereo: 4096 samples count every channel") << stereo << 4096 << 0 << 0;
        // Sizes that overflow when multiplied: one unbounded segment with no whole frame.
        QTest::newRow("huge rate, channels and segments")
            << QStringList{"2147483647", "2147483647", "--segments", "2147483647"} << 8192 << 0 << 3;
        QTest::newRow("huge segments")
            << QStringList{"44100", "1", "--segments", "2147483647"} << 8192 << 0 << 0;
    }
    void inputLength() {
        QFETCH(QStringList, args);
        QFETCH(int, samples);
        QFETCH(int, extraBytes);
        QFETCH(int, exitCode);
        // The channel count for building the signal is capped at 2. For example, "2147483647"
        // builds a stereo signal.
        const int channels = args.size() > 1 ? qMin(args[1].toLongLong(), 2LL) : 1;
        std::vector<float> signal = tones({220.0, 261.63, 329.63}, samples / channels, rate, channels);
        // Pads to exactly `samples` floats. For example, 4095 in stereo gives 2047 tone frames
        // (4094 floats) plus one 0.1.
        signal.resize(std::size_t(samples), 0.1f);
        // 0x3f bytes form the trailing partial sample that must be ignored.
        const QByteArray input = bytesOf(signal) + QByteArray(extraBytes, '\x3f');
        const Run run = runTool(args, input);
        QCOMPARE(run.exitCode, exitCode);
        // Only exit 0 prints a code; every other outcome leaves standard output empty, and none of
        // these rows writes to standard error.
        if (exitCode == 0)
            QVERIFY2(isCamelotCode(run.out), run.out.constData());
        else
            QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, QByteArray());
    }

    void silenceHasNoKey_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("whole input") << QStringList{"44100", "1"};
        QTest::newRow("segments") << QStringList{"44100", "1", "--segments", "5"};
        QTest::newRow("stereo") << QStringList{"44100", "2"};
    }
    void silenceHasNoKey() {
        QFETCH(QStringList, args);
        // Twelve seconds of mono zeros (2116800 bytes), read as 6 s of frames in the stereo row,
        // must give exit 3 in each mode.
        const Run run = runTool(args, QByteArray(12 * rate * 4, '\0'));
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.out, QByteArray());
    }

    // Input that is not PCM at all: exit 4, nothing on standard output, and
    // one line on standard error that names the first sample that is not a
    // number.
    void samplesThatAreNotNumbers_data() {
        // Every row expects exit 4 and a single error line naming the first sample that is not a
        // finite number.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("message");
        // Replaces one sample of a one-second chord. Index 4095 is the last sample of the first
        // 4096, and index 20000 lies beyond it.
        const auto withAt = [](float value, std::size_t at) {
            std::vector<float> signal = aMinorChord(1.0);
            signal[at] = value;
            return bytesOf(signal);
        };
        QTest::newRow("NaN") << withAt(std::numeric_limits<float>::quiet_NaN(), 0)
                             << QByteArray("sample 0 of the input is not a finite number (NaN)");
        QTest::newRow("infinity after the first block")
            << withAt(std::numeric_limits<float>::infinity(), 20000)
            << QByteArray("sample 20000 of the input is not a finite number (infinite)");
        QTest::newRow("minus infinity")
            << withAt(-std::numeric_limits<float>::infinity(), 4095)
            << QByteArray("sample 4095 of the input is not a finite number (infinite)");
        // Random bytes: the first pattern that is no number is named.
        QRandomGenerator random(7);
        // The seeded generator fills 44100 random 32-bit words, and the same bytes are produced on
        // every run.
        QByteArray noise(4 * rate, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        qsizetype first = 0;
        // The scan finds the first word that is not a finite float, just as the tool must report
        // it.
        while (std::isfinite(qFromLittleEndian<float>(noise.constData() + 4 * first)))
            ++first;
        // A non-finite float is either a NaN or an infinity, and the expected message names which
        // one.
        const bool nan = std::isnan(qFromLittleEndian<float>(noise.constData() + 4 * first));
        QTest::newRow("random bytes")
            << noise
            << "sample " + QByteArray::number(first) + " of the input is not a finite number (" +
                   (nan ? "NaN" : "infinite") + ")";
    }
    void samplesThatAreNotNumbers() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, message);
        const Run run = runTool({"44100", "1"}, input);
        QCOMPARE(run.exitCode, 4);
        QCOMPARE(run.out, QByteArray());
        // The message starts with the tool path and ": ".
        QVERIFY2(run.err.startsWith(tool.toLocal8Bit() + ": " + message), run.err.constData());
        // A single trailing newline and no other newline proves the error is exactly one line.
        QVERIFY2(run.err.endsWith('\n') && run.err.count('\n') == 1, run.err.constData());
    }

    // Silence with a chord at the end: the result shows whether the end was
    // analysed (a key) or dropped as a short tail (silence, exit 3).
    void segmentTails_data() {
        // With 30-second segments, 95 s is three silent segments plus a 5-second chord tail, which
        // is analysed as 8A. At 92 s the 2-second tail is dropped, every analysed segment is
        // silent, and the result is exit 3. The threshold is exactly 5 × 44100 frames: one frame
        // fewer and the tail is dropped. Without segments the whole input is analysed, and a
        // 3-second input with 10-second segments still counts as its first segment. With 2-second
        // segments, only the first segment of a 10-second input counts, and it is silent.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("silentFrames");
        QTest::addColumn<int>("chordFrames");
        QTest::addColumn<int>("exitCode");
        const QStringList thirty{"44100", "1", "--segments", "30"};
        QTest::newRow("95 s: 5-s tail analysed") << thirty << 90 * rate << 5 * rate << 0;
        QTest::newRow("92 s: 2-s tail skipped") << thirty << 90 * rate << 2 * rate << 3;
        QTest::newRow("tail one sample short of 5 s") << thirty << 90 * rate << 5 * rate - 1 << 3;
        QTest::newRow("whole input keeps the end") << QStringList{"44100", "1"} << 90 * rate << 2 * rate << 0;
        QTest::newRow("first segment never skipped")
            << QStringList{"44100", "1", "--segments", "10"} << 0 << 3 * rate << 0;
        QTest::newRow("segments under 5 s: only the first counts")
            << QStringList{"44100", "1", "--segments", "2"} << 2 * rate << 8 * rate << 3;
    }
    void segmentTails() {
        QFETCH(QStringList, args);
        QFETCH(int, silentFrames);
        QFETCH(int, chordFrames);
        QFETCH(int, exitCode);
        std::vector<float> signal(std::size_t(silentFrames), 0.0f);
        // Generates one second more than needed and then cuts to the exact frame count. For
        // example, 5 × 44100 − 1 gives 220499 frames.
        auto tail = aMinorChord(double(chordFrames) / rate + 1.0);
        tail.resize(std::size_t(chordFrames));
        append(signal, tail);
        const Run run = runTool(args, bytesOf(signal));
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 0)
            QCOMPARE(run.out, QByteArray("8A"));
        else
            QCOMPARE(run.out, QByteArray());
    }

    // i-iv-V-i in A minor and I-IV-V-I in C major, written as a 48 hz stereo
    // WAV, decoded by ffmpeg with the player's key command line and piped in.
    void cadenceThroughFfmpeg_data() {
        // Four chords of 2 s each make an 8-second piece. The expected codes are 8A for A minor
        // and 8B for C major.
        QTest::addColumn<QList<QList<int>>>("chords");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("A minor") << QList<QList<int>>{{45, 57, 60, 64},
                                                      {50, 62, 65, 69},
                                                      {40, 52, 56, 59},
                                                      {45, 57, 60, 64}}
                                 << QByteArray("8A");
        QTest::newRow("C major") << QList<QList<int>>{{48, 60, 64, 67},
                                                      {53, 65, 69, 72},
                                                      {43, 55, 59, 62},
                                                      {48, 60, 64, 67}}
                                 << QByteArray("8B");
    }
    void cadenceThroughFfmpeg() {
        QFETCH(QList<QList<int>>, chords);
        QFETCH(QByteArray, code);
        // The WAV is written at 48000 Hz, so ffmpeg must resample to the tool's 44100.
        const int wavRate = 48000;
        std::vector<float> piece;
        for (const auto& notes : chords)
            append(piece, chord(std::vector<int>(notes.begin(), notes.end()), 2.0, wavRate));
        QTemporaryDir dir;
        const QString wav = dir.filePath("cadence.wav");
        writeWav(wav, piece, wavRate, 2);

        QProcess ffmpeg, probe;
        // ffmpeg's output feeds the tool's standard input directly. Its error output is discarded,
        // and "-v quiet" keeps it quiet as well.
        ffmpeg.setStandardOutputProcess(&probe);
        ffmpeg.setStandardErrorFile(QProcess::nullDevice());
        // The arguments apply a high-pass filter at 130 Hz, mix down to mono, resample to 44100 Hz
        // and write raw f32le to standard output. This matches the tool's "44100 1" arguments.
        ffmpeg.start("ffmpeg", {"-v", "quiet", "-i", wav, "-vn", "-af", "highpass=f=130", "-ac", "1", "-ar",
                                "44100", "-f", "f32le", "-"});
        probe.start(tool, {"44100", "1"});
        QVERIFY(ffmpeg.waitForStarted());
        QVERIFY(probe.waitForStarted());
        // The tool is awaited first; it finishes once ffmpeg closes the pipe at the end of the
        // piece.
        QVERIFY(probe.waitForFinished(30000));
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardOutput(), code);
    }
};

QTEST_GUILESS_MAIN(TestTonalprobeCli)
#include "test_tonalprobe_cli.moc"
