// The frames a window of visualizers draws, counted from the window's own
// frameSwapped: a picture that holds still (silence, a paused engine, a held
// spectrum, a steady tone) draws none, a moving spectrum draws them.
#include "await_task.h"
#include "fake_audio_player.h"
#include "playback/audio_service.h"
#include "player/audio_feeds.h"
#include "qml_window.h"
#include "utils/service_registry.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <cmath>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

namespace {

// What the fixture sends in place of a player's tap, at the tap's rates: a
// PCM block every 8 ms, a spectrum frame every 23 ms.
enum class Feed { nothing, silence, heldSpectrum, steadyTone, movingSpectrum };

class Feeds : public QObject {
public:
    Feeds(AudioService* audio, Feed feed) : _audio(audio), _feed(feed) {
        _pcm.setTimerType(Qt::PreciseTimer);
        _pcm.setInterval(8);
        connect(&_pcm, &QTimer::timeout, this, [this] { _block(); });
        _fft.setTimerType(Qt::PreciseTimer);
        _fft.setInterval(23);
        connect(&_fft, &QTimer::timeout, this, [this] { _frame(); });
        if (feed == Feed::silence || feed == Feed::steadyTone)
            _pcm.start();
        if (feed == Feed::silence || feed == Feed::heldSpectrum || feed == Feed::movingSpectrum)
            _fft.start();
    }

private:
    void _block() {
        // 353 stereo frames; the tone is a 441 Hz sine whose blocks all hold
        // the same peak.
        QVector<float> s(2 * 353, 0.0f);
        if (_feed == Feed::steadyTone)
            for (int i = 0; i < 353; ++i)
                s[2 * i] = s[2 * i + 1] = float(0.4 * std::sin(2 * M_PI * 441.0 * double(_n++) / 44100.0));
        emit _audio->pcmBlock(PcmBlock{0, 44100, 2, s});
    }
    void _frame() {
        QVector<float> f(128, 0.0f);
        ++_tick;
        for (int i = 0; i < 128; ++i) {
            if (_feed == Feed::heldSpectrum)
                f[i] = float(0.3 + 0.5 * std::abs(std::sin(i * 0.19)));
            else if (_feed == Feed::movingSpectrum)
                f[i] = float(0.5 + 0.4 * std::sin(i * 0.19 + _tick * 0.41));
        }
        emit _audio->spectrumFrame(SpectrumFrame{f});
    }

    AudioService* _audio;
    Feed _feed;
    QTimer _pcm, _fft;
    qint64 _n = 0;
    int _tick = 0;
};

// The info bar's three visualizers side by side, or the mini player's meter
// alone.
const QByteArray infoBarScene = R"(import QtQuick; import Sonavell
    Item {
        SpectrumAnalyzer { width: 300; height: 100; smoothing: 0.55 }
        Item { x: 310; width: 100; height: 100; StereoScope {} }
        Item { x: 420; width: 36; height: 100; StereoMeter { fixedWidth: 36 } }
    })";
const QByteArray meterScene = R"(import QtQuick; import Sonavell
    Item { Item { width: 12; height: 46; StereoMeter { fixedWidth: 12 } } })";

} // namespace

Q_DECLARE_METATYPE(Feed)

class TestVisualizerFrames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        AudioService* audio = ServiceRegistry::get<AudioService>();
        audio->setPlayerFactory([](QObject* parent) { return new FakeAudioPlayer(parent); });
        audio->setTrackQueue(&_queue);
        _queue.tracks = {FakeTrackQueue::track("/m/a.wav")};
    }

    void framesDrawn_data() {
        QTest::addColumn<QByteArray>("scene");
        QTest::addColumn<Feed>("feed");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("moves");
        // Playing silence: the tap keeps sending blocks of zeros and empty
        // spectra; the meter is down, the cloud one point, the bars flat.
        QTest::newRow("silence") << infoBarScene << Feed::silence << false << false;
        // Paused: the tap sends nothing; the analyzer fades out, the meter
        // and the cloud decay, then everything holds still.
        QTest::newRow("paused engine") << infoBarScene << Feed::nothing << true << false;
        // The same spectrum again and again: the smoothed bars settle on it.
        QTest::newRow("unchanged spectrum") << infoBarScene << Feed::heldSpectrum << false << false;
        // The mini player's meter on a steady tone holds its level.
        QTest::newRow("steady tone") << meterScene << Feed::steadyTone << false << false;
        QTest::newRow("moving spectrum") << infoBarScene << Feed::movingSpectrum << false << true;
    }

    void framesDrawn() {
        QFETCH(QByteArray, scene);
        QFETCH(Feed, feed);
        QFETCH(bool, paused);
        QFETCH(bool, moves);
        AudioService* audio = ServiceRegistry::get<AudioService>();
        TestAsync::await(audio->play(QStringLiteral("/m/a.wav")));
        QmlWindow window;
        const QString error = window.show(scene, {480, 100});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A moment of live signal first, so that there is something to
        // decay or to hold.
        {
            Feeds live(audio, Feed::movingSpectrum);
            Feeds level(audio, Feed::steadyTone);
            QTest::qWait(500);
        }
        if (paused)
            audio->playOrPause();
        QTRY_COMPARE(audio->state(), paused ? Sonavell::AudioPlayerState::paused : Sonavell::AudioPlayerState::playing);
        Feeds feeds(audio, feed);
        // The decays end: the slowest, a peak line falling from 0.4 at
        // 0.004 a frame, takes about 100 frames.
        QTest::qWait(3000);
        QSignalSpy frames(window.window(), &QQuickWindow::frameSwapped);
        QTest::qWait(2000);
        if (moves)
            QVERIFY2(frames.count() >= 30, qPrintable(QString::number(frames.count())));
        else
            QCOMPARE(frames.count(), 0);
        window.close();
        TestAsync::await(audio->stop());
    }

private:
    FakeTrackQueue _queue;
};

QTEST_MAIN(TestVisualizerFrames)
#include "test_visualizer_frames.moc"
