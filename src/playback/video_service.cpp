/*
 * Owns at most one video player, which the factory makes on the first play and which is thrown
 * away on stop or failure. Each play, and each stop or failure of an active video, bumps an open
 * generation, so a late result from an older open or subtitle dialog is ignored. Player signals
 * feed private setters that notify only on change, and each new track list gets a one-time English
 * pick per video. Volume, mute and output come from the audio link when it is set, else from the
 * service's own values, and only differences reach the player.
 */
#include "playback/video_service.h"

#include "utils/async.h"
#include "player/mpv_video_player.h"
#include "platform/widget_import_dialogs.h"

#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace {

// "loaded" marks the track made from the external file the listener loaded
// (named by the player as `loadedFile`); a file the player found beside the
// video by itself is external but not loaded.
QVariantList trackModel(const QList<PlayerTrackInfo>& list, const QString& loadedFile = {}) {
    QVariantList out;
    // Builds one map per track with the keys QML reads, and a missing title or language becomes an
    // empty string. The empty-loadedFile check keeps a track with an empty externalFile from being
    // marked when no file was loaded.
    for (const PlayerTrackInfo& t : list)
        out.append(QVariantMap{{QStringLiteral("id"), t.id},
                               {QStringLiteral("title"), t.title.value_or(QString())},
                               {QStringLiteral("language"), t.language.value_or(QString())},
                               {QStringLiteral("external"), t.external},
                               {QStringLiteral("loaded"),
                                t.external && !loadedFile.isEmpty() && t.externalFile == loadedFile}});
    return out;
}

// Returns the first match by id. A nullopt result makes the callers do nothing.
std::optional<PlayerTrackInfo> findById(const QList<PlayerTrackInfo>& list, const QString& id) {
    for (const PlayerTrackInfo& t : list)
        if (t.id == id)
            return t;
    return std::nullopt;
}

} // namespace

// The default factory makes an mpv player, and the default picker starts in the current video's
// folder, or with no folder when nothing is loaded. Both can be replaced through the setters.
VideoService::VideoService(QObject* parent)
    : QObject(parent), _factory([] { return static_cast<VideoPlayer*>(new MpvVideoPlayer()); }),
      _pickSubtitle([this](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
          // A video's subtitle files usually lie beside it.
          const QString folder = _currentPath ? QFileInfo(*_currentPath).absolutePath() : QString();
          WidgetImportDialogs dialogs;
          co_return co_await dialogs.pickFile(std::move(extensions), folder);
      }) {}

VideoService::~VideoService() { _disposePlayer(); }

void VideoService::setAudioLink(AudioLink link) {
    _audio = std::move(link);
    // Synced at once, so the shown values and the player follow the new link without waiting for
    // the engine's next change.
    syncVolume();
}

void VideoService::syncVolume() {
    const double shownVolume = volume();
    const bool shownMuted = isMuted();
    // Compares with what was last shown, because the link only gives current values.
    const bool volumeMoved = shownVolume != _shownVolume;
    const bool muteFlipped = shownMuted != _shownMuted;
    _shownVolume = shownVolume;
    _shownMuted = shownMuted;
    if (_player) {
        // The player takes a level from 0 to 100, and mute is sent as level 0. For example, volume
        // 0.35 gives 35 unmuted and 0 muted.
        const double level = shownMuted ? 0.0 : shownVolume * 100.0;
        // Only a level that really differs is sent, so repeated syncs from the engine send
        // nothing.
        if (_playerVolume != level) {
            _playerVolume = level;
            fireAndForget(_player->setVolume(level), QStringLiteral("VideoService.volume"));
        }
    }
    if (volumeMoved)
        emit volumeChanged();
    if (muteFlipped)
        emit mutedChanged();
    // changed is sent once, even when both the volume and the mute moved.
    if (volumeMoved || muteFlipped)
        emit changed();
}

void VideoService::applyAudioOutput() {
    // With no player there is nothing to apply, and _ensurePlayer applies the settings itself when
    // it makes one.
    if (!_player || !_audio.output)
        return;
    for (const auto& [name, value] : mpvOutputProperties(_audio.output())) {
        // Skips any property already given to this player with the same value. For example, if
        // only af differs, only af is sent.
        const auto it = _appliedOutput.constFind(name);
        if (it != _appliedOutput.constEnd() && *it == value)
            continue;
        // Recorded before the set completes, so a refused value still counts as given and is not
        // retried until the settings change again.
        _appliedOutput.insert(name, value);
        // Not awaited, like the audio players' settings: a value libmpv
        // refuses leaves the player's previous one.
        startIgnoringErrors(_player->setMpvProperty(name, value));
    }
}

void VideoService::setNaturalEndHandler(std::function<void()> handler) { _onNaturalEnd = std::move(handler); }
void VideoService::setFailureHandler(std::function<void(const QString&)> handler) {
    _onFailure = std::move(handler);
}
void VideoService::setPlayerFactory(PlayerFactory factory) { _factory = std::move(factory); }
void VideoService::setSubtitlePicker(FilePicker picker) { _pickSubtitle = std::move(picker); }

// With no link set, the service's own volume stands in, and isMuted does the same with the own
// mute.
double VideoService::volume() const { return _audio.volume ? _audio.volume() : _ownVolume; }
bool VideoService::isMuted() const { return _audio.muted ? _audio.muted() : _ownMuted; }

QString VideoService::pathToUri(const QString& path) {
    if (path.startsWith(QLatin1String("file://")))
        return path;
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("file:///") + p;
}

bool VideoService::isEnglishOrCaptions(const PlayerTrackInfo& track) {
    // Language or title must match one of these words exactly, or the title must contain english
    // or " cc". The leading space keeps titles that merely contain cc out. For example, language
    // eng matches, a title of English SDH matches, and Director Commentary does not.
    static const QSet<QString> words{QStringLiteral("en"), QStringLiteral("eng"), QStringLiteral("english"),
                                     QStringLiteral("cc"), QStringLiteral("sdh")};
    const QString language = track.language.value_or(QString()).toLower().trimmed();
    const QString title = track.title.value_or(QString()).toLower().trimmed();
    return words.contains(language) || words.contains(title) || title.contains(QLatin1String("english")) ||
           title.contains(QLatin1String(" cc"));
}

void VideoService::_ensurePlayer() {
    // One player is reused across videos, and only stop and failure dispose of it.
    if (_player)
        return;
    // Throws before anything is changed, so the playSingle that called it fails with its state
    // untouched.
    if (!_factory)
        throw SonavellError(QStringLiteral("No video player available"));
    VideoPlayer* player = _factory();
    if (!player)
        throw SonavellError(QStringLiteral("No video player available"));
    // Parented to the service so it goes with it, until _disposePlayer unparents it.
    player->setParent(this);
    _player = player;
    // The output controller is made from the player's handle and then announced, so the views bind
    // to the new output.
    _controller = new VideoOutputController(player->handle(), this);
    emit outputChanged();
    fireAndForget(player->setMpvProperty(QStringLiteral("hwdec"), QStringLiteral("auto-safe")),
                  QStringLiteral("VideoService.hwdec"));
    // Cleared so the sync below sends the level to this new player even when it equals the last
    // player's level.
    _playerVolume.reset();
    syncVolume();
    // libmpv's own defaults, so that a fresh player is told only real choices.
    _appliedOutput = {{QStringLiteral("ao"), QString()},
                      {QStringLiteral("audio-device"), QStringLiteral("auto")},
                      {QStringLiteral("af"), QString()}};
    applyAudioOutput();

    // Kept so _disposePlayer can cut every player signal before letting the player go.
    _subscriptions = {
        connect(player, &VideoPlayer::positionChanged, this, &VideoService::_setPosition),
        connect(player, &VideoPlayer::durationChanged, this, &VideoService::_setDuration),
        connect(player, &VideoPlayer::playingChanged, this, &VideoService::_setPlaying),
        connect(player, &VideoPlayer::tracksChanged, this, &VideoService::_onTracks),
        connect(player, &VideoPlayer::trackChanged, this, &VideoService::_setTrack),
        connect(player, &VideoPlayer::subtitleTextChanged, this, &VideoService::_setSubtitleText),
        connect(player, &VideoPlayer::completedChanged, this,
                [this](bool completed) {
                    // Only a change to completed reaches the handler, and a change back to false
                    // is ignored.
                    if (completed && _onNaturalEnd)
                        _onNaturalEnd();
                }),
        connect(player, &VideoPlayer::failed, this, &VideoService::_fail),
    };
}

void VideoService::_onTracks(const PlayerTrackList& tracks) {
    // The lists are stored first, because both auto-selects read _tracks.
    _setTracks(tracks);
    _autoSelectAudio();
    _autoSelectSubtitle();
}

void VideoService::_setActive(bool active) {
    if (_active == active)
        return;
    _active = active;
    emit activeChanged();
    emit changed();
}

void VideoService::_setCurrentPath(std::optional<QString> path) {
    if (_currentPath == path)
        return;
    _currentPath = std::move(path);
    emit currentPathChanged();
    emit changed();
}

// Position ticks have their own signal only: views that do not show the
// position must not rebuild on them.
void VideoService::_setPosition(qint64 ms) {
    if (_position == ms)
        return;
    _position = ms;
    emit positionChanged();
}

void VideoService::_setDuration(qint64 ms) {
    if (_duration == ms)
        return;
    _duration = ms;
    emit durationChanged();
    emit changed();
}

void VideoService::_setPlaying(bool playing) {
    if (_playing == playing)
        return;
    _playing = playing;
    emit playingChanged();
    emit changed();
}

void VideoService::_setTracks(const PlayerTrackList& tracks) {
    if (_tracks == tracks)
        return;
    _tracks = tracks;
    emit tracksChanged();
    emit changed();
}

void VideoService::_setTrack(const PlayerTrackSelection& track) {
    if (_track == track)
        return;
    _track = track;
    emit trackChanged();
    emit changed();
}

void VideoService::_setExternalSubtitleUri(std::optional<QString> uri) {
    if (_externalSubtitleUri == uri)
        return;
    _externalSubtitleUri = std::move(uri);
    emit externalSubtitleUriChanged();
    // The subtitle list marks the loaded file's track.
    emit tracksChanged();
    emit changed();
}

void VideoService::_setSubtitleText(const QString& text) {
    if (_subtitleText == text)
        return;
    _subtitleText = text;
    emit subtitleTextChanged();
    emit changed();
}

void VideoService::_autoSelectAudio() {
    // A single audio track needs no choice. The flag is set on the first English match, so later
    // track lists for the same video keep whatever track is then selected. With no match the flag
    // stays false, and the next list is searched again.
    if (_audioTrackAutoSelected || _tracks.audio.size() <= 1)
        return;
    for (const PlayerTrackInfo& t : std::as_const(_tracks.audio)) {
        if (!isEnglishOrCaptions(t))
            continue;
        _audioTrackAutoSelected = true;
        if (_player)
            fireAndForget(_player->selectAudioTrack(t), QStringLiteral("VideoService.autoAudioTrack"));
        return;
    }
}

void VideoService::_autoSelectSubtitle() {
    // Skipped while an external file is loaded, so an embedded track does not replace the picked
    // file. Unlike audio, one subtitle track is enough to pick from.
    if (_subtitleTrackAutoSelected || _tracks.subtitle.isEmpty() || _externalSubtitleUri)
        return;
    for (const PlayerTrackInfo& t : std::as_const(_tracks.subtitle)) {
        if (!isEnglishOrCaptions(t))
            continue;
        _subtitleTrackAutoSelected = true;
        if (_player)
            fireAndForget(_player->selectSubtitleTrack(t), QStringLiteral("VideoService.autoSubtitleTrack"));
        return;
    }
}

void VideoService::_reset() {
    // _reset clears state only, and the callers dispose of the player themselves.
    _audioTrackAutoSelected = false;
    _subtitleTrackAutoSelected = false;
    _setActive(false);
    _setCurrentPath(std::nullopt);
    _setPosition(0);
    _setDuration(0);
    _setPlaying(false);
    _setTracks(PlayerTrackList{});
    _setTrack(PlayerTrackSelection{});
    _setExternalSubtitleUri(std::nullopt);
    _setSubtitleText(QString());
}

QCoro::Task<> VideoService::playSingle(QString path) {
    _ensurePlayer();
    // This open's generation. A later open, or a stop or failure, bumps it, and that is how the
    // catch below knows whether this open is still the current one.
    const quint64 generation = ++_openGeneration;
    _audioTrackAutoSelected = false;
    _subtitleTrackAutoSelected = false;
    // State for the new video is set before the open is awaited, so views switch at once. Tracks
    // and cue text are cleared, and the player's tracks signal fills them again.
    _setCurrentPath(path);
    _setActive(true);
    _setExternalSubtitleUri(std::nullopt);
    // The last cue of the previous video must not stay over this one.
    _setSubtitleText(QString());
    _setTrack(PlayerTrackSelection{});
    _setTracks(PlayerTrackList{});
    try {
        co_await _player->open(pathToUri(path));
    } catch (...) {
        // A file that does not open leaves no video view behind; a newer
        // playSingle that took over keeps its own state.
        if (generation == _openGeneration && _active)
            _fail();
        // Rethrown, so the awaiting caller sees the error as well as the failure handler.
        throw;
    }
}

void VideoService::_fail() {
    // Does nothing once inactive. A failure reported both by the failed signal and by the open's
    // catch therefore reaches the handler once.
    if (!_active)
        return;
    // Read before _reset clears it, so the handler gets the path.
    const QString path = _currentPath.value_or(QString());
    // Bumped so an open or a subtitle dialog still pending for this video ignores its result.
    ++_openGeneration;
    _reset();
    _disposePlayer();
    // Runs last, when the service is already inactive and has no player.
    if (_onFailure)
        _onFailure(path);
}

QCoro::Task<> VideoService::stop() {
    // With nothing active, stop returns at once and leaves the generation as it is.
    if (!_active)
        co_return;
    ++_openGeneration;
    _reset();
    _disposePlayer();
}

// The old player stops, then its render context is freed, and only then its
// handle goes.
void VideoService::_disposePlayer() {
    // Signals are cut first, so the stopping player can no longer change this service's state.
    for (const auto& c : std::as_const(_subscriptions))
        disconnect(c);
    _subscriptions.clear();
    // Guarded copies are taken and the members cleared, so the service has no player while the old
    // one shuts down.
    QPointer<VideoPlayer> player = _player;
    QPointer<VideoOutputController> controller = _controller;
    _player = nullptr;
    _controller = nullptr;
    if (controller)
        emit outputChanged();
    // With a controller but no player there is nothing to stop, so the controller goes at once.
    if (!player) {
        if (controller)
            controller->deleteLater();
        return;
    }
    // The player must outlive its render context. It is deleted only when the controller reports
    // released, and the controller then deletes itself.
    if (controller) {
        // Unparented, as the player is below, so deleting the service does not free them before
        // that order has run.
        controller->setParent(nullptr);
        connect(controller, &VideoOutputController::released, controller, [player, controller] {
            if (player)
                player->deleteLater();
            controller->deleteLater();
        });
    }
    player->setParent(nullptr);
    // Stop is awaited, then the controller is released, which sets off the deletions above.
    // Without a controller, the player is deleted here directly.
    fireAndForget(
        [](QPointer<VideoPlayer> p, QPointer<VideoOutputController> c) -> QCoro::Task<> {
            try {
                if (p)
                    co_await p->stop();
            } catch (...) {
                // Stopping a player that is going anyway; nothing to report.
            }
            if (c)
                c->release();
            else if (p)
                p->deleteLater();
        }(player, controller),
        QStringLiteral("VideoService.dispose"));
}

void VideoService::seek(qint64 positionMs) {
    if (!_player)
        return;
    // seeked reports the target clamped to 0..duration, or only to at least 0 while the duration
    // is 0. For example, a seek to 75000 reports 60000 when the duration is 60000, and a seek to
    // -5 reports 0 when the duration is 0.
    fireAndForget(_player->seek(positionMs), QStringLiteral("VideoService.seek"));
    emit seeked(std::clamp<qint64>(positionMs, 0, _duration > 0 ? _duration : std::max<qint64>(positionMs, 0)));
}

void VideoService::playOrPause() {
    if (_player)
        fireAndForget(_player->playOrPause(), QStringLiteral("VideoService.playOrPause"));
}

void VideoService::setVolume(double v) {
    // For example, 1.4 is stored as 1.0. The own values are kept even with a link, so a cleared
    // link still shows the last level.
    v = std::clamp(v, 0.0, 1.0);
    // Like the engine: a chosen level ends a mute, and zero is muted.
    _ownVolume = v;
    _ownMuted = v == 0.0;
    if (_audio.setVolume)
        _audio.setVolume(v);
    // Needed when no link is set. With a link, the engine's own volumeChanged may already have
    // synced, and this call then finds nothing changed.
    syncVolume();
}

void VideoService::toggleMute() {
    if (_audio.toggleMute)
        _audio.toggleMute();
    else
        _ownMuted = !_ownMuted;
    syncVolume();
}

void VideoService::setAudioTrack(const QString& id) {
    if (const std::optional<PlayerTrackInfo> t = findById(_tracks.audio, id); t && _player)
        fireAndForget(_player->selectAudioTrack(*t), QStringLiteral("VideoService.setAudioTrack"));
}

void VideoService::setSubtitleTrack(const QString& id) {
    const std::optional<PlayerTrackInfo> t = findById(_tracks.subtitle, id);
    // An unknown id returns before the external file is dropped, so a bad id keeps a loaded file.
    if (!t)
        return;
    // Choosing an embedded track drops the loaded file's mark from the subtitle list.
    _setExternalSubtitleUri(std::nullopt);
    if (_player)
        fireAndForget(_player->selectSubtitleTrack(*t), QStringLiteral("VideoService.setSubtitleTrack"));
}

void VideoService::browseExternalSubtitle() {
    fireAndForget(_browseExternalSubtitle(), QStringLiteral("VideoService.browseExternalSubtitle"));
}

QCoro::Task<> VideoService::_browseExternalSubtitle() {
    QStringList extensions;
    for (const char* ext : subtitleExtensions)
        extensions.append(QLatin1String(ext));
    QPointer<VideoService> self(this);
    const quint64 generation = _openGeneration;
    // The picker is copied, so replacing it while the dialog is open does not destroy the running
    // function.
    FilePicker pick = _pickSubtitle;
    const std::optional<QString> path = co_await pick(extensions);
    // The dialog may outlive the video it was opened for.
    if (!self || !path || path->isEmpty() || generation != _openGeneration || !_player)
        co_return;
    const QString uri = pathToUri(*path);
    // Marked as auto-selected, so a track list that arrives after the file loads does not switch
    // to an embedded English track.
    _subtitleTrackAutoSelected = true;
    // Set before the add completes, so the list marks the file's track as soon as the player
    // reports it.
    _setExternalSubtitleUri(uri);
    co_await _player->addSubtitleFile(uri);
}

double VideoService::getProgress(double width) const {
    // A zero duration gives 0 rather than a division by zero. For example, position 30000 of
    // 120000 at width 400 gives 100.
    if (_duration == 0)
        return 0.0;
    return double(_position) / double(_duration) * width;
}

QVariantList VideoService::audioTracksModel() const { return trackModel(_tracks.audio); }
QVariantList VideoService::subtitleTracksModel() const {
    // The URI is put into the player class's path form before trackModel compares it with each
    // track's externalFile.
    return trackModel(_tracks.subtitle,
                      _externalSubtitleUri ? MpvVideoPlayer::uriToPlayerPath(*_externalSubtitleUri) : QString());
}
