// The content area showing its visualizer (analyzer, VU meter, backdrop) at
// 1600 x 900 on the app's own services with recording players, paused: once
// the 450 ms fade has settled, the frames the window presents, and every
// notify of every item property in the area, while position ticks arrive at
// 50 Hz for 3 s (target: none of either). Then whether anything, a QML
// binding included, watches the engine's position signals with the area
// loaded (target: nothing), with a probe binding to show the check can see
// one. A short live stretch first shows that the frame count can move.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" bench_content_paused
#include "fake_audio_player.h"
#include "playback/audio_service.h"
#include "player/audio_feeds.h"
#include "playback_fixture.h"
#include "utils/service_registry.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

// QObject::isSignalConnected (protected) also sees the QML engine's binding
// subscriptions, which receivers() does not count; its address taken
// through a derived class may be called on any object.
struct SignalProbe : QObject {
    static bool connected(const QObject* object, const QMetaMethod& signal) {
        bool (QObject::*probe)(const QMetaMethod&) const = &SignalProbe::isSignalConnected;
        return (object->*probe)(signal);
    }
};

bool positionWatched(const AudioService* audio) {
    return SignalProbe::connected(audio, QMetaMethod::fromSignal(&AudioService::positionChanged)) ||
           SignalProbe::connected(audio, QMetaMethod::fromSignal(&AudioService::frozenPositionMsChanged));
}

void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& f) {
    f(item);
    for (QQuickItem* child : item->childItems())
        walk(child, f);
}

QString nameOf(QQuickItem* item) {
    QStringList parts;
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->objectName().isEmpty())
            parts.prepend(i->objectName());
    return parts.join(QLatin1Char('/')) + QLatin1Char(' ') + QString::fromLatin1(item->metaObject()->className());
}

// Live-looking feeds, as the tap sends them while playing.
class Feeds {
public:
    explicit Feeds(AudioService* audio) : _audio(audio) {
        _pcm.setInterval(8);
        QObject::connect(&_pcm, &QTimer::timeout, [this] {
            QVector<float> s(2 * 353);
            for (int i = 0; i < 353; ++i)
                s[2 * i] = s[2 * i + 1] = float(0.5 * std::sin(double(_n++) * 0.06));
            emit _audio->pcmBlock(PcmBlock{0, 44100, 2, s});
        });
        _fft.setInterval(23);
        QObject::connect(&_fft, &QTimer::timeout, [this] {
            QVector<float> f(128);
            ++_tick;
            for (int i = 0; i < 128; ++i)
                f[i] = float(0.5 + 0.4 * std::sin(i * 0.19 + _tick * 0.41));
            emit _audio->spectrumFrame(SpectrumFrame{f});
        });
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
    AudioService* _audio;
    QTimer _pcm, _fft;
    qint64 _n = 0;
    int _tick = 0;
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("marrowleaf"));
    QGuiApplication::setApplicationName(QStringLiteral("sonavell"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    PlaybackFixture playback;
    playback.playAudio(QStringLiteral("/music/a.flac"));
    AudioService* audio = ServiceRegistry::get<AudioService>();
    auto* player = static_cast<FakeAudioPlayer*>(audio->activePlayer());
    player->reportDuration(300'000'000);
    const bool watchedBefore = positionWatched(audio);

    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1600, 900);
    view.setColor(Qt::black);
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick; import Sonavell
        Item { Content { objectName: "content"; anchors.fill: parent } })",
                      QUrl());
    QObject* root = component.create();
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "no window (run under Xvfb)\n");
        return 1;
    }
    std::atomic<int> swaps{0};
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [&swaps] { ++swaps; }, Qt::DirectConnection);

    // Every notifying property of every item in the area.
    std::vector<QQuickItem*> items;
    walk(view.rootObject(), [&](QQuickItem* i) { items.push_back(i); });
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
    for (QQuickItem* i : items) {
        const QMetaObject* mo = i->metaObject();
        for (int p = 0; p < mo->propertyCount(); ++p) {
            const QMetaProperty property = mo->property(p);
            if (!property.hasNotifySignal())
                continue;
            spies.emplace_back(nameOf(i) + QLatin1Char('.') + QLatin1String(property.name()),
                               std::make_unique<QSignalSpy>(i, property.notifySignal()));
        }
    }
    auto notifies = [&] {
        qsizetype n = 0;
        for (auto& [name, spy] : spies)
            n += spy->count();
        return n;
    };
    auto clearSpies = [&] {
        for (auto& [name, spy] : spies)
            spy->clear();
    };

    qint64 positionUs = 10'000'000;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(20);
    int sent = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        positionUs += 20'000;
        player->reportPosition(positionUs);
        ++sent;
    });
    auto measure = [&](int ms) {
        swaps = 0;
        clearSpies();
        sent = 0;
        ticks.start();
        QTest::qWait(ms);
        ticks.stop();
        return std::pair{swaps.load(), notifies()};
    };

    Feeds feeds(audio);
    feeds.start();
    QTest::qWait(700);
    const auto [liveFrames, liveNotifies] = measure(1000);
    std::printf("playing, live feeds, 1 s:      %d frames presented, %lld property notifies (%d ticks)\n",
                liveFrames, (long long)liveNotifies, sent);

    // Paused: the engine stops sending; the analyzer and the meter fade out.
    audio->setPlaying(false);
    feeds.stop();
    QElapsedTimer settle;
    settle.start();
    while (audio->state() != Sonavell::AudioPlayerState::paused && settle.elapsed() < 5000)
        QTest::qWait(10);
    if (audio->state() != Sonavell::AudioPlayerState::paused) {
        std::fprintf(stderr, "the engine did not pause\n");
        return 1;
    }
    QTest::qWait(1200); // the 450 ms fade and anything it started
    const auto [pausedFrames, pausedNotifies] = measure(3000);
    std::printf("paused, position ticks, 3 s:   %d frames presented (target 0)  %s\n", pausedFrames,
                pausedFrames == 0 ? "ok" : "MISS");
    std::printf("                               %lld property notifies over %zu properties, %d ticks "
                "(target 0)  %s\n",
                (long long)pausedNotifies, spies.size(), sent, pausedNotifies == 0 ? "ok" : "MISS");
    for (auto& [name, spy] : spies)
        if (spy->count() > 0)
            std::printf("  %5lld  %s\n", (long long)spy->count(), qPrintable(name));

    // Nothing else in this program binds to the position, so any watcher now
    // is the area's. The probe itself is shown to see a binding.
    const bool watchedAfter = positionWatched(audio);
    QQmlComponent probe(&engine);
    probe.setData("import QtQuick; import Sonavell\nItem { visible: AudioService.positionMs >= 0 }", QUrl());
    std::unique_ptr<QObject> binder(probe.create());
    const bool probeSees = binder && positionWatched(audio);
    binder.reset();
    std::printf("position signals watched: before the area %s, with it %s (target no)  %s; "
                "a binding to positionMs %s\n",
                watchedBefore ? "yes" : "no", watchedAfter ? "yes" : "no",
                watchedBefore ? "cannot tell" : (watchedAfter ? "MISS" : "ok"),
                probeSees ? "is seen" : "is NOT seen (probe broken)");
    const bool ok = pausedFrames == 0 && pausedNotifies == 0 && !watchedBefore && !watchedAfter && probeSees;
    playback.stopAll();
    return ok ? 0 : 2;
}
