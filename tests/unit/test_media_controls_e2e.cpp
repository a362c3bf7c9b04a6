#include "library/database.h"
#include "media_fixtures.h"
#include "mpris_client.h"
#include "state/settings_store.h"
#include "test_env.h"
#include "x_session.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <memory>

// The real program as a desktop's media controls see it: started under its
// own X display with a queue of four files, driven and read only through
// MPRIS on a private session bus.
class TestMediaControlsE2e : public QObject {
    Q_OBJECT
    XSession _x;
    MprisClient _mpris;
    QProcess _player;
    QString _media;
    QByteArray _amberCover;

    QString media(const QString& name) const { return _media + QLatin1Char('/') + name; }

    // The media controls are read in wall-clock time: one bus call can take
    // a good part of a second on a loaded machine.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
        return QTest::qWaitFor(condition, timeoutMs);
    }
    QString title() { return _mpris.metadata().value(QStringLiteral("xesam:title")).toString(); }
    QString status() { return _mpris.playerProperty("PlaybackStatus").toString(); }
    qint64 lengthUs() { return _mpris.metadata().value(QStringLiteral("mpris:length")).toLongLong(); }
    bool showing(const QString& t, const QString& s = QStringLiteral("Playing")) {
        return title() == t && status() == s && lengthUs() > 0;
    }

    // A cover whose left half is one colour and right half another.
    static QByteArray picture(QRgb left, QRgb right) {
        QImage image(32, 32, QImage::Format_RGB32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                image.setPixel(x, y, x < 16 ? left : right);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

private slots:
    void initTestCase() {
        QVERIFY(_x.start());
        QVERIFY(_mpris.startBus());
        QVERIFY(SettingsStore().setValue(QStringLiteral("audioDriver"), QStringLiteral("null")));

        _media = TestEnv::root() + QStringLiteral("/media");
        QVERIFY(QDir().mkpath(_media));
        QFile redCover(media("red.png"));
        QVERIFY(redCover.open(QIODevice::WriteOnly) && redCover.write(picture(qRgb(230, 20, 20), qRgb(120, 0, 0))) > 0);
        redCover.close();
        // Red carries its tags and cover in the file; blue carries none;
        // Amber's file carries none, while its library row has all of them.
        QVERIFY(MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-i", media("red.png"),
                                          "-map", "0:a", "-map", "1", "-c:a", "libmp3lame", "-c:v", "copy",
                                          "-id3v2_version", "3", "-disposition:v", "attached_pic", "-metadata",
                                          "title=Red Song", "-metadata", "artist=Alpha Artist", "-metadata",
                                          "album=Alpha Album", media("red.mp3")}));
        QVERIFY(MediaFixtures::runFfmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=660:duration=30", "-c:a", "libmp3lame", media("blue.mp3")}));
        QVERIFY(MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6", "-f",
                                          "lavfi", "-i", "sine=frequency=330:duration=6", "-c:v", "mpeg4", "-c:a",
                                          "aac", "-shortest", media("clip.mp4")}));
        QVERIFY(MediaFixtures::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=550:duration=30", media("amber.wav")}));
        {
            AppDatabase db;
            db.open();
            TrackTags tags;
            tags.title = QStringLiteral("Amber");
            tags.artist = QStringLiteral("Cello Artist");
            tags.album = QStringLiteral("Cello Album");
            db.insertTrack(media("amber.wav"), false, false, tags);
            _amberCover = picture(qRgb(20, 160, 40), qRgb(240, 240, 40));
            db.updateArtwork(media("amber.wav"), _amberCover);
        }

        QVERIFY(_mpris.watchChanges());
        _player.setProcessEnvironment(_x.environment());
        _player.setProcessChannelMode(QProcess::ForwardedChannels);
        _player.start(QStringLiteral(SONAVELL_BIN_DIR "/sonavell"),
                      {media("red.mp3"), media("blue.mp3"), media("clip.mp4"), media("amber.wav")});
        QVERIFY(_player.waitForStarted(10000));
        QVERIFY(_x.waitForWindow(QStringLiteral("Sonavell"), 60000));
    }

    void cleanupTestCase() {
        if (_player.state() != QProcess::NotRunning) {
            _player.kill();
            _player.waitForFinished(5000);
        }
    }

    // One session, step by step: each step needs the ones before it, so the
    // first that fails ends the session.
    void oneSession() {
        for (void (TestMediaControlsE2e::*step)() :
             {&TestMediaControlsE2e::seeksAreAnnouncedOnce, &TestMediaControlsE2e::trackChangeIsOneTrackAtATime,
              &TestMediaControlsE2e::videoIsTheMedia, &TestMediaControlsE2e::libraryRowIsWhatIsShown,
              &TestMediaControlsE2e::endOfQueueLeavesNoTrack}) {
            (this->*step)();
            if (QTest::currentTestFailed())
                return;
        }
    }

private:

    // A seek by an offset and a seek to a position each send one Seeked with
    // the new position; playing on sends none. The program changes no speed.
    void seeksAreAnnouncedOnce() {
        QVERIFY2(waitFor([this] { return showing(QStringLiteral("Red Song")); }), qPrintable(title() + " " + status()));
        for (const char* rate : {"Rate", "MinimumRate", "MaximumRate"})
            QCOMPARE(_mpris.playerProperty(rate).toDouble(), 1.0);
        _mpris.seeks.clear();
        const qint64 before = _mpris.positionUs();
        QVERIFY(_mpris.seek(5'000'000));
        QVERIFY(waitFor([this] { return !_mpris.seeks.isEmpty(); }, 10000));
        QVERIFY2(_mpris.seeks[0] >= before + 5'000'000 && _mpris.seeks[0] < before + 7'000'000,
                 qPrintable(QStringLiteral("Seeked %1 after %2").arg(_mpris.seeks[0]).arg(before)));

        QVERIFY(_mpris.setPosition(_mpris.trackId(), 12'000'000));
        QVERIFY(waitFor([this] { return _mpris.seeks.size() >= 2; }, 10000));
        QCOMPARE(_mpris.seeks[1], 12'000'000LL);
        QVERIFY(waitFor([this] { return _mpris.positionUs() >= 13'000'000; }));
        QCOMPARE(_mpris.seeks.size(), 2);
    }

    // Next gives a new track id, and every metadata announced on the way
    // holds one track's fields: never the new title beside the last
    // track's artist or cover. A SetPosition that still names the last
    // track does not move the new one.
    void trackChangeIsOneTrackAtATime() {
        const QString red = _mpris.trackId();
        _mpris.changes.clear();
        QVERIFY(_mpris.call("Next"));
        QVERIFY2(waitFor([this] { return showing(QStringLiteral("blue.mp3")); }), qPrintable(title()));
        QTest::qWait(300); // anything still on its way arrives now
        const QString blue = _mpris.trackId();
        QVERIFY2(blue != red, qPrintable(blue));
        int announced = 0;
        for (const QVariantMap& change : std::as_const(_mpris.changes)) {
            if (!change.contains(QStringLiteral("Metadata")))
                continue;
            ++announced;
            const QVariantMap m = change.value(QStringLiteral("Metadata")).toMap();
            const QString t = m.value(QStringLiteral("xesam:title")).toString();
            const QString summary = QStringLiteral("title=%1 artist=%2 album=%3 art=%4")
                                        .arg(t, m.value(QStringLiteral("xesam:artist")).toStringList().join(u','),
                                             m.value(QStringLiteral("xesam:album")).toString(),
                                             m.value(QStringLiteral("mpris:artUrl")).toString());
            if (t == QLatin1String("blue.mp3")) {
                QCOMPARE(m.value(QStringLiteral("mpris:trackid")).toString(), blue);
                QVERIFY2(!m.contains(QStringLiteral("xesam:artist")) && !m.contains(QStringLiteral("xesam:album")) &&
                             !m.contains(QStringLiteral("mpris:artUrl")),
                         qPrintable(summary));
            } else {
                QVERIFY2(t == QLatin1String("Red Song") &&
                             m.value(QStringLiteral("xesam:artist")).toStringList() == QStringList{"Alpha Artist"} &&
                             m.value(QStringLiteral("xesam:album")).toString() == QLatin1String("Alpha Album") &&
                             m.contains(QStringLiteral("mpris:artUrl")),
                         qPrintable(summary));
            }
        }
        QVERIFY(announced >= 1);

        _mpris.seeks.clear();
        const qint64 at = _mpris.positionUs();
        QVERIFY(_mpris.setPosition(red, 25'000'000));
        QVERIFY(waitFor([&] { return _mpris.positionUs() >= at + 500'000; }));
        QVERIFY2(_mpris.positionUs() < 20'000'000, qPrintable(QString::number(_mpris.positionUs())));
        QVERIFY(_mpris.seeks.isEmpty());
    }

    // While the video plays it is the media: its status, title and length;
    // play/pause pauses and resumes it and never starts the audio queue.
    void videoIsTheMedia() {
        QVERIFY(_mpris.call("Next"));
        QVERIFY2(waitFor([this] { return showing(QStringLiteral("clip.mp4")); }), qPrintable(title() + " " + status()));
        QVERIFY2(std::abs(lengthUs() - 6'000'000) < 300'000, qPrintable(QString::number(lengthUs())));
        QVERIFY(_mpris.call("PlayPause"));
        QVERIFY2(waitFor([this] { return status() == QLatin1String("Paused"); }, 10000), qPrintable(status()));
        const qint64 pausedAt = _mpris.positionUs();
        QTest::qWait(500);
        QCOMPARE(status(), QStringLiteral("Paused"));
        QCOMPARE(title(), QStringLiteral("clip.mp4"));
        QVERIFY(std::abs(_mpris.positionUs() - pausedAt) < 100'000);
        QVERIFY(_mpris.call("PlayPause"));
        QVERIFY(waitFor([this] { return showing(QStringLiteral("clip.mp4")); }, 10000));
    }

    // A track the library holds is shown as its row says, whatever its file
    // carries.
    void libraryRowIsWhatIsShown() {
        QVERIFY(_mpris.call("Next"));
        QVERIFY2(waitFor([this] { return showing(QStringLiteral("Amber")); }), qPrintable(title()));
        const QVariantMap m = _mpris.metadata();
        QCOMPARE(m.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Cello Artist")});
        QCOMPARE(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Cello Album"));
        QFile cover(QUrl(m.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile());
        QVERIFY2(cover.open(QIODevice::ReadOnly), qPrintable(cover.fileName()));
        QCOMPARE(cover.readAll(), _amberCover);
    }

    // Amber is the last entry: once it ends nothing is current.
    void endOfQueueLeavesNoTrack() {
        QVERIFY(_mpris.setPosition(_mpris.trackId(), lengthUs() - 1'000'000));
        QVERIFY2(waitFor([this] { return _mpris.trackId() == MprisClient::noTrack(); }), qPrintable(title()));
        QCOMPARE(_mpris.metadata().size(), 1);
        QCOMPARE(_mpris.positionUs(), 0LL);
        QCOMPARE(status(), QStringLiteral("Stopped"));
    }
};

QTEST_GUILESS_MAIN(TestMediaControlsE2e)
#include "test_media_controls_e2e.moc"
