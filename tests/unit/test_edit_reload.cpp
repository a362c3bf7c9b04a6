// Saving tags of the track that is playing, on real libmpv players with the
// null output (real time): the file is let go for the write and reopened
// where it was, in the state it was in, without counting a play.
#include "await_task.h"
#include "fake_audio_player.h"
#include "library/database.h"
#include "library/library_service.h"
#include "media_fixtures.h"
#include "modules/main/library/dialogs/edit_metadata_controller.h"
#include "player/mpv_audio_player.h"
#include "playback/audio_service.h"
#include "playback/playback_controller.h"
#include "state/persistence_service.h"
#include "tags/metadata_writer_service.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Sonavell::AudioPlayerState;

namespace {

QString realFfmpeg() { return QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"}); }

// An FFmpeg that waits before each run (or fails every run), so the
// write is still going while the test looks at the engine.
QString stubFfmpeg(const QString& name, const QByteArray& body) {
    return TestEnv::writeStub(name, "#!/bin/sh\n" + body + "\n");
}

enum class Before { paused, playing, idle };
enum class During { nothing, otherTrackStarts };

} // namespace

Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(During)

class TestEditReload : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _song, _other;

    // The engine on real players, the library holding both files.
    struct Rig {
        AppDatabase db;
        LibraryService library{&db};
        AudioService audio;
        PlaybackController controller;
        FakeTrackQueue queue;
        explicit Rig(const QString& dbFile, const QStringList& paths, const QString& ffmpeg) : db(dbFile) {
            audio.setPlayerFactory([](QObject* parent) {
                return new MpvAudioPlayer({{QStringLiteral("ao"), QStringLiteral("null")}}, parent);
            });
            for (const QString& p : paths)
                queue.tracks << FakeTrackQueue::track(p);
            audio.setTrackQueue(&queue);
            controller.setServices(&audio, nullptr, &queue);
            audio.setPlaybackController(&controller);
            library.setMetadataWriter(new MetadataWriterService(ffmpeg, &library));
        }
        ~Rig() { TestAsync::await(audio.stop()); }
    };

    std::unique_ptr<Rig> _rig(const QString& ffmpeg) {
        const QString dbFile = _dir.filePath(QStringLiteral("library-%1.sqlite").arg(++_runs));
        {
            AppDatabase db(dbFile);
            for (const QString& p : {_song, _other}) {
                TrackTags tags;
                tags.title = QStringLiteral("Old");
                tags.duration = 60;
                db.insertTrack(p, false, false, tags);
            }
        }
        auto rig = std::make_unique<Rig>(dbFile, QStringList{_song, _other}, ffmpeg);
        if (!QTest::qWaitFor([&] { return rig->library.isLoaded(); }, 10000))
            return nullptr;
        return rig;
    }
    int _runs = 0;

    // Plays the song from 42 s on and pauses it if asked; idle is the
    // engine of a fresh start that remembers the song but has loaded nothing.
    // Empty when done, else what did not happen.
    static QString _bringTo(Rig& rig, const QString& song, Before before) {
        if (before == Before::idle) {
            PersistenceService().saveLastPath(song);
            return rig.audio.state() == AudioPlayerState::idle && !rig.audio.currentPath() ? QString()
                                                                                           : "not idle";
        }
        TestAsync::await(rig.controller.play(song));
        if (!QTest::qWaitFor([&] { return rig.audio.state() == AudioPlayerState::playing; }, 10000))
            return "never played";
        if (!QTest::qWaitFor([&] { return rig.audio.durationMs() > 0; }, 10000))
            return "no duration";
        rig.audio.seek(42'000'000, true);
        if (!QTest::qWaitFor([&] { return std::abs(rig.audio.position() - 42'000'000) < 300'000; }, 10000))
            return "seek never arrived, at " + QString::number(rig.audio.position());
        if (before == Before::paused) {
            rig.audio.setPlaying(false);
            if (!QTest::qWaitFor([&] { return rig.audio.state() == AudioPlayerState::paused; }, 10000))
                return "never paused";
        }
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY2(!realFfmpeg().isEmpty(), "ffmpeg is needed");
        // Copies: the writes change these files, never the shared fixtures.
        _song = _dir.filePath("song.flac");
        _other = _dir.filePath("other.flac");
        QVERIFY(QFile::copy(MediaFixtures::sine(MediaFixtures::Format::flac, 60.0, 440), _song));
        QVERIFY(QFile::copy(MediaFixtures::sine(MediaFixtures::Format::flac, 20.0, 660), _other));
    }
    void init() { QSettings().clear(); }

    void reload_data() {
        QTest::addColumn<Before>("before");
        QTest::addColumn<During>("during");
        QTest::addColumn<bool>("writeFails");
        // What the engine shows once the dialog has closed.
        QTest::addColumn<AudioPlayerState>("after");
        QTest::addColumn<bool>("reloaded");

        QTest::newRow("paused at 42 s") << Before::paused << During::nothing << false << AudioPlayerState::paused
                                        << true;
        QTest::newRow("playing at 42 s") << Before::playing << During::nothing << false
                                         << AudioPlayerState::playing << true;
        QTest::newRow("idle with a remembered path")
            << Before::idle << During::nothing << false << AudioPlayerState::idle << false;
        QTest::newRow("the write fails: restored all the same")
            << Before::playing << During::nothing << true << AudioPlayerState::playing << true;
        QTest::newRow("another track started during the write")
            << Before::paused << During::otherTrackStarts << false << AudioPlayerState::playing << false;
    }
    void reload() {
        QFETCH(Before, before);
        QFETCH(During, during);
        QFETCH(bool, writeFails);
        QFETCH(AudioPlayerState, after);
        QFETCH(bool, reloaded);

        const QString ffmpeg = writeFails ? stubFfmpeg("ffmpeg-failing", "sleep 0.5\nexit 1")
                                          : stubFfmpeg("ffmpeg-waiting", "sleep 0.5\nexec '" +
                                                                             realFfmpeg().toUtf8() + "' \"$@\"");
        auto rig = _rig(ffmpeg);
        QVERIFY(rig);
        const QString brought = _bringTo(*rig, _song, before);
        QVERIFY2(brought.isEmpty(), qPrintable(brought));
        const PersistenceService settings;
        QCOMPARE(settings.loadLastPath(), std::optional<QString>(_song));
        const QStringList countedBefore = rig->queue.counted;

        EditMetadataController edit;
        edit.setLibrary(&rig->library);
        edit.setAudio(&rig->audio);
        edit.setPaths({_song});
        QSignalSpy closed(&edit, &EditMetadataController::closeRequested);
        edit.save({{"title", "New title"}});

        if (reloaded || during == During::otherTrackStarts) {
            // While the file is written the engine holds no player on it and
            // views show the frozen state.
            QVERIFY(edit.saving());
            QTRY_VERIFY_WITH_TIMEOUT(rig->audio.editReload(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!rig->audio.activePlayer() || rig->audio.state() == AudioPlayerState::idle ||
                                         rig->audio.state() == AudioPlayerState::stopped,
                                     5000);
            QCOMPARE(closed.size(), 0);
        }
        if (during == During::otherTrackStarts)
            TestAsync::await(rig->controller.play(_other));

        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 30000);
        QVERIFY(!edit.saving());
        QVERIFY(!rig->audio.editReload());
        QCOMPARE(rig->audio.state(), after);
        if (reloaded) {
            QCOMPARE(rig->audio.currentPath(), std::optional<QString>(_song));
            const qint64 at = rig->audio.position();
            QVERIFY2(std::abs(at - 42'000'000) <= 250'000, qPrintable(QString::number(at)));
            // No play counted for the reopening.
            QCOMPARE(rig->queue.counted, countedBefore);
            QCOMPARE(PersistenceService().loadLastPath(), std::optional<QString>(_song));
            QVERIFY(!PersistenceService().loadPlayerStopped());
        } else if (during == During::otherTrackStarts) {
            // The other track keeps playing from its start; ours stays closed.
            QCOMPARE(rig->audio.currentPath(), std::optional<QString>(_other));
            QVERIFY2(rig->audio.position() < 5'000'000, qPrintable(QString::number(rig->audio.position())));
        } else {
            // Not loaded: nothing reopened, the remembered path stays.
            QVERIFY(!rig->audio.currentPath());
            QCOMPARE(PersistenceService().loadLastPath(), std::optional<QString>(_song));
        }
        if (!writeFails) {
            // A one-track edit of an unloaded file runs on after the close.
            QTRY_COMPARE_WITH_TIMEOUT(rig->db.getTrackByPath(_song)->title, std::optional<QString>("New title"),
                                      15000);
        }
    }

    // SAVE with nothing changed closes without touching playback.
    void nothingChangedLeavesPlaybackAlone() {
        auto rig = _rig(realFfmpeg());
        QVERIFY(rig);
        const QString brought = _bringTo(*rig, _song, Before::playing);
        QVERIFY2(brought.isEmpty(), qPrintable(brought));
        QSignalSpy state(&rig->audio, &AudioService::stateChanged);
        QSignalSpy reload(&rig->audio, &AudioService::editReloadChanged);
        EditMetadataController edit;
        edit.setLibrary(&rig->library);
        edit.setAudio(&rig->audio);
        edit.setPaths({_song});
        QSignalSpy closed(&edit, &EditMetadataController::closeRequested);
        edit.save({{"title", "Old"}});
        QCOMPARE(closed.size(), 1);
        QVERIFY(!edit.saving());
        QTest::qWait(300);
        QCOMPARE(state.size(), 0);
        QCOMPARE(reload.size(), 0);
        QCOMPARE(rig->audio.state(), AudioPlayerState::playing);
        QVERIFY(rig->audio.position() > 42'000'000);
    }
};

QTEST_MAIN(TestEditReload)
#include "test_edit_reload.moc"
