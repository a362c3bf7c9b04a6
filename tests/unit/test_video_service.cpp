// The video service's own decisions, against a player that records what it is
// asked: URIs, the once-per-video track choice, shared volume, failed opens,
// stop and the end of a video.
#include "await_task.h"
#include "fake_video_player.h"
#include "player/mpv_video_player.h"
#include "playback/video_service.h"

#include "utils/async.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a track with no title or language when the pointer is null. This lets rows tell "unknown"
// apart from an empty string.
PlayerTrackInfo track(const QString& id, const char* title, const char* language) {
    PlayerTrackInfo t{id, std::nullopt, std::nullopt};
    if (title)
        t.title = QString::fromUtf8(title);
    if (language)
        t.language = QString::fromUtf8(language);
    return t;
}

PlayerTrackList lists(const QList<PlayerTrackInfo>& audio, const QList<PlayerTrackInfo>& subs) {
    PlayerTrackList l;
    l.audio += audio;
    l.subtitle += subs;
    return l;
}

// The factory keeps `player` pointing at the newest fake and counts creations. Tests use `created`
// to tell a reused player from a fresh one.
struct Rig {
    VideoService service;
    FakeVideoPlayer* player = nullptr;
    int created = 0;
    Rig() {
        service.setPlayerFactory([this] {
            player = new FakeVideoPlayer;
            ++created;
            return player;
        });
    }
};

} // namespace

class TestVideoService : public QObject {
    Q_OBJECT
private slots:
    void pathToUri_data();
    void pathToUri();
    void uriToPlayerPath_data();
    void uriToPlayerPath();
    void englishOrCaptions_data();
    void englishOrCaptions();
    void autoChoiceOncePerVideo();
    void externalSubtitleBlocksAutoChoice();
    void failedOpenLeavesServiceInactive();
    void stopDisposesAndResets();
    void subtitleTextFollowsTheCue();
    void volumeIsShared();
    void naturalEndAsksForNext();
    void progress();
    void audioOutputReachesThePlayer();
};

void TestVideoService::pathToUri_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("uri");
    QTest::newRow("windows path with a space") << "C:\\Users\\me\\My Videos\\a b.mkv"
                                               << "file:///C:/Users/me/My Videos/a b.mkv";
    QTest::newRow("posix path") << "/home/me/a%41.mkv" << "file:////home/me/a%41.mkv";
    QTest::newRow("already a file uri") << "file:///home/me/x.mkv" << "file:///home/me/x.mkv";
}

void TestVideoService::pathToUri() {
    QFETCH(QString, path);
    QFETCH(QString, uri);
    QCOMPARE(VideoService::pathToUri(path), uri);
}

// What libmpv is finally given: the file's own name, never decoded.
void TestVideoService::uriToPlayerPath_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("path");
    QTest::newRow("percent sign stays") << "file:////home/me/a%41.mkv" << "/home/me/a%41.mkv";
    QTest::newRow("three slashes") << "file:///home/me/a b.mkv" << "/home/me/a b.mkv";
    QTest::newRow("windows drive") << "file:///C:/Users/me/My Videos/a.mkv" << "C:/Users/me/My Videos/a.mkv";
    // A remainder with no leading slash gets a `./` prefix, which keeps it a relative file name.
    QTest::newRow("relative remainder") << "file://av://lavfi:x" << "./av://lavfi:x";
    QTest::newRow("not a file uri") << "/home/me/a.mkv" << "/home/me/a.mkv";
}

void TestVideoService::uriToPlayerPath() {
    QFETCH(QString, uri);
    QFETCH(QString, path);
    QCOMPARE(MpvVideoPlayer::uriToPlayerPath(uri), path);
}

// Languages are compared after trimming and without case, so "eng", "ENG " and "en" all match.
// Titles match on "english" anywhere in any case, even over a German language tag, or on a trimmed
// ending of " cc" or "sdh". "Soccer" fails because the space before cc is required.
void TestVideoService::englishOrCaptions_data() {
    QTest::addColumn<PlayerTrackInfo>("track");
    QTest::addColumn<bool>("matches");
    QTest::newRow("eng") << track("1", nullptr, "eng") << true;
    QTest::newRow("ENG with a trailing space") << track("1", nullptr, "ENG ") << true;
    QTest::newRow("en") << track("1", nullptr, "en") << true;
    QTest::newRow("title English in any case") << track("1", "The ENGLISH dub", "ger") << true;
    QTest::newRow("title English SDH") << track("1", "English SDH", nullptr) << true;
    QTest::newRow("title ending in space cc") << track("1", "Commentary cc ", nullptr) << true;
    QTest::newRow("title sdh") << track("1", " SDH", nullptr) << true;
    QTest::newRow("cc without the space") << track("1", "Soccer", nullptr) << false;
    QTest::newRow("german") << track("1", "Deutsch", "ger") << false;
    QTest::newRow("auto entry") << PlayerTrackInfo::autoTrack() << false;
    QTest::newRow("nothing known") << track("1", nullptr, nullptr) << false;
}

void TestVideoService::englishOrCaptions() {
    QFETCH(PlayerTrackInfo, track);
    QFETCH(bool, matches);
    QCOMPARE(VideoService::isEnglishOrCaptions(track), matches);
}

void TestVideoService::autoChoiceOncePerVideo() {
    Rig rig;
    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    FakeVideoPlayer* p = rig.player;
    QVERIFY(p->calls.contains("prop hwdec=auto-safe"));
    // The URI is built as in pathToUri, and opening is the last call, after properties such as
    // hwdec.
    QCOMPARE(p->calls.last(), QStringLiteral("open file:////v/a.mkv"));
    QVERIFY(rig.service.active());

    // Only the player's own entries: examined, nothing found, flag stays off.
    emit p->tracksChanged(PlayerTrackList{});
    QVERIFY(!rig.service.audioTrackAutoSelected());
    QVERIFY(p->selections().isEmpty());

    // German comes first in both lists, so the choice skips it. It selects audio 2 (language eng)
    // and subtitle 2 (title English SDH).
    emit p->tracksChanged(lists({track("1", "Deutsch", "ger"), track("2", nullptr, "eng")},
                                {track("1", nullptr, "ger"), track("2", "English SDH", nullptr)}));
    QCOMPARE(p->selections(), QStringList({"aid 2", "sid 2"}));
    QVERIFY(rig.service.audioTrackAutoSelected());
    QVERIFY(rig.service.subtitleTrackAutoSelected());

    // Once per video: later lists are not examined again...
    emit p->tracksChanged(lists({track("3", nullptr, "en")}, {track("3", nullptr, "en")}));
    // Two selections, the same as before: the list with "en" tracks was ignored.
    QCOMPARE(p->selections().size(), 2);
    // ...until the next video, on the same player.
    TestAsync::await(rig.service.playSingle("/v/b.mkv"));
    // Opening the second video reuses the running player rather than asking the factory again.
    QCOMPARE(rig.created, 1);
    QVERIFY(!rig.service.audioTrackAutoSelected());
    // The new video's first non-empty list is examined again, and the English audio track gets
    // chosen.
    emit p->tracksChanged(lists({track("1", nullptr, "eng")}, {}));
    QCOMPARE(p->selections().last(), QStringLiteral("aid 1"));
}

void TestVideoService::externalSubtitleBlocksAutoChoice() {
    Rig rig;
    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    QList<QStringList> asked;
    std::optional<QString> answer;
    // The picker gets the accepted extensions and returns the chosen path or nothing. Because its
    // task finishes at once, effects are visible right after `browseExternalSubtitle` returns.
    rig.service.setSubtitlePicker([&](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
        asked << extensions;
        co_return answer;
    });

    // A cancelled dialog changes nothing.
    rig.service.browseExternalSubtitle();
    QCOMPARE(asked, (QList<QStringList>{{"srt", "ass", "ssa", "vtt", "sub"}}));
    QVERIFY(!rig.service.externalSubtitleUri());
    QVERIFY(!rig.service.subtitleTrackAutoSelected());

    answer = "/v/subs/a.en.srt";
    rig.service.browseExternalSubtitle();
    // The chosen path goes through the same URI conversion (four slashes) and is handed to the
    // player with `sub-add`.
    QCOMPARE(rig.service.externalSubtitleUri(), std::optional<QString>("file:////v/subs/a.en.srt"));
    QCOMPARE(rig.player->selections(), QStringList({"sub-add file:////v/subs/a.en.srt"}));

    // An English subtitle arriving now is not auto-selected: the loaded file keeps the choice, and
    // only the `sub-add` is recorded.
    emit rig.player->tracksChanged(lists({}, {track("1", nullptr, "eng")}));
    QCOMPARE(rig.player->selections().size(), 1);

    // Picking a track in the drop-down forgets the external file.
    rig.service.setSubtitleTrack(QStringLiteral("no"));
    QVERIFY(!rig.service.externalSubtitleUri());
    QCOMPARE(rig.player->selections().last(), QStringLiteral("sid no"));
}

void TestVideoService::failedOpenLeavesServiceInactive() {
    Rig rig;
    bool destroyed = false;
    // Replaces the Rig's factory so the player refuses to open and reports its own deletion.
    rig.service.setPlayerFactory([&] {
        rig.player = new FakeVideoPlayer;
        rig.player->failOpen = true;
        rig.player->destroyed = &destroyed;
        return rig.player;
    });
    QSignalSpy active(&rig.service, &VideoService::activeChanged);
    try {
        TestAsync::await(rig.service.playSingle("/v/broken.mkv"));
        // Reached only if `playSingle` returns normally; the open error must come out of the
        // awaited task.
        QFAIL("the open error should reach the caller");
    } catch (const SonavellError& e) {
        QCOMPARE(e.message(), QStringLiteral("cannot open file:////v/broken.mkv"));
    }
    QVERIFY(!rig.service.active());
    QVERIFY(!rig.service.currentPath());
    QVERIFY(!rig.service.output());
    // At least two activeChanged signals: the service becomes active for the attempt and inactive
    // again after it fails.
    QVERIFY(active.size() >= 2);
    // Polled because the failed player may be deleted after the call returns.
    QTRY_VERIFY(destroyed);
}

void TestVideoService::stopDisposesAndResets() {
    Rig rig;
    QSignalSpy changed(&rig.service, &VideoService::changed);
    // Stopping while idle emits nothing at all.
    TestAsync::await(rig.service.stop()); // nothing active: nothing happens
    QCOMPARE(changed.size(), 0);

    bool destroyed = false;
    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    FakeVideoPlayer* p = rig.player;
    p->destroyed = &destroyed;
    emit p->positionChanged(1500);
    emit p->durationChanged(2000);
    emit p->playingChanged(true);
    QVERIFY(rig.service.output());
    // Position, duration and playing state fed from the fake must all reset to zero or off, and
    // the output must go.
    TestAsync::await(rig.service.stop());
    QVERIFY(!rig.service.active());
    QCOMPARE(rig.service.position(), 0);
    QCOMPARE(rig.service.duration(), 0);
    QVERIFY(!rig.service.playing());
    QVERIFY(!rig.service.output());
    QTRY_VERIFY(destroyed);
    // The next video gets a player of its own.
    TestAsync::await(rig.service.playSingle("/v/b.mkv"));
    // Unlike a second `playSingle` while active, a play after `stop` needs a new player, so the
    // count reaches 2.
    QCOMPARE(rig.created, 2);
}

void TestVideoService::subtitleTextFollowsTheCue() {
    Rig rig;
    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    QSignalSpy text(&rig.service, &VideoService::subtitleTextChanged);
    emit rig.player->subtitleTextChanged("Hello");
    // An unchanged cue does not notify again, while clearing it does.
    emit rig.player->subtitleTextChanged("Hello"); // the same cue again
    QCOMPARE(rig.service.subtitleText(), QString("Hello"));
    QCOMPARE(text.size(), 1);
    emit rig.player->subtitleTextChanged(QString());
    QCOMPARE(text.size(), 2);

    // Neither the next video nor a stopped one keeps the last cue.
    emit rig.player->subtitleTextChanged("Bye");
    TestAsync::await(rig.service.playSingle("/v/b.mkv"));
    QCOMPARE(rig.service.subtitleText(), QString());
    emit rig.player->subtitleTextChanged("Again");
    TestAsync::await(rig.service.stop());
    QCOMPARE(rig.service.subtitleText(), QString());
    // Six notifications in all: Hello, clear, Bye, cleared by the new video, Again, cleared by
    // stop.
    QCOMPARE(text.size(), 6);
}

void TestVideoService::volumeIsShared() {
    // Without the audio engine the service keeps its own.
    {
        Rig rig;
        TestAsync::await(rig.service.playSingle("/v/a.mkv"));
        // Levels are clamped to the range up to 1.0. The player is sent a percentage: 1.0 becomes
        // "volume 100", and a mute sends 0.
        rig.service.setVolume(1.7);
        QCOMPARE(rig.service.volume(), 1.0);
        rig.service.toggleMute();
        QVERIFY(rig.service.isMuted());
        QCOMPARE(rig.player->calls.last(), QStringLiteral("volume 0"));
        rig.service.toggleMute();
        QVERIFY(!rig.service.isMuted());
        QCOMPARE(rig.player->calls.last(), QStringLiteral("volume 100"));
    }
    // With it, the engine holds the value, so the next audio track starts at
    // the volume chosen during the video. Like the engine, a chosen level
    // ends a mute.
    double engineVolume = 0.5;
    bool engineMuted = true;
    Rig rig;
    // The link is volume getter, mute getter, setter and mute toggle. The setter here marks the
    // engine muted only at 0, so any other level ends a mute.
    rig.service.setAudioLink({[&] { return engineVolume; }, [&] { return engineMuted; },
                              [&](double v) {
                                  engineVolume = v;
                                  engineMuted = v == 0.0;
                              },
                              [&] { engineMuted = !engineMuted; }});
    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    // The engine starts muted at 0.5, so the player is first sent 0, not 50.
    QVERIFY(rig.player->calls.contains("volume 0")); // starts muted, as the engine is
    rig.service.setVolume(0.25);
    QCOMPARE(engineVolume, 0.25);
    QCOMPARE(rig.player->calls.last(), QStringLiteral("volume 25"));
    rig.service.toggleMute();
    QVERIFY(engineMuted);
    QCOMPARE(rig.player->calls.last(), QStringLiteral("volume 0"));
    rig.service.toggleMute();
    QCOMPARE(rig.player->calls.last(), QStringLiteral("volume 25"));

    // The engine changed by another route (its own slider): the player
    // follows, and only what changed notifies.
    QSignalSpy volume(&rig.service, &VideoService::volumeChanged);
    QSignalSpy muted(&rig.service, &VideoService::mutedChanged);
    engineVolume = 0.75;
    // syncVolume reads the engine again and pushes only what differs. Going from 0.25 to 0.75
    // sends "volume 75" and one volumeChanged, with no mute signal.
    rig.service.syncVolume();
    QCOMPARE(rig.player->calls.last(), QStringLiteral("volume 75"));
    QCOMPARE(volume.size(), 1);
    QCOMPARE(muted.size(), 0);
    const int calls = int(rig.player->calls.size());
    // A second sync with nothing changed sends no player call and emits nothing.
    rig.service.syncVolume();
    QCOMPARE(rig.player->calls.size(), calls);
    QCOMPARE(volume.size(), 1);
}

void TestVideoService::naturalEndAsksForNext() {
    Rig rig;
    int asked = 0;
    rig.service.setNaturalEndHandler([&] { ++asked; });
    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    // The handler runs only when the player reports completion as true.
    emit rig.player->completedChanged(false);
    QCOMPARE(asked, 0);
    emit rig.player->completedChanged(true);
    QCOMPARE(asked, 1);
}

// The engine's device, layout and effects reach the video player; later
// changes send only what changed, and a new player is told everything again.
void TestVideoService::audioOutputReachesThePlayer() {
    // Keeps only output properties (hwdec excluded), strips the "prop " prefix, and clears the log
    // so each check sees only the newest calls.
    const auto outputCalls = [](FakeVideoPlayer* p) {
        QStringList out;
        for (const QString& c : std::as_const(p->calls))
            if (c.startsWith("prop ") && !c.startsWith("prop hwdec="))
                out << c.mid(5);
        p->calls.clear();
        return out;
    };
    AudioOutputSettings output;
    output.device = "pulse/headphones";
    output.effects.customFilters << "lavfi-aeval=0.5*val(0)+0.5*val(1)|0.5*val(0)+0.5*val(1):c=same";
    Rig rig;
    VideoService::AudioLink link;
    link.output = [&] { return output; };
    rig.service.setAudioLink(link);
    // With no player yet this is a no-op, and it does not create one.
    rig.service.applyAudioOutput(); // no player yet: nothing to tell
    QVERIFY(!rig.player);

    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    // No sample rate is set yet, so the first player gets device, channels and the custom filter
    // chain, but no `audio-samplerate`.
    QCOMPARE(outputCalls(rig.player),
             (QStringList{"audio-device=pulse/headphones", "audio-channels=auto",
                          "af=lavfi-aeval=0.5*val(0)+0.5*val(1)|0.5*val(0)+0.5*val(1):c=same"}));

    output.effects = {};
    output.effects.crossfeed = CrossfeedSettings{0, 0.9, 1.0, 0.5, 0.5, 0.35};
    output.sampleRate = 48000;
    rig.service.applyAudioOutput();
    // Only the sample rate and filter chain changed, so the unchanged device and channels are not
    // sent again. The crossfeed strength is written with three decimals.
    QCOMPARE(outputCalls(rig.player),
             (QStringList{"audio-samplerate=48000", "af=@crossfeed:lavfi-crossfeed=strength=0.350"}));
    // Calling again with nothing changed sends nothing.
    rig.service.applyAudioOutput();
    QCOMPARE(outputCalls(rig.player), QStringList());

    // Taking a choice back reaches the running player too.
    output.driver = "alsa";
    rig.service.applyAudioOutput();
    output.driver = "auto";
    output.device = "auto";
    rig.service.applyAudioOutput();
    // Setting the driver back to "auto" sends an empty `ao=`, while the device is sent as "auto"
    // itself.
    QCOMPARE(outputCalls(rig.player), (QStringList{"ao=alsa", "ao=", "audio-device=auto"}));

    // The next video after a stop gets a fresh player and the whole set.
    TestAsync::await(rig.service.stop());
    TestAsync::await(rig.service.playSingle("/v/b.mkv"));
    // The fresh player gets every setting that differs from the defaults. Driver and device are
    // both "auto" now, so neither is sent, while channels, rate and filters are.
    QCOMPARE(outputCalls(rig.player), (QStringList{"audio-channels=auto", "audio-samplerate=48000",
                                                   "af=@crossfeed:lavfi-crossfeed=strength=0.350"}));
}

void TestVideoService::progress() {
    Rig rig;
    // With no video, progress is 0.0 whatever argument is passed.
    QCOMPARE(rig.service.getProgress(300), 0.0);
    TestAsync::await(rig.service.playSingle("/v/a.mkv"));
    emit rig.player->durationChanged(2000);
    emit rig.player->positionChanged(500);
    QCOMPARE(rig.service.getProgress(300), 75.0);
}

// No windows are needed, since every player here is the recording fake.
QTEST_GUILESS_MAIN(TestVideoService)
#include "test_video_service.moc"
