// Time from play() to the first position event for a local FLAC, and the CPU
// the whole process uses while an MP3 plays with the analysis tap and FFT
// running, beside a bare libmpv handle (no layer, no tap) on the same file.
#include "media_fixtures.h"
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

    const int playMs = 4000;
    // The engine with the tap and FFT running.
    {
        AudioService* audio = makeEngine();
        int frames = 0;
        QObject::connect(audio, &AudioService::spectrumFrame, audio, [&] { ++frames; });
        fireAndForget(audio->play(mp3), QStringLiteral("bench.play"));
        spin(500);
        const double c0 = cpuSeconds();
        const int f0 = frames;
        spin(playMs);
        const double cpu = cpuSeconds() - c0;
        std::printf("engine + tap + FFT, MP3: %.1f %% of one core (%d spectrum frames/s)\n", cpu / (playMs / 1000.0) * 100,
                    int((frames - f0) / (playMs / 1000.0)));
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
        const double c0 = cpuSeconds();
        spin(playMs);
        const double cpu = cpuSeconds() - c0;
        std::printf("bare libmpv (audio only, null output), MP3: %.1f %% of one core\n", cpu / (playMs / 1000.0) * 100);
        mpv_terminate_destroy(h);
    }
    return 0;
}
