// Frames the window actually presents with a 1600 x 600 spectrum analyzer,
// per look: with live feeds (PCM every 8 ms, a spectrum frame every 23 ms,
// as the tap sends them), from 2 s after the feeds stop (pause) and while
// the analyzer's parent is faded out with the feeds still running.
// Run under Xvfb with GL: xvfb-run -a -s "-screen 0 1920x1080x24" bench_visualizer_frames
#include "playback/audio_service.h"
#include "player/audio_feeds.h"
#include "widgets/ui/spectrum/spectrum_analyzer_item.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

using Sonavell::SpectrumType;

namespace {

// Live-looking data that changes every block and frame.
class Feeds : public QObject {
public:
    explicit Feeds(AudioService* audio) : _audio(audio) {
        _pcm.setTimerType(Qt::PreciseTimer);
        _pcm.setInterval(8);
        connect(&_pcm, &QTimer::timeout, this, [this] { _block(); });
        _fft.setTimerType(Qt::PreciseTimer);
        _fft.setInterval(23);
        connect(&_fft, &QTimer::timeout, this, [this] { _frame(); });
    }
    void start() {
        _pcm.start();
        _fft.start();
    }
    void stop() {
        _pcm.stop();
        _fft.stop();
    }

private:
    void _block() {
        const int frames = 353; // 8 ms at 44.1 kHz
        QVector<float> s(2 * frames);
        for (int i = 0; i < frames; ++i) {
            const double t = double(_sample++) / 44100.0;
            s[2 * i] = float(0.4 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1370 * t));
            s[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 330 * t));
        }
        emit _audio->pcmBlock(PcmBlock{0, 44100, 2, s});
    }
    void _frame() {
        QVector<float> f(128);
        ++_tick;
        for (int i = 0; i < 128; ++i)
            f[i] = float(std::clamp(
                0.5 + 0.4 * std::sin(i * 0.19 + _tick * 0.41) * std::cos(_tick * 0.07 + i * 0.03), 0.0, 1.0));
        emit _audio->spectrumFrame(SpectrumFrame{f});
    }

    AudioService* _audio;
    QTimer _pcm, _fft;
    qint64 _sample = 0;
    int _tick = 0;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    AudioService audio;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1600, 600);
    view.setColor(Qt::black);
    QQmlComponent component(view.engine());
    component.setData(R"(import QtQuick; import Sonavell
        Item { Item { objectName: "box"; anchors.fill: parent
               SpectrumAnalyzer { objectName: "a"; anchors.fill: parent; smoothing: 0.55
                                  color: Qt.rgba(0, 0.8, 0.7, 0.7) } } })",
                      QUrl());
    QObject* created = component.beginCreate(view.rootContext());
    if (!created) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* root = qobject_cast<QQuickItem*>(created);
    auto* analyzer = root->findChild<SpectrumAnalyzerItem*>("a");
    auto* box = root->findChild<QQuickItem*>("box");
    analyzer->setAudioService(&audio);
    component.completeCreate();
    view.setContent(QUrl(), &component, created);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "no window (run under Xvfb)\n");
        return 1;
    }
    // Presented frames; the threaded render loop swaps on its own thread.
    std::atomic<int> swaps{0};
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [&swaps] { ++swaps; }, Qt::DirectConnection);
    auto fps = [&](int ms) {
        swaps = 0;
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(ms);
        return swaps * 1000.0 / double(clock.elapsed());
    };

    Feeds feeds(&audio);
    const char* names[] = {"filledWave", "glowCurve",    "bars",     "peakHold",
                           "dots",       "oscilloscope", "waterfall"};
    bool allOk = true;
    std::printf("%-13s %9s %14s %14s\n", "look", "live fps", "paused fps", "faded fps");
    std::printf("%-13s %9s %14s %14s\n", "(target)", ">= 55", "0 after 2 s", "0");
    for (int type = 0; type < 7; ++type) {
        analyzer->setType(SpectrumType(type));
        box->setOpacity(1);
        feeds.start();
        QTest::qWait(500);
        const double live = fps(2000);
        // Pause: the engine stops sending; the held frame must stop costing
        // frames once it has settled.
        feeds.stop();
        QTest::qWait(2000);
        const double paused = fps(1000);
        feeds.start();
        QTest::qWait(300);
        box->setOpacity(0);
        QTest::qWait(300);
        const double faded = fps(1000);
        feeds.stop();
        const bool ok = live >= 55 && paused == 0 && faded == 0;
        allOk = allOk && ok;
        std::printf("%-13s %9.1f %14.1f %14.1f  %s\n", names[type], live, paused, faded, ok ? "ok" : "MISS");
        std::fflush(stdout);
    }
    return allOk ? 0 : 2;
}
