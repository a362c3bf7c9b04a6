// Time from play() to the first position event for a local FLAC, and the CPU
// the whole process uses while the engine plays an MP3 with nobody consuming
// the analysis feeds, with a consumer (tap and FFT running), and paused,
// beside a bare libmpv handle (no layer, no tap) on the same file.
#include "media_fixtures.h"
#include "player/analysis_tap.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <mpv/client.h>
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU of the whole process over `ms`, in percent of one core: the median of
// three windows, so that one disturbed by other work on the machine does not
// decide the figure.
double cpuPercent(int ms) {
    QList<double> runs;
    for (int i = 0; i < 3; ++i) {
        const double c0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        spin(ms / 3);
        runs << (cpuSeconds() - c0) / (double(t.nsecsElapsed()) / 1e9) * 100;
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

AudioService* makeEngine() {
    auto* audio = new AudioService;
    audio->setPlayerFactory([](QObject* parent) {
        return new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent);
    });
    return audio;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("marrowleaf-bench"));
    const QString flac = MediaFixtures::sine(MediaFixtures::Format::flac, 10.0, 440);
    MediaFixtures::Tone tone;
    tone.format = MediaFixtures::Format::mp3;
    tone.seconds = 20;
    tone.frequency = 1000;
    const QString mp3 = MediaFixtures::sine(tone);

    // play() to the first position event.
    QList<double> firstMs;
    for (int run = 0; run < 5; ++run) {
        AudioService* audio = makeEngine();
        QElapsedTimer t;
        double ms = -1;
        QObject::connect(audio, &AudioService::positionChanged, audio, [&] {
            if (ms < 0)
                ms = double(t.nsecsElapsed()) / 1e6;
        });
        t.start();
        fireAndForget(audio->play(flac), QStringLiteral("bench.play"));
        while (ms < 0 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        firstMs << ms;
        fireAndForget(audio->stop(), QStringLiteral("bench.stop"));
        spin(200);
        delete audio;
    }
    std::sort(firstMs.begin(), firstMs.end());
    std::printf("play() to first position event, local FLAC: median %.1f ms (min %.1f, max %.1f, 5 runs)\n",
                firstMs[2], firstMs.first(), firstMs.last());

    const int playMs = 6000;
    double noConsumer = 0;
    double paused = 0;
    // The engine: playing with nobody holding the feeds, then with a
    // consumer, then paused with the consumer still there.
    {
        AudioService* audio = makeEngine();
        int frames = 0;
        QObject::connect(audio, &AudioService::spectrumFrame, audio, [&] { ++frames; });
        fireAndForget(audio->play(mp3), QStringLiteral("bench.play"));
        spin(500);
        const AnalysisTap* tap = static_cast<MpvAudioPlayer*>(audio->activePlayer())->analysisTap();
        const auto perSecond = [&](quint64 from, quint64 to) { return double(to - from) / (playMs / 1000.0); };

        quint64 w0 = tap->wakeCount();
        quint64 t0 = tap->transformCount();
        noConsumer = cpuPercent(playMs);
        std::printf("engine playing, no consumer, MP3: %.2f %% of one core (tap: %.0f wake-ups/s, %.0f transforms/s)\n",
                    noConsumer, perSecond(w0, tap->wakeCount()), perSecond(t0, tap->transformCount()));

        AudioFeedLease lease = audio->acquireFeeds();
        spin(300);
        const int f0 = frames;
        const double consumer = cpuPercent(playMs);
        std::printf("engine playing, with a consumer (tap + FFT), MP3: %.2f %% of one core (%.0f spectrum frames/s)\n",
                    consumer, perSecond(quint64(f0), quint64(frames)));

        audio->setPlaying(false);
        spin(500);
        w0 = tap->wakeCount();
        t0 = tap->transformCount();
        paused = cpuPercent(playMs);
        std::printf("engine paused, consumer held, MP3: %.3f %% of one core (tap: %.0f wake-ups/s, %.0f transforms/s)\n",
                    paused, perSecond(w0, tap->wakeCount()), perSecond(t0, tap->transformCount()));
        lease.reset();
        fireAndForget(audio->stop(), QStringLiteral("bench.stop"));
        spin(300);
        delete audio;
    }
    // A bare libmpv handle: audio only, null output.
    {
        std::setlocale(LC_NUMERIC, "C");
        mpv_handle* h = mpv_create();
        for (const auto& [k, v] : {std::pair{"ao", "null"}, {"vid", "no"}, {"config", "no"}, {"load-scripts", "no"},
                                   {"osc", "no"}, {"ytdl", "no"}, {"load-stats-overlay", "no"},
                                   {"load-osd-console", "no"}, {"load-auto-profiles", "no"}})
            mpv_set_option_string(h, k, v);
        mpv_initialize(h);
        const QByteArray path = mp3.toUtf8();
        const char* cmd[] = {"loadfile", path.constData(), nullptr};
        mpv_command(h, cmd);
        spin(500);
        const double bare = cpuPercent(playMs);
        std::printf("bare libmpv (audio only, null output), MP3: %.2f %% of one core\n", bare);
        mpv_set_property_string(h, "pause", "yes");
        spin(500);
        std::printf("bare libmpv paused, MP3: %.3f %% of one core\n", cpuPercent(playMs));
        std::printf("no consumer over bare libmpv: %+.2f points (target at most +0.30); paused: %.3f %% (target at most "
                    "0.05)\n",
                    noConsumer - bare, paused);
        mpv_terminate_destroy(h);
    }
    return 0;
}
