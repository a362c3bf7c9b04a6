/*
 * Checks the MediaFixtures generators by reading their output back through ffmpeg's own tools.
 * probe runs ffprobe with JSON output and keeps the duration plus the first audio and first video
 * stream's codec details; channelPeaks runs the astats filter and collects one peak level per
 * channel. The tests compare codec, channel count, sample rate and duration for each format,
 * confirm that a repeated request returns the same file untouched, and measure channel levels to
 * confirm which parts of a file are silent. runFfmpeg is also checked to return false and warn
 * when its input is missing.
 */
#include "media_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace MediaFixtures;

// What ffprobe says about the first stream of each kind in a file.
struct Probe {
    // Stays -1 only when ffprobe does not finish within the timeout; if it finishes but gives no
    // duration, the empty text converts to 0.
    double duration = -1;
    QString audioCodec;
    int channels = 0;
    int sampleRate = 0;
    QString videoCodec;
};

static Probe probe(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                        QStringLiteral("json"), QStringLiteral("-show_format"),
                                        QStringLiteral("-show_streams"), path});
    Probe r;
    if (!p.waitForFinished(10000))
        return r;
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // ffprobe writes the duration as a JSON string, so it is read as text and then converted to a
    // number.
    r.duration = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    for (const QJsonValue& v : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value(QStringLiteral("codec_type")).toString();
        // Only the first audio and the first video stream are recorded; later streams of the same
        // kind are ignored.
        if (type == QLatin1String("audio") && r.audioCodec.isEmpty()) {
            r.audioCodec = s.value(QStringLiteral("codec_name")).toString();
            r.channels = s.value(QStringLiteral("channels")).toInt();
            // The sample rate is also a JSON string in ffprobe's output, while the channel count
            // is a number.
            r.sampleRate = s.value(QStringLiteral("sample_rate")).toString().toInt();
        } else if (type == QLatin1String("video") && r.videoCodec.isEmpty()) {
            r.videoCodec = s.value(QStringLiteral("codec_name")).toString();
        }
    }
    return r;
}

// Peak level in dBFS of each channel, from ffmpeg's astats filter.
static QList<double> channelPeaks(const QString& path) {
    // astats prints its report on stderr. With measure_overall=none only per-channel blocks are
    // printed, so the matches come in channel order, one per channel.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-i"),
                                       path, QStringLiteral("-af"), QStringLiteral("astats=measure_overall=none"),
                                       QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    QList<double> peaks;
    if (!p.waitForFinished(10000))
        return peaks;
    static const QRegularExpression re(QStringLiteral("Peak level dB: (\\S+)"));
    auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardError()));
    while (it.hasNext())
        peaks << it.next().captured(1).toDouble();
    return peaks;
}

class TestMediaFixtures : public QObject {
    Q_OBJECT
private slots:
    void audioFormats_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("codec");
        QTest::newRow("wav 3 s") << int(Format::wav) << 3.0 << "pcm_s16le";
        QTest::newRow("flac 2 s") << int(Format::flac) << 2.0 << "flac";
        QTest::newRow("mp3 1.5 s") << int(Format::mp3) << 1.5 << "mp3";
        QTest::newRow("ogg 2 s") << int(Format::ogg) << 2.0 << "vorbis";
    }
    void audioFormats() {
        QFETCH(int, format);
        QFETCH(double, seconds);
        QFETCH(QString, codec);
        const QString path = sine(Format(format), seconds, 1000.0);
        QVERIFY(!path.isEmpty());
        QVERIFY(path.startsWith(dir()));
        const Probe p = probe(path);
        QCOMPARE(p.audioCodec, codec);
        // Every format is expected to come out as two channels at 44100 Hz.
        QCOMPARE(p.channels, 2);
        QCOMPARE(p.sampleRate, 44100);
        // Lossy encoders pad a frame or so.
        QVERIFY2(qAbs(p.duration - seconds) < 0.1, qPrintable(QString::number(p.duration)));
    }

    // Identical arguments must return the same path without rewriting the file, as the unchanged
    // modification time shows; a different frequency must give a different file.
    void sameRequestReusesFile() {
        const QString a = sine(Format::wav, 1.0, 500.0);
        const QFileInfo before(a);
        const QString b = sine(Format::wav, 1.0, 500.0);
        QCOMPARE(a, b);
        QCOMPARE(QFileInfo(b).lastModified(), before.lastModified());
        QVERIFY(sine(Format::wav, 1.0, 600.0) != a);
    }

    void leftOnlyHasSilentRight() {
        // An amplitude of 0.5 peaks at 20·log10(0.5) ≈ -6.02 dBFS on the left. The right channel
        // must read as silent, which is accepted either as a level below -120 or as infinity.
        const QList<double> peaks = channelPeaks(leftOnlySine(Format::wav, 1.0, 1000.0, 0.5));
        QCOMPARE(peaks.size(), 2);
        QVERIFY2(qAbs(peaks[0] - (-6.02)) < 0.2, qPrintable(QString::number(peaks[0])));
        QVERIFY(peaks[1] < -120 || std::isinf(peaks[1]));
    }

    void silenceThenNoiseIsLoudOnlyAtTheEnd() {
        // One second of silence and then one second of noise. The head is cut at 0.9 s and the
        // tail starts at 1.1 s, so 0.2 s around the switch is left out of both measurements.
        const QString path = silenceThenNoise(Format::wav, 1.0, 1.0);
        const QString head = dir() + QStringLiteral("/head.wav");
        const QString tail = dir() + QStringLiteral("/tail.wav");
        QVERIFY(runFfmpeg({QStringLiteral("-i"), path, QStringLiteral("-t"), QStringLiteral("0.9"), head}));
        QVERIFY(runFfmpeg({QStringLiteral("-ss"), QStringLiteral("1.1"), QStringLiteral("-i"), path, tail}));
        for (double peak : channelPeaks(head))
            QVERIFY(peak < -120 || std::isinf(peak));
        const QList<double> loud = channelPeaks(tail);
        QCOMPARE(loud.size(), 2);
        for (double peak : loud)
            QVERIFY2(peak > -10 && peak <= -5.9, qPrintable(QString::number(peak)));
    }

    void videoClips_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("audioCodec");
        QTest::newRow("mkv") << int(VideoFormat::mkv) << "vorbis";
        QTest::newRow("mp4") << int(VideoFormat::mp4) << "aac";
    }
    void videoClips() {
        QFETCH(int, format);
        QFETCH(QString, audioCodec);
        const Probe p = probe(videoClip(VideoFormat(format), 1.0));
        QCOMPARE(p.videoCodec, QStringLiteral("mpeg4"));
        QCOMPARE(p.audioCodec, audioCodec);
        // The tolerance of 0.15 s is wider than the 0.1 s allowed for audio.
        QVERIFY(qAbs(p.duration - 1.0) < 0.15);
    }

    void failingFfmpegReportsFailure() {
        // ignoreMessage makes the warning expected: the test fails if runFfmpeg does not print a
        // message starting "ffmpeg failed".
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ffmpeg failed")));
        QVERIFY(!runFfmpeg({QStringLiteral("-i"), dir() + QStringLiteral("/missing.wav"), dir() + QStringLiteral("/x.wav")}));
    }
};

QTEST_GUILESS_MAIN(TestMediaFixtures)
#include "test_media_fixtures.moc"
