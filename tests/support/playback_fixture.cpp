/*
 * Drives the registry's AudioService and VideoService from tests by giving them fake players the
 * first time each is reached, then emitting the signals a real player would send. audio() and
 * video() install the fakes once per process, guarded by static flags, so every command goes
 * through them rather than straight to the registry. Audio plays from one shared fake queue that
 * playAudio fills as needed. Track and subtitle reports are emitted on the video service's current
 * player, so they do nothing until playVideo has made one. Each command that returns a task is
 * awaited before the method returns.
 */
#include "playback_fixture.h"

#include "await_task.h"
#include "fake_audio_player.h"
#include "fake_video_player.h"
#include "playback/audio_service.h"
#include "playback/video_service.h"
#include "utils/service_registry.h"

namespace {

// Never freed: the engine keeps a raw pointer to its queue and may outlive
// every static of this file.
FakeTrackQueue& sharedQueue() {
    // Allocated on the first call and returned by reference on every later call, so the service
    // and playAudio see the same queue.
    static FakeTrackQueue* queue = new FakeTrackQueue;
    return *queue;
}

// Installs the fake factory and the shared queue on the first call only; later calls return the
// same registry service untouched.
AudioService* audio() {
    AudioService* service = ServiceRegistry::get<AudioService>();
    static bool faked = false;
    if (!faked) {
        // Set before any play, so tickAudio's cast to FakeAudioPlayer can succeed.
        service->setPlayerFactory([](QObject* parent) { return new FakeAudioPlayer(parent); });
        service->setTrackQueue(&sharedQueue());
        faked = true;
    }
    return service;
}

VideoService* video() {
    VideoService* service = ServiceRegistry::get<VideoService>();
    static bool faked = false;
    if (!faked) {
        // The cast gives the lambda the return type VideoPlayer* rather than FakeVideoPlayer*.
        service->setPlayerFactory([] { return static_cast<VideoPlayer*>(new FakeVideoPlayer()); });
        faked = true;
    }
    return service;
}

// The player's own auto and none entries always come first, then one entry per map; {id: "2",
// language: "en"} gives id "2", language "en", no title, external false and an empty file, because
// absent keys convert to empty or false.
QList<PlayerTrackInfo> tracksFrom(const QVariantList& entries) {
    QList<PlayerTrackInfo> out{PlayerTrackInfo::autoTrack(), PlayerTrackInfo::noTrack()};
    for (const QVariant& entry : entries) {
        const QVariantMap m = entry.toMap();
        PlayerTrackInfo t;
        t.id = m.value(QStringLiteral("id")).toString();
        // Title and language are set only when their key is present, so a missing key leaves them
        // unset rather than an empty text.
        if (m.contains(QStringLiteral("title")))
            t.title = m.value(QStringLiteral("title")).toString();
        if (m.contains(QStringLiteral("language")))
            t.language = m.value(QStringLiteral("language")).toString();
        t.external = m.value(QStringLiteral("external")).toBool();
        t.externalFile = m.value(QStringLiteral("file")).toString();
        out.append(t);
    }
    return out;
}

// An id missing from the list still yields a track with that id, no title or language and the last
// field false, so the selection always carries the id the test asked for.
PlayerTrackInfo byId(const QList<PlayerTrackInfo>& list, const QString& id) {
    for (const PlayerTrackInfo& t : list)
        if (t.id == id)
            return t;
    return PlayerTrackInfo{id, std::nullopt, std::nullopt, false};
}

} // namespace

void PlaybackFixture::playAudio(const QString& path) {
    // Adds the path only when the queue lacks it, so playing one file twice keeps a single queue
    // entry.
    if (!sharedQueue().trackForPath(path))
        sharedQueue().tracks.append(FakeTrackQueue::track(path));
    TestAsync::await(audio()->play(path));
}

bool PlaybackFixture::tickAudio(double positionMs) {
    // Null before the first play or when no player is active; the cast also fails for a player
    // that is not the fake.
    auto* player = qobject_cast<FakeAudioPlayer*>(audio()->activePlayer());
    if (!player)
        return false;
    // The position is scaled by 1000 before it is reported: 1500 ms goes out as 1500000.
    player->reportPosition(qint64(positionMs * 1000));
    return true;
}

void PlaybackFixture::stopAudio() { TestAsync::await(audio()->stop()); }

void PlaybackFixture::playVideo(const QString& path) { TestAsync::await(video()->playSingle(path)); }

void PlaybackFixture::stopVideo() { TestAsync::await(video()->stop()); }

void PlaybackFixture::showSubtitle(const QString& text) {
    // Before any video has played there is no player, and the cue is dropped.
    if (VideoPlayer* player = video()->player())
        emit player->subtitleTextChanged(text);
}

void PlaybackFixture::reportTracks(const QVariantList& audio, const QVariantList& subtitles,
                                   const QString& audioId, const QString& subtitleId) {
    VideoPlayer* player = video()->player();
    if (!player)
        return;
    PlayerTrackList lists;
    lists.audio = tracksFrom(audio);
    lists.subtitle = tracksFrom(subtitles);
    // The lists go out before the selection that refers to their entries.
    emit player->tracksChanged(lists);
    emit player->trackChanged(PlayerTrackSelection{PlayerTrackInfo::autoTrack(), byId(lists.audio, audioId),
                                                   byId(lists.subtitle, subtitleId)});
}

void PlaybackFixture::loadExternalSubtitle(const QString& path) {
    // The picker ignores the names it is offered and returns `path` at once, so no dialog opens;
    // it stays installed after this call.
    video()->setSubtitlePicker([path](QStringList) -> QCoro::Task<std::optional<QString>> { co_return path; });
    video()->browseExternalSubtitle();
}

QStringList PlaybackFixture::videoCalls() const {
    // Reads the registry directly rather than through video(), so fakes are not installed here;
    // the list is empty when there is no player or the player is not the fake.
    auto* player = dynamic_cast<FakeVideoPlayer*>(ServiceRegistry::get<VideoService>()->player());
    return player ? player->calls : QStringList();
}

void PlaybackFixture::stopAll() {
    // Video stops before audio, and each stop is awaited.
    stopVideo();
    stopAudio();
}
