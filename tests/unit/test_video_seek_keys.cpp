// The full-screen arrow keys on a real libmpv player: presses that come
// faster than the player reports its new position still add up, each one
// 5 s on from the last one's target, never before 0; and a seek while the
// video plays never shows it as paused.
#include "await_task.h"
#include "media_fixtures.h"
#include "modules/main/video/video_key_handler.h"
#include "player/mpv_video_player.h"
#include "player/video_surface.h"
#include "playback/video_service.h"
#include "state/app_state.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <QTest>

#include <mpv/client.h>

#include <cstdlib>

class TestVideoSeekKeys : public QObject {
    Q_OBJECT

    QString _clip;

    // A real libmpv video in full screen with its keys, drawn in a window.
    struct Rig {
        QQuickWindow window;
        VideoSurface* surface = new VideoSurface(window.contentItem());
        AppState state;
        VideoService video;
        VideoKeyHandler handler;
        Rig() {
            window.resize(320, 240);
            surface->setSize(QSizeF(320, 240));
            window.show();
            state.toggleVideoFullscreen();
            video.setPlayerFactory([] {
                return static_cast<VideoPlayer*>(new MpvVideoPlayer(QList<QPair<QString, QString>>{
                    {QStringLiteral("ao"), QStringLiteral("null")},
                    {QStringLiteral("gpu-hwdec-interop"), QStringLiteral("no")}}));
            });
            handler.setServices(&state, nullptr, &video);
        }
        // Plays the clip into the window once it shows; false when it never
        // does.
        bool play(const QString& clip) {
            if (!QTest::qWaitForWindowExposed(&window))
                return false;
            TestAsync::await(video.playSingle(clip));
            surface->setController(video.output());
            return true;
        }
    };

    // Waits until the player reports a position within 150 ms of `ms` and
    // stays there (the video is paused); false when it never does.
    static bool settlesAt(const VideoService& video, qint64 ms) {
        const auto near = [&] { return std::abs(video.position() - ms) <= 150; };
        if (!QTest::qWaitFor(near, 5000))
            return false;
        QTest::qWait(400);
        return near();
    }

private slots:
    void initTestCase() {
        _clip = MediaFixtures::videoClip(MediaFixtures::VideoFormat::mkv, 30.0);
        QVERIFY(!_clip.isEmpty());
    }

    void quickPressesAddUp_data() {
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("two Right presses 10 ms apart") << qint64(7000) << QList<int>{Qt::Key_Right, Qt::Key_Right}
                                                      << 10 << qint64(17000);
        QTest::newRow("three Left presses at 7 s stop at 0")
            << qint64(7000) << QList<int>{Qt::Key_Left, Qt::Key_Left, Qt::Key_Left} << 0 << qint64(0);
        QTest::newRow("Right, Right, Left at once") << qint64(7000)
                                                   << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left} << 0
                                                   << qint64(12000);
        QTest::newRow("presses after the seek landed") << qint64(7000)
                                                      << QList<int>{Qt::Key_Right, Qt::Key_Right} << 800
                                                      << qint64(17000);
    }
    void quickPressesAddUp() {
        QFETCH(qint64, startMs);
        QFETCH(QList<int>, keys);
        QFETCH(int, gapMs);
        QFETCH(qint64, expectedMs);

        Rig rig;
        QVERIFY(rig.play(_clip));
        VideoService& video = rig.video;
        VideoKeyHandler& handler = rig.handler;
        QTRY_VERIFY_WITH_TIMEOUT(video.playing() && video.duration() > 0, 5000);
        video.playOrPause();
        QTRY_VERIFY_WITH_TIMEOUT(!video.playing(), 5000);
        video.seek(startMs);
        QVERIFY2(settlesAt(video, startMs), qPrintable(QString::number(video.position())));
        for (int i = 0; i < keys.size(); ++i) {
            if (i > 0 && gapMs > 0)
                QTest::qWait(gapMs);
            const QKeyEvent press(QEvent::KeyPress, keys[i], Qt::NoModifier);
            QVERIFY(handler.handle(press).consumed);
        }
        QVERIFY2(settlesAt(video, expectedMs), qPrintable(QString::number(video.position())));
        TestAsync::await(video.stop());
    }

    // Seeking while the video plays is no pause: the play button, bound to
    // the service's playing state, must not flash "play" while libmpv
    // finds the new position (its core idles meanwhile) and its "pause"
    // stays off.
    void playingHoldsThroughSeeks_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::newRow("Right") << QList<int>{Qt::Key_Right};
        QTest::newRow("Left") << QList<int>{Qt::Key_Left};
        QTest::newRow("three quick Rights") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right};
    }
    void playingHoldsThroughSeeks() {
        QFETCH(QList<int>, keys);
        Rig rig;
        QVERIFY(rig.play(_clip));
        VideoService& video = rig.video;
        VideoKeyHandler& handler = rig.handler;
        QTRY_VERIFY_WITH_TIMEOUT(video.playing() && video.position() > 500, 8000);
        video.seek(10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(video.position() - 10000) < 1000 && video.playing(), 5000);

        QStringList shown;
        connect(&video, &VideoService::playingChanged, &rig.window,
                [&] { shown << (video.playing() ? QStringLiteral("playing") : QStringLiteral("not playing")); });
        const qint64 before = video.position();
        for (int key : keys) {
            const QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QVERIFY(handler.handle(press).consumed);
        }
        // The seek lands and playback goes on from there.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(video.position() - before) >= 4000, 5000);
        QTest::qWait(500);
        QCOMPARE(shown, QStringList());
        QVERIFY(video.playing());
        char* paused = mpv_get_property_string(video.player()->handle(), "pause");
        QCOMPARE(QString::fromUtf8(paused), QStringLiteral("no"));
        mpv_free(paused);
        TestAsync::await(video.stop());
    }
};

QTEST_MAIN(TestVideoSeekKeys)
#include "test_video_seek_keys.moc"
