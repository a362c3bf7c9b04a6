// What the sound server receives from the audio engine on real libmpv
// players: a PulseAudio server of the test's own with a null sink, its
// monitor recorded with parec and its streams listed with pactl. The
// crossfade's curves are measured on the recorded signal; the music media
// role is read from the server's list of streams.
#include "await_task.h"
#include "fake_audio_player.h"
#include "media_fixtures.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_output.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <numbers>

using namespace MediaFixtures;
using Sonavell::AudioPlayerState;

namespace {

constexpr int rate = 44100;
// 10-ms blocks: both test tones fit a whole number of cycles in one, so
// each tone's amplitude is read without the other leaking in.
constexpr int block = rate / 100;
constexpr double outgoingHz = 400, incomingHz = 1000;

// The amplitude of a `hz` sine in samples[from, from + block).
double amplitudeAt(const QVector<float>& samples, qsizetype from, double hz) {
    const double w = 2 * std::numbers::pi * hz / rate;
    double re = 0, im = 0;
    for (int i = 0; i < block; ++i) {
        re += samples[from + i] * std::cos(w * i);
        im -= samples[from + i] * std::sin(w * i);
    }
    return 2 * std::hypot(re, im) / block;
}

// Runs a PulseAudio tool to its end; its standard output, or nothing when
// it failed.
std::optional<QString> pulseTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The engine on real players that play to the test's sound server.
struct PulseRig {
    AudioService audio;
    PlaybackController controller;
    FakeTrackQueue queue;
    PulseRig() {
        audio.setPlayerFactory([](QObject* parent) {
            return static_cast<AudioPlayer*>(
                new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("pulse")}}, parent));
        });
        audio.setTrackQueue(&queue);
        controller.setServices(&audio, nullptr, &queue);
        audio.setPlaybackController(&controller);
        audio.output()->setDriver(QStringLiteral("pulse"));
    }
    ~PulseRig() { TestAsync::await(audio.stop()); }
};

} // namespace

class TestRecordedOutput : public QObject {
    Q_OBJECT
    QProcess _server;

private slots:
    void initTestCase() {
        // The isolated run's own runtime folder holds the server's socket.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QVERIFY(!runtime.isEmpty() && QDir().mkpath(runtime));
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _server.start(QStringLiteral("pulseaudio"),
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                       "--log-target=stderr", "--log-level=error", "-L", "module-native-protocol-unix", "-L",
                       QStringLiteral("module-null-sink sink_name=rec rate=%1 channels=2 format=float32le").arg(rate)});
        QVERIFY2(_server.waitForStarted(5000), "pulseaudio must start");
        QVERIFY2(QTest::qWaitFor([] { return pulseTool("pactl", {"info"}).has_value(); }, 10000),
                 "the sound server must answer");
        QVERIFY(pulseTool("pactl", {"set-default-sink", "rec"}));
    }
    void init() { QSettings().clear(); }
    void cleanupTestCase() {
        _server.terminate();
        if (!_server.waitForFinished(5000))
            _server.kill();
    }

    // A 5-s crossfade from a 400 Hz tone into a 1000 Hz one, as recorded
    // from the sink: each second of it, the outgoing tone's RMS follows
    // (1 - t)^2 and the incoming one's sqrt(t), both stepped 30 times, of
    // their full levels before and after the fade.
    void crossfadeFollowsItsCurves() {
        const QString outgoing = sine(Tone{Format::wav, 8.0, outgoingHz, 0.5});
        const QString incoming = sine(Tone{Format::wav, 9.0, incomingHz, 0.5});
        QVERIFY(!outgoing.isEmpty() && !incoming.isEmpty());
        PulseRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(outgoing), FakeTrackQueue::track(incoming)};
        rig.audio.setCrossfadeEnabled(true);
        rig.audio.setCrossfadeDuration(5);

        QProcess recorder;
        QByteArray recorded;
        connect(&recorder, &QProcess::readyReadStandardOutput, &recorder,
                [&] { recorded += recorder.readAllStandardOutput(); });
        recorder.start(QStringLiteral("parec"), {"-d", "rec.monitor", "--raw", "--format=float32le",
                                                 QStringLiteral("--rate=%1").arg(rate), "--channels=1",
                                                 "--latency-msec=20"});
        QVERIFY(recorder.waitForStarted(5000));
        TestAsync::await(rig.controller.play(outgoing));
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.currentPath(), std::optional<QString>(incoming), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.audio.isCrossfading(), 8000);
        // A second and a half of the incoming track at its own level.
        QTRY_VERIFY_WITH_TIMEOUT(rig.audio.position() > 6'500'000, 5000);
        recorder.terminate();
        recorder.waitForFinished(5000);
        recorded += recorder.readAllStandardOutput();

        QVector<float> samples(recorded.size() / qsizetype(sizeof(float)));
        std::memcpy(samples.data(), recorded.constData(), size_t(samples.size()) * sizeof(float));
        QVector<double> out, in;
        for (qsizetype at = 0; at + block <= samples.size(); at += block) {
            out << amplitudeAt(samples, at, outgoingHz);
            in << amplitudeAt(samples, at, incomingHz);
        }
        QVERIFY2(out.size() > 900, qPrintable(QString::number(out.size())));
        // The fade's first step: the incoming tone appears at sqrt(1/30)
        // of its level, and the outgoing one drops to (29/30)^2 of its.
        const double inFull = *std::max_element(in.cbegin(), in.cend());
        const double outFull = *std::max_element(out.cbegin(), out.cend());
        QVERIFY2(inFull > 0.01 && outFull > 0.01, qPrintable(QStringLiteral("%1 %2").arg(inFull).arg(outFull)));
        const auto firstWhere = [](const QVector<double>& v, auto&& pred) {
            for (qsizetype k = 0; k < v.size(); ++k)
                if (pred(v[k]))
                    return k;
            return qsizetype(-1);
        };
        const qsizetype outStart = firstWhere(out, [&](double a) { return a > 0.9 * outFull; });
        QVERIFY(outStart >= 0);
        const qsizetype inStep = firstWhere(in, [&](double a) { return a > 0.09 * inFull; });
        const qsizetype outStep =
            outStart + firstWhere(out.mid(outStart), [&](double a) { return a < 0.975 * outFull; });
        QVERIFY2(inStep > 0 && outStep > outStart, qPrintable(QStringLiteral("%1 %2").arg(inStep).arg(outStep)));
        // Each player's sound reaches the sink with a latency of its own:
        // each curve is read from its own first step, and the two first
        // steps are one moment.
        QVERIFY2(std::abs(inStep - outStep) <= 10,
                 qPrintable(QStringLiteral("the incoming tone reached sqrt(1/30) of its level %1 ms after the "
                                           "outgoing one fell to (29/30)^2 of its")
                                .arg((inStep - outStep) * 10)));
        const double periodBlocks = 5000.0 / 30 / 10;
        const auto gainAt = [periodBlocks](double blocksSinceFirstStep, bool fadingOut) {
            const int stepsDone = std::clamp(int(std::floor(blocksSinceFirstStep / periodBlocks)) + 1, 0, 30);
            const double t = stepsDone / 30.0;
            return fadingOut ? (1 - t) * (1 - t) : std::sqrt(t);
        };
        // Full levels: the second before the fade, the second after it.
        const auto meanOver = [](const QVector<double>& v, qsizetype from, qsizetype count) {
            double sum = 0;
            for (qsizetype k = from; k < from + count; ++k)
                sum += v[k];
            return sum / double(count);
        };
        const qsizetype fadeBlocks = 500;
        const double outLevel = meanOver(out, outStep - qsizetype(periodBlocks) - 110, 100);
        const qsizetype inEnd = inStep - qsizetype(periodBlocks) + fadeBlocks;
        QVERIFY2(inEnd + 110 <= in.size(), qPrintable(QStringLiteral("%1 of %2").arg(inEnd + 110).arg(in.size())));
        const double inLevel = meanOver(in, inEnd + 10, 100);

        QStringList report;
        bool within = true;
        for (bool fadingOut : {true, false}) {
            const QVector<double>& a = fadingOut ? out : in;
            const double level = fadingOut ? outLevel : inLevel;
            const double firstStep = double(fadingOut ? outStep : inStep);
            const qsizetype fadeStart = qsizetype(std::lround(firstStep - periodBlocks));
            for (int second = 0; second < 5; ++second) {
                double measured = 0, expected = 0;
                for (qsizetype k = fadeStart + second * 100; k < fadeStart + (second + 1) * 100; ++k) {
                    const double heard = a[k] / level;
                    const double g = gainAt(double(k) + 0.5 - firstStep, fadingOut);
                    measured += heard * heard;
                    expected += g * g;
                }
                measured = std::sqrt(measured / 100);
                expected = std::sqrt(expected / 100);
                const bool ok = std::abs(measured - expected) <= std::max(0.05 * expected, 0.015);
                within = within && ok;
                report << QStringLiteral("%1 s%2: %3 (curve %4)%5")
                              .arg(QLatin1String(fadingOut ? "out" : "in"))
                              .arg(second)
                              .arg(measured, 0, 'f', 3)
                              .arg(expected, 0, 'f', 3)
                              .arg(QLatin1String(ok ? "" : " <-"));
            }
        }
        QVERIFY2(within, qPrintable(report.join(QLatin1String(", "))));
    }

    // With the music role on, the server lists the engine's stream with
    // media.role "music"; with it off, with no role.
    void mediaRoleReachesTheServer_data() {
        QTest::addColumn<bool>("music");
        QTest::addColumn<QString>("role");
        QTest::newRow("on") << true << "music";
        QTest::newRow("off") << false << "";
    }
    void mediaRoleReachesTheServer() {
        QFETCH(bool, music);
        QFETCH(QString, role);
        const QString tone = sine(Tone{Format::wav, 6.0, 500, 0.2});
        PulseRig rig;
        rig.queue.tracks = {FakeTrackQueue::track(tone)};
        rig.audio.output()->setMediaRole(music);
        QCOMPARE(rig.audio.output()->mediaRole(), music);
        TestAsync::await(rig.controller.play(tone));
        QTRY_COMPARE_WITH_TIMEOUT(rig.audio.state(), AudioPlayerState::playing, 10000);
        // One stream of ours is listed, with the properties it was opened with.
        std::optional<QString> streams;
        QVERIFY(QTest::qWaitFor(
            [&] {
                streams = pulseTool("pactl", {"list", "sink-inputs"});
                return streams && streams->count(QStringLiteral("Sink Input #")) == 1;
            },
            10000));
        const auto m = QRegularExpression(QStringLiteral("media\\.role = \"([^\"]*)\"")).match(*streams);
        QCOMPARE(m.hasMatch() ? m.captured(1) : QString(), role);
        QVERIFY2(streams->contains(QStringLiteral("application.name = \"Sonavell\"")), qPrintable(*streams));
    }
};

QTEST_GUILESS_MAIN(TestRecordedOutput)
#include "test_recorded_output.moc"
