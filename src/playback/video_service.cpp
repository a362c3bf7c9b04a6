#include "playback/video_service.h"

#include "utils/async.h"
#include "player/mpv_video_player.h"
#include "platform/widget_import_dialogs.h"

#include <QSet>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace {

QVariantList trackModel(const QList<PlayerTrackInfo>& list) {
    QVariantList out;
    for (const PlayerTrackInfo& t : list)
        out.append(QVariantMap{{QStringLiteral("id"), t.id},
                               {QStringLiteral("title"), t.title.value_or(QString())},
                               {QStringLiteral("language"), t.language.value_or(QString())}});
    return out;
}

std::optional<PlayerTrackInfo> findById(const QList<PlayerTrackInfo>& list, const QString& id) {
    for (const PlayerTrackInfo& t : list)
        if (t.id == id)
            return t;
    return std::nullopt;
}

} // namespace

VideoService::VideoService(QObject* parent)
    : QObject(parent), _factory([] { return static_cast<VideoPlayer*>(new MpvVideoPlayer()); }),
      _pickSubtitle([](QStringList extensions) -> QCoro::Task<std::optional<QString>> {
          WidgetImportDialogs dialogs;
          co_return co_await dialogs.pickFile(std::move(extensions));
      }) {}

VideoService::~VideoService() { _disposePlayer(); }

void VideoService::setAudioLink(AudioLink link) {
    _audio = std::move(link);
    emit volumeChanged();
    emit changed();
}

void VideoService::applyAudioOutput() {
    if (!_player || !_audio.output)
        return;
    for (const auto& [name, value] : mpvOutputProperties(_audio.output())) {
        const auto it = _appliedOutput.constFind(name);
        if (it != _appliedOutput.constEnd() && *it == value)
            continue;
        _appliedOutput.insert(name, value);
        // Not awaited, like the audio players' settings: a value libmpv
        // refuses leaves the player's previous one.
        startIgnoringErrors(_player->setMpvProperty(name, value));
    }
}

void VideoService::setNaturalEndHandler(std::function<void()> handler) { _onNaturalEnd = std::move(handler); }
void VideoService::setPlayerFactory(PlayerFactory factory) { _factory = std::move(factory); }
void VideoService::setSubtitlePicker(FilePicker picker) { _pickSubtitle = std::move(picker); }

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
    static const QSet<QString> words{QStringLiteral("en"), QStringLiteral("eng"), QStringLiteral("english"),
                                     QStringLiteral("cc"), QStringLiteral("sdh")};
    const QString language = track.language.value_or(QString()).toLower().trimmed();
    const QString title = track.title.value_or(QString()).toLower().trimmed();
    return words.contains(language) || words.contains(title) || title.contains(QLatin1String("english")) ||
           title.contains(QLatin1String(" cc"));
}

void VideoService::_notifyAll() {
    emit activeChanged();
    emit currentPathChanged();
    emit positionChanged();
    emit durationChanged();
    emit playingChanged();
    emit tracksChanged();
    emit trackChanged();
    emit changed();
}

void VideoService::_ensurePlayer() {
    if (_player)
        return;
    if (!_factory)
        throw SonavellError(QStringLiteral("No video player available"));
    VideoPlayer* player = _factory();
    if (!player)
        throw SonavellError(QStringLiteral("No video player available"));
    player->setParent(this);
    _player = player;
    _controller = new VideoOutputController(player->handle(), this);
    emit outputChanged();
    fireAndForget(player->setMpvProperty(QStringLiteral("hwdec"), QStringLiteral("auto-safe")),
                  QStringLiteral("VideoService.hwdec"));
    fireAndForget(player->setVolume(isMuted() ? 0.0 : volume() * 100.0), QStringLiteral("VideoService.volume"));
    // libmpv's own defaults, so that a fresh player is told only real choices.
    _appliedOutput = {{QStringLiteral("ao"), QString()},
                      {QStringLiteral("audio-device"), QStringLiteral("auto")},
                      {QStringLiteral("af"), QString()}};
    applyAudioOutput();

    _subscriptions = {
        connect(player, &VideoPlayer::positionChanged, this,
                [this](qint64 ms) {
                    _position = ms;
                    emit positionChanged();
                }),
        connect(player, &VideoPlayer::durationChanged, this,
                [this](qint64 ms) {
                    _duration = ms;
                    emit durationChanged();
                    emit changed();
                }),
        connect(player, &VideoPlayer::playingChanged, this,
                [this](bool playing) {
                    _playing = playing;
                    emit playingChanged();
                    emit changed();
                }),
        connect(player, &VideoPlayer::tracksChanged, this, &VideoService::_onTracks),
        connect(player, &VideoPlayer::trackChanged, this,
                [this](const PlayerTrackSelection& selection) {
                    _track = selection;
                    emit trackChanged();
                    emit changed();
                }),
        connect(player, &VideoPlayer::completedChanged, this,
                [this](bool completed) {
                    if (completed && _onNaturalEnd)
                        _onNaturalEnd();
                }),
    };
}

void VideoService::_onTracks(const PlayerTrackList& tracks) {
    _tracks = tracks;
    _autoSelectAudio();
    _autoSelectSubtitle();
    emit tracksChanged();
    emit changed();
}

void VideoService::_autoSelectAudio() {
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

void VideoService::_resetState() {
    _currentPath.reset();
    _active = false;
    _position = 0;
    _duration = 0;
    _playing = false;
    _tracks = PlayerTrackList{};
    _track = PlayerTrackSelection{};
    _externalSubtitleUri.reset();
    _audioTrackAutoSelected = false;
    _subtitleTrackAutoSelected = false;
}

QCoro::Task<> VideoService::playSingle(QString path) {
    _ensurePlayer();
    const quint64 generation = ++_openGeneration;
    _currentPath = path;
    _active = true;
    _externalSubtitleUri.reset();
    _audioTrackAutoSelected = false;
    _subtitleTrackAutoSelected = false;
    _track = PlayerTrackSelection{};
    _tracks = PlayerTrackList{};
    _notifyAll();
    try {
        co_await _player->open(pathToUri(path));
    } catch (...) {
        // A file that does not open leaves no video view behind; a newer
        // playSingle that took over keeps its own state.
        if (generation == _openGeneration && _active) {
            _resetState();
            _notifyAll();
            _disposePlayer();
        }
        throw;
    }
}

QCoro::Task<> VideoService::stop() {
    if (!_active)
        co_return;
    ++_openGeneration;
    _resetState();
    _notifyAll();
    _disposePlayer();
}

// The old player stops, then its render context is freed, and only then its
// handle goes.
void VideoService::_disposePlayer() {
    for (const auto& c : std::as_const(_subscriptions))
        disconnect(c);
    _subscriptions.clear();
    QPointer<VideoPlayer> player = _player;
    QPointer<VideoOutputController> controller = _controller;
    _player = nullptr;
    _controller = nullptr;
    if (controller)
        emit outputChanged();
    if (!player) {
        if (controller)
            controller->deleteLater();
        return;
    }
    if (controller) {
        controller->setParent(nullptr);
        connect(controller, &VideoOutputController::released, controller, [player, controller] {
            if (player)
                player->deleteLater();
            controller->deleteLater();
        });
    }
    player->setParent(nullptr);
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

QCoro::Task<> VideoService::seek(qint64 positionMs) {
    if (_player)
        co_await _player->seek(positionMs);
}

QCoro::Task<> VideoService::playOrPause() {
    if (_player)
        co_await _player->playOrPause();
}

QCoro::Task<> VideoService::setVolume(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (_audio.setVolume)
        co_await _audio.setVolume(v);
    _ownVolume = v;
    _ownMuted = v == 0.0;
    if (_player)
        co_await _player->setVolume(v * 100.0);
    emit volumeChanged();
    emit changed();
}

QCoro::Task<> VideoService::toggleMute() {
    if (_audio.toggleMute)
        co_await _audio.toggleMute();
    else
        _ownMuted = !_ownMuted;
    _ownMuted = isMuted();
    // Chosen before the co_await (see MpvAudioPlayer::setGapless).
    const double playerVolume = isMuted() ? 0.0 : volume() * 100.0;
    if (_player)
        co_await _player->setVolume(playerVolume);
    emit volumeChanged();
    emit changed();
}

QCoro::Task<> VideoService::setAudioTrack(PlayerTrackInfo track) {
    if (_player)
        co_await _player->selectAudioTrack(track);
}

QCoro::Task<> VideoService::setSubtitleTrack(PlayerTrackInfo track) {
    _externalSubtitleUri.reset();
    emit trackChanged();
    emit changed();
    if (_player)
        co_await _player->selectSubtitleTrack(track);
}

QCoro::Task<> VideoService::browseExternalSubtitle() {
    QStringList extensions;
    for (const char* ext : subtitleExtensions)
        extensions.append(QLatin1String(ext));
    QPointer<VideoService> self(this);
    FilePicker pick = _pickSubtitle;
    const std::optional<QString> path = co_await pick(extensions);
    if (!self || !path || path->isEmpty())
        co_return;
    _externalSubtitleUri = pathToUri(*path);
    _subtitleTrackAutoSelected = true;
    emit trackChanged();
    emit changed();
    if (_player)
        co_await _player->addSubtitleFile(*_externalSubtitleUri);
}

double VideoService::getProgress(double width) const {
    if (_duration == 0)
        return 0.0;
    return double(_position) / double(_duration) * width;
}

QVariantList VideoService::audioTracksModel() const { return trackModel(_tracks.audio); }
QVariantList VideoService::subtitleTracksModel() const { return trackModel(_tracks.subtitle); }

void VideoService::playOrPauseAsync() { fireAndForget(playOrPause(), QStringLiteral("VideoService.playOrPause")); }
void VideoService::seekAsync(qint64 ms) { fireAndForget(seek(ms), QStringLiteral("VideoService.seek")); }
void VideoService::setVolumeAsync(double v) { fireAndForget(setVolume(v), QStringLiteral("VideoService.setVolume")); }
void VideoService::toggleMuteAsync() { fireAndForget(toggleMute(), QStringLiteral("VideoService.toggleMute")); }
void VideoService::browseExternalSubtitleAsync() {
    fireAndForget(browseExternalSubtitle(), QStringLiteral("VideoService.browseExternalSubtitle"));
}

void VideoService::setAudioTrackAsync(const QString& id) {
    if (auto t = findById(_tracks.audio, id))
        fireAndForget(setAudioTrack(*t), QStringLiteral("VideoService.setAudioTrack"));
}

void VideoService::setSubtitleTrackAsync(const QString& id) {
    if (auto t = findById(_tracks.subtitle, id))
        fireAndForget(setSubtitleTrack(*t), QStringLiteral("VideoService.setSubtitleTrack"));
}
