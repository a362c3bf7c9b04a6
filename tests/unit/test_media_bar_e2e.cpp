// The media bar over the real audio engine (libmpv, null output): scrubbing
// a paused track leaves it paused at the target, and the whole bar renders a
// playing local file (set SONAVELL_SHOT to a PNG path to keep the picture).
#include "await_task.h"
#include "media_fixtures.h"
#include "modules/main/mediabar/waveform_scrub.h"
#include "library/library_service.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_service.h"
#include "state/app_state.h"
#include "utils/service_registry.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(SonavellPlugin)

using namespace MediaFixtures;
using Sonavell::AudioPlayerState;

class TestMediaBarE2e : public QObject {
    Q_OBJECT

    AudioService* _audio = nullptr;

    // Plays path from its start and waits until the engine reports playing
    // with a duration.
    bool playToStart(const QString& path) {
        TestAsync::await(ServiceRegistry::get<LibraryService>()->addAdHocToQueue({path}));
        TestAsync::await(_audio->play(path));
        return QTest::qWaitFor([this] { return _audio->state() == AudioPlayerState::playing && _audio->durationMs() > 0; },
                               5000);
    }

private slots:
    void initTestCase() {
        QSettings().clear();
        _audio = new AudioService();
        _audio->setPlayerFactory([](QObject* parent) {
            return static_cast<AudioPlayer*>(
                new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent));
        });
        ServiceRegistry::set<AudioService>(_audio);
    }
    void cleanupTestCase() {
        TestAsync::await(_audio->stop());
        ServiceRegistry::reset();
    }

    void scrubbingAPausedTrackLeavesItPaused() {
        const QString path = sine(Format::wav, 10.0);
        QVERIFY(!path.isEmpty());
        QVERIFY(playToStart(path));
        // Let the start settle first: a pause sent while the open is still
        // being reported can be overtaken by it on a loaded machine.
        QTest::qWait(300);
        _audio->setPlaying(false);
        QTRY_COMPARE_WITH_TIMEOUT(_audio->state(), AudioPlayerState::paused, 5000);

        WaveformScrub scrub;
        scrub.setGeneration(_audio->loadGeneration());
        scrub.setBucketCount(1000);
        scrub.setAvailableWidth(1000);
        scrub.setDurationMs(_audio->durationMs());
        scrub.setPositionMs(_audio->positionMs());
        scrub.setPaused(true);
        scrub.begin();
        QTRY_COMPARE(_audio->state(), AudioPlayerState::playing);
        // 600 px forward over 300 ms in 10 ms steps, then a rest and a still
        // release.
        for (int i = 0; i < 30; ++i) {
            QTest::qWait(10);
            scrub.update(-20);
        }
        QTest::qWait(200);
        const double shown = scrub.progress() * _audio->durationMs();
        scrub.end();
        QVERIFY(!scrub.flinging());
        QTRY_COMPARE(_audio->state(), AudioPlayerState::paused);
        QTRY_VERIFY2(std::abs(_audio->positionMs() - shown) <= 150,
                     qPrintable(QStringLiteral("at %1 ms, target %2 ms").arg(_audio->positionMs()).arg(shown)));
        QTest::qWait(300);
        QCOMPARE(_audio->state(), AudioPlayerState::paused);
    }

    void rendersAPlayingFile() {
        const QString path = sine(Format::flac, 6.0, 330);
        QVERIFY(!path.isEmpty());
        QVERIFY(playToStart(path));
        if (!ServiceRegistry::get<AppState>()->waveformVisible())
            ServiceRegistry::get<AppState>()->toggleWaveform();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Sonavell\n"
                          "Rectangle { width: 1280; height: 320; color: '#202020'\n"
                          "  MediaBar { objectName: 'bar'; width: parent.width; anchors.bottom: parent.bottom } }",
                          QUrl());
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1280, 320);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* info = root->findChild<QQuickItem*>(QStringLiteral("infoBar"));
        QVERIFY(info);
        QTRY_VERIFY(info->height() >= 72);
        auto* badge = info->findChild<QQuickItem*>(QStringLiteral("badge"));
        QVERIFY(badge);
        QTRY_COMPARE(badge->property("text").toString(), QStringLiteral("FLAC"));
        auto* title = info->findChild<QQuickItem*>(QStringLiteral("title"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), path.section(u'/', -1));
        QTest::qWait(1500); // let the position, waveform and meters move
        const QImage shot = window.grabWindow();
        QVERIFY(!shot.isNull());
        if (const QByteArray out = qgetenv("SONAVELL_SHOT"); !out.isEmpty())
            QVERIFY(shot.save(QString::fromLocal8Bit(out)));
        root.reset();
    }
};

QTEST_MAIN(TestMediaBarE2e)
#include "test_media_bar_e2e.moc"
