#include "playback/audio_service.h"

#include "utils/async.h"
#include "playback/media_session_bridge.h"
#include "player/mpv_audio_player.h"
#include "player/player_command_error.h"
#include "playback/track_queue.h"
#include "state/persistence_service.h"
#include "state/toast_service.h"
#include "playback/playback_controller.h"
#include "playback/queue_order.h"
#include "streams/stream_resolver_service.h"
#include "playback/video_playback.h"
#include "utils/media_files.h"

#include <QDebug>

#include <qcoro/qcorotimer.h>

#include <cmath>

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;
using Sonavell::StreamKind;

const SpectrumSettings& AudioService::spectrumSettings() {
    static const SpectrumSettings s{}; // 4096 points, 128 bands, 35-20000 Hz, ...
    return s;
}

AudioService::AudioService(QObject* parent)
    : QObject(parent), _session(new MediaSessionBridge(this)), _output(new AudioOutput(this)) {
    connect(_output, &AudioOutput::changed, this, [this] {
        emit settingsChanged();
        emit changed();
    });
    connect(_session, &MediaSessionBridge::nextRequested, this, &AudioService::playNext);
    connect(_session, &MediaSessionBridge::previousRequested, this, &AudioService::playPrevious);
    connect(_session, &MediaSessionBridge::playRequested, this, &AudioService::playOrPause);
    connect(_session, &MediaSessionBridge::stopRequested, this,
            [this] { fireAndForget(stop(), QStringLiteral("AudioService.stop")); });
    connect(_session, &MediaSessionBridge::volumeRequested, this, &AudioService::setVolume);
    _factory = [](QObject* p) -> AudioPlayer* { return new MpvAudioPlayer({}, p); };
    _resolver = [](QString url) -> QCoro::Task<ResolvedStream> {
        co_return co_await StreamResolverService::instance()->resolveStream(url);
    };
    _published = _snapshot();
}

AudioService::~AudioService() {
    _cancelCrossfade();
    _cancelStreams();
    // Players are children: their handles go down off the UI thread.
}

void AudioService::setTrackQueue(TrackQueue* queue) { _queue = queue; }

void AudioService::setPlaybackController(PlaybackController* controller) { _controller = controller; }

PersistenceService& AudioService::_settings() {
    if (!_persistence)
        _persistence = std::make_unique<PersistenceService>();
    return *_persistence;
}

bool AudioService::_isStream(const std::optional<QString>& path) const {
    return path && MediaFiles::isStreamUrl(*path);
}

// ---------------------------------------------------------------- init

QCoro::Task<> AudioService::init() {
    PersistenceService& s = _settings();
    _volume = _volumeBeforeMute = std::clamp(s.loadVolume(), 0.0, 1.0);
    _muted = false;
    _crossfadeEnabled = s.loadCrossfadeEnabled();
    _crossfadeSeconds = std::clamp(s.loadCrossfadeDuration(), 1.0, 10.0);
    _crossfeed = s.loadCrossfeedEnabled();
    _repeatMode = s.loadRepeatMode();
    _output->load();
    if (s.loadPlayerStopped())
        _state = AudioPlayerState::stopped;
    else if (auto last = s.loadLastPath())
        _currentPath = *last;
    _notify();
    co_return;
}

// ---------------------------------------------------------------- players

AudioPlayer* AudioService::_makePlayer() {
    AudioPlayer* p = _factory(this);
    fireAndForget(p->setGapless(true), QStringLiteral("AudioService.gapless"));
    fireAndForget(p->setClientName(QStringLiteral("Sonavell")), QStringLiteral("AudioService.clientName"));
    p->setSpectrumSettings(spectrumSettings());
    return p;
}

void AudioService::_ensurePlayers() {
    if (_playerA)
        return;
    _playerA = _makePlayer();
    _playerB = _makePlayer();
    _usingA = true;
    _output->attach(_players());
    _applyAudioEffects();
    _setupMediaSession();
}

void AudioService::_cancelStreams() {
    for (const auto& c : std::as_const(_eventSubs))
        disconnect(c);
    _eventSubs.clear();
}

std::shared_ptr<AudioLoad> AudioService::_beginLoad(const QString& path, bool silence) {
    // What the players report from here on belongs to the new load only.
    _cancelStreams();
    // The visualizers hold frames only of a load that sounded.
    silence = silence && _load && _load->opened && !_load->failed();
    _load = std::make_shared<AudioLoad>();
    _load->serial = ++_loadSerials;
    _load->path = path;
    _load->stream = MediaFiles::isStreamUrl(path);
    if (silence)
        _sendSilence();
    return _load;
}

void AudioService::_endLoads() {
    _cancelStreams();
    _load.reset();
}

// The last frames of the previous track must not stay on the visualizers
// while the new one opens (a stream may take many seconds): they are told
// that nothing sounds, as they would be by a silent track: a tenth of a
// second of silence, in blocks of the players' 8 ms, which is more than any
// of them keeps.
void AudioService::_sendSilence() {
    if (_feedLeases == 0)
        return;
    constexpr int rate = 44100;
    constexpr int frames = rate * 8 / 1000;
    PcmBlock silence;
    silence.sampleRate = rate;
    silence.channels = 2;
    silence.samples = QVector<float>(frames * 2, 0.0f);
    for (int i = 0; i < 13; ++i)
        emit pcmBlock(silence);
    if (_spectrumLeases > 0)
        emit spectrumFrame(SpectrumFrame{QVector<float>(spectrumSettings().bands, 0.0f)});
}

void AudioService::_openLoad(AudioPlayer* player) {
    if (!_load)
        return;
    _load->opened = true;
    if (!player)
        return;
    // Reports of the new file that came while it was being opened were held
    // back with the old file's: take what the player knows now.
    if (player->duration() > 0 && player->duration() != _duration)
        _duration = player->duration();
    _seekable = player->isSeekable();
    _buffering = player->isBuffering();
    _notify();
}

void AudioService::_wireStreams() {
    _cancelStreams();
    AudioPlayer* p = activePlayer();
    if (!p)
        return;
    // Every subscription belongs to the load it was made for, and reports
    // only once that load's file is open: until then the player may still
    // report the file it is letting go of (a late tick after the reset to
    // zero, the old file's duration).
    if (!_load)
        return;
    const quint64 serial = _load->serial;
    // The load's own reports, once its file is open.
    const auto mine = [this, serial] { return _load && _load->serial == serial; };
    const auto live = [this, mine] { return mine() && _load->opened && _load->current(); };
    _eventSubs << connect(p, &AudioPlayer::positionChanged, this, [this, live](qint64 pos) {
        if (!live())
            return;
        _position = pos;
        const bool firstPosition = !std::exchange(_load->positionKnown, true);
        // A stream seek is over once the position passes its target; the
        // buffering indicator follows at once, not at the next state change.
        const bool seekSettled = _streamSeekPending && !(_streamSeekTarget && pos <= *_streamSeekTarget + 250000);
        if (seekSettled) {
            _streamSeekPending = false;
            _streamSeekTarget.reset();
        }
        _checkCrossfade();
        _notifyPosition();
        if (seekSettled || firstPosition)
            _notify();
    });
    _eventSubs << connect(p, &AudioPlayer::durationChanged, this, [this, live](qint64 d) {
        if (!live() || d <= 0 || d == _duration)
            return;
        _duration = d;
        _notify();
    });
    _eventSubs << connect(p, &AudioPlayer::playingChanged, this, [this, live](bool playing) {
        if (!live())
            return;
        if (playing && _load->phase == AudioLoad::Phase::opening) {
            _load->phase = AudioLoad::Phase::started;
            _cancelWatchdog();
            _notify();
        }
        // Idle and stopped mean nothing is there to resume: the ended
        // player's own pause report must not turn the end of the queue (or a
        // stop) into "paused". Only a play, a resume or a paused load leave
        // those states, each by setting the state itself.
        if (_state == AudioPlayerState::idle || _state == AudioPlayerState::stopped)
            return;
        const AudioPlayerState next = playing ? AudioPlayerState::playing : AudioPlayerState::paused;
        if (next != _state) {
            _state = next;
            _notify();
        }
    });
    // The player says which file ended or could not sound, so these count
    // before the open has answered: a damaged file may end at once.
    _eventSubs << connect(p, &AudioPlayer::completed, this, [this, mine](bool completed) {
        if (completed && mine() && _load->current())
            _onCompleted();
    });
    _eventSubs << connect(p, &AudioPlayer::outputFailed, this, [this, mine] {
        if (mine() && _load->current())
            _onOutputFailed();
    });
    _eventSubs << connect(p, &AudioPlayer::seekableChanged, this, [this, live](bool b) {
        if (live() && b != _seekable) {
            _seekable = b;
            _notify();
        }
    });
    _eventSubs << connect(p, &AudioPlayer::bufferingChanged, this, [this, live](bool b) {
        if (live() && b != _buffering) {
            _buffering = b;
            _notify();
        }
    });
    if (!_isStream(_currentPath)) {
        _eventSubs << connect(p, &AudioPlayer::waveformChanged, this, [this, live](WaveformSummary w) {
            if (!live())
                return;
            // Partial summaries arrive many times a second while the tap
            // reads the file: only the waveform's own signal goes out.
            _waveform = std::move(w);
            _notify();
        });
    } else {
        _waveform.reset();
    }
    // The feeds relay: subscribers listen to the engine, which always
    // forwards the active player; the feed work follows it.
    _eventSubs << connect(p, &AudioPlayer::spectrumFrame, this, &AudioService::spectrumFrame);
    _eventSubs << connect(p, &AudioPlayer::pcmBlock, this, &AudioService::pcmBlock);
    _applyFeedDemand();
}

QCoro::Task<> AudioService::_stopIgnoringErrors(QPointer<AudioPlayer> player) {
    if (!player)
        co_return;
    try {
        co_await player->stop();
    } catch (const std::exception&) {
    }
}

QCoro::Task<MediaDescription> AudioService::_mediaFor(QString path) {
    MediaDescription media;
    if (!MediaFiles::isStreamUrl(path)) {
        media.uri = path;
        co_return media;
    }
    const ResolvedStream resolved = co_await _resolver(path);
    media.uri = resolved.url;
    if (resolved.userAgent)
        media.httpHeaders << std::pair{QStringLiteral("User-Agent"), *resolved.userAgent};
    if (resolved.url.contains(QStringLiteral("/videoplayback")))
        media.httpChunkSize = 16777216;
    co_return media;
}

// ---------------------------------------------------------------- media session

void AudioService::setSystemControlsFactory(SystemControlsFactory factory) {
    _session->setSystemControlsFactory(std::move(factory));
}

void AudioService::_setupMediaSession() { _session->setPlayer(activePlayer()); }

void AudioService::_teardownMediaSession(AudioPlayer* player) {
    if (_session->player() == player)
        _session->setPlayer(nullptr);
}

// ---------------------------------------------------------------- busy

void AudioService::_releaseBusy(quint64 token) {
    if (token != _busyToken)
        return; // a newer operation owns the flag
    _busy = false;
    if (_load && std::exchange(_load->endPending, false) && _load->current()) {
        AudioPlayer* p = activePlayer();
        // Only when nothing plays now: an end reported while the file was
        // being replaced on the same player was the replaced file's.
        if (p && !p->isPlaying() && !_crossfading)
            _endLoad();
    }
}

// ---------------------------------------------------------------- play

QCoro::Task<> AudioService::play(QString path) {
    _cancelCrossfade();
    const quint64 token = ++_opToken;
    _busy = true;
    _busyToken = token;
    _crossfading = false;
    const bool isStream = MediaFiles::isStreamUrl(path);
    std::shared_ptr<AudioLoad> load;
    try {
        if (_video) {
            co_await _video->stop();
            if (token != _opToken)
                co_return;
        }
        _ensurePlayers();
        const bool samePath = _currentPath && *_currentPath == path;
        _currentPath = path;
        _waveform.reset();
        _cancelWatchdog();
        _settings().savePlayerStopped(false);
        _seekable = true;
        _buffering = false;
        _streamSeekPending = false;
        _streamSeekTarget.reset();
        _position = 0;
        if (!samePath)
            _duration = 0;
        ++_loadGeneration;
        load = _beginLoad(path);
        if (isStream)
            _armWatchdog();
        _settings().saveLastPath(path);
        _notify();

        QPointer<AudioPlayer> active = activePlayer();
        QPointer<AudioPlayer> inactive = inactivePlayer();
        co_await _stopIgnoringErrors(inactive);
        if (isStream)
            co_await _stopIgnoringErrors(active);
        if (token != _opToken)
            co_return;
        _wireStreams();
        MediaDescription media = co_await _mediaFor(path);
        if (token != _opToken || !active)
            throw PlayerCommandError(QStringLiteral("play"), PlayerCommandError::superseded,
                                     QStringLiteral("superseded by a newer operation"));
        co_await active->open(media);
        if (token != _opToken || !active)
            throw PlayerCommandError(QStringLiteral("open"), PlayerCommandError::superseded,
                                     QStringLiteral("superseded by a newer operation"));
        _openLoad(active);
        co_await active->setVolume(_effectiveVolume());
        co_await active->play();
        if (token != _opToken)
            co_return;
        // Nothing sounds after an output failure, which has been shown, nor
        // after a file that ended as soon as it opened (its end is acted on
        // below); otherwise the player's own reports set the state as they
        // arrive. A pause that came in while the start was still under way
        // has already been reported and must not be overwritten here.
        const bool endedAtOnce = load->endPending && !(active && active->isPlaying());
        if (load->current() && !endedAtOnce) {
            load->phase = AudioLoad::Phase::started;
            if ((active && active->isPlaying()) || _state != AudioPlayerState::paused)
                _state = AudioPlayerState::playing;
            _notify();
            if (_queue)
                _queue->incrementPlayCount(path);
        }
    } catch (const PlayerCommandError& e) {
        qDebug().noquote() << QStringLiteral("AudioService.play superseded/rejected: ") + e.message();
        // Not a failed track: the player's reports decide what it does.
        if (token == _opToken && load && load == _load && load->phase == AudioLoad::Phase::opening) {
            load->phase = AudioLoad::Phase::started;
            _cancelWatchdog();
            _notify();
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("AudioService.play resolve/open failed: ") + QString::fromUtf8(e.what());
        // An output that did not open has been told already; the file is
        // not to blame.
        if (token == _opToken && load && load == _load && load->current()) {
            if (isStream)
                _failStream();
            else
                _failLoad();
        }
    }
    _releaseBusy(token);
}

// ---------------------------------------------------------------- stream watchdog

void AudioService::_armWatchdog() {
    _cancelWatchdog();
    _streamWatchdog = new QTimer(this);
    _streamWatchdog->setSingleShot(true);
    const quint64 token = _opToken;
    connect(_streamWatchdog, &QTimer::timeout, this, [this, token] {
        if (!streamConnecting() || token != _opToken)
            return;
        // The open still pending is dropped: a stream that connects later
        // must not start under the failed state.
        if (AudioPlayer* p = activePlayer())
            fireAndForget(_stopIgnoringErrors(p), QStringLiteral("AudioService.watchdog"));
        ++_opToken;
        _failStream();
        _releaseBusy(_busyToken);
    });
    _streamWatchdog->start(_watchdogMs);
}

void AudioService::_cancelWatchdog() {
    if (_streamWatchdog) {
        _streamWatchdog->stop();
        _streamWatchdog->deleteLater();
        _streamWatchdog = nullptr;
    }
}

void AudioService::_failStream() {
    _cancelWatchdog();
    if (!_load)
        return;
    _load->phase = AudioLoad::Phase::failed;
    _load->failure = AudioLoad::Failure::stream;
    _state = AudioPlayerState::paused;
    if (AudioPlayer* p = activePlayer()) {
        startIgnoringErrors(p->pause());
    }
    _notify();
    emit loadFailed(_load->path);
}

void AudioService::_failLoad() {
    _cancelWatchdog();
    if (!_load)
        return;
    _load->phase = AudioLoad::Phase::failed;
    _load->failure = AudioLoad::Failure::media;
    // The previous track was let go of: nothing is loaded, as before the
    // first play, and play opens the entry again.
    _waveform.reset();
    _position = 0;
    _duration = 0;
    _state = AudioPlayerState::idle;
    _notify();
    const QString path = _load->path;
    const QString name = path.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    ToastService::instance()->show(QStringLiteral("\"%1\" could not be played.").arg(name));
    emit loadFailed(path);
}

void AudioService::markUnplayable(const QString& path) {
    _cancelCrossfade();
    // Whatever the audio players were doing was stopped for the video.
    ++_opToken;
    _busy = false;
    _currentPath = path;
    ++_loadGeneration;
    _beginLoad(path);
    _seekable = true;
    _buffering = false;
    _streamSeekPending = false;
    _streamSeekTarget.reset();
    _failLoad();
}

// ---------------------------------------------------------------- track end

void AudioService::_onCompleted() {
    if (_busy) {
        // Acted on when the engine is no longer busy, unless what is under
        // way replaces the ended track (a play, a crossfade swap).
        _load->endPending = true;
        return;
    }
    // Wherever the player was: a file shorter than its header says (a
    // truncated download) ends early, and that is its end.
    _endLoad();
}

void AudioService::_endLoad() {
    _load->phase = AudioLoad::Phase::ended;
    _onTrackNaturalEnd();
}

void AudioService::_onTrackNaturalEnd() {
    if (!_queue || _queue->queue().isEmpty()) {
        enterEndOfQueueState();
        return;
    }
    if (_controller) {
        QPointer<PlaybackController> c = _controller;
        QMetaObject::invokeMethod(
            this,
            [c] {
                if (c)
                    c->onNaturalEnd();
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QList<Track> q = _queue ? _queue->queue() : QList<Track>{};
            const QueueOrder::Step step =
                QueueOrder::afterEnd(int(q.size()), QueueOrder::indexOf(q, _currentPath), _repeatMode);
            if (step.kind == QueueOrder::Step::Kind::replay && _currentPath)
                fireAndForget(play(*_currentPath), QStringLiteral("AudioService.play"));
            else if (step.kind == QueueOrder::Step::Kind::entry)
                fireAndForget(play(q[step.index].path), QStringLiteral("AudioService.play"));
            else
                enterEndOfQueueState();
        },
        Qt::QueuedConnection);
}

void AudioService::enterEndOfQueueState() {
    _cancelCrossfade();
    _cancelWatchdog();
    _currentPath.reset();
    _waveform.reset();
    _duration = 0;
    _position = 0;
    _state = AudioPlayerState::stopped;
    // The ended load is over: whatever its player still reports is dropped.
    _endLoads();
    _settings().saveLastPath(std::nullopt);
    _settings().savePlayerStopped(true);
    _notify();
}

void AudioService::_onOutputFailed() {
    _load->phase = AudioLoad::Phase::failed;
    _load->failure = AudioLoad::Failure::output;
    // Nothing is loaded that could sound: not playing, not paused at zero.
    // The path stays, so that a press on play tries again (perhaps on
    // another output chosen meanwhile).
    _cancelWatchdog();
    _waveform.reset();
    _position = 0;
    _duration = 0;
    _state = AudioPlayerState::idle;
    _notify();
    const QString driver = _output->driver();
    const QString device = _output->device();
    QString text = driver.isEmpty() || driver == QLatin1String("auto")
                       ? QStringLiteral("Could not open the default audio output")
                       : QStringLiteral("Could not open the audio output \"%1\"").arg(driver);
    if (!device.isEmpty() && device != QLatin1String("auto"))
        text += QStringLiteral(" (device \"%1\")").arg(device);
    ToastService::instance()->show(text + QLatin1Char('.'));
}

// ---------------------------------------------------------------- stop

QCoro::Task<> AudioService::stop() {
    _cancelCrossfade();
    _endLoads();
    _output->attach({});
    if (_playerA)
        _teardownMediaSession(activePlayer());
    const quint64 token = ++_opToken;
    _busy = true;
    _busyToken = token;
    QPointer<AudioPlayer> a = std::exchange(_playerA, nullptr);
    QPointer<AudioPlayer> b = std::exchange(_playerB, nullptr);
    co_await _stopIgnoringErrors(a);
    co_await _stopIgnoringErrors(b);
    for (QPointer<AudioPlayer> p : {a, b}) {
        if (!p)
            continue;
        try {
            co_await p->dispose();
        } catch (const std::exception&) {
        }
        if (p)
            p->deleteLater();
    }
    _releaseBusy(token);
    if (token != _opToken)
        co_return; // a play started meanwhile and owns the state now
    _cancelWatchdog();
    _currentPath.reset();
    _position = 0;
    _duration = 0;
    _state = AudioPlayerState::idle;
    _settings().saveLastPath(std::nullopt);
    _notify();
}

// ---------------------------------------------------------------- transport

void AudioService::playOrPause() {
    AudioPlayer* p = activePlayer();
    // An entry that could not be played has nothing to resume: play tries
    // it again.
    const bool failed = hasFailedLoad();
    if (_state == AudioPlayerState::playing && p && !failed) {
        fireAndForget(_setPaused(p, true), QStringLiteral("AudioService.pause"));
    } else if (_state == AudioPlayerState::paused && p && !failed) {
        fireAndForget(_setPaused(p, false), QStringLiteral("AudioService.resume"));
    } else if (_currentPath) {
        _playCurrentAgain();
    } else if (_queue && _controller) {
        const QList<Track> q = _queue->queue();
        if (!q.isEmpty())
            fireAndForget(_controller->play(q.first().path), QStringLiteral("PlaybackController.play"));
    }
}

void AudioService::setPlaying(bool playing) {
    // A stream that failed shows paused, and a resume (the system's play)
    // connects again; nothing that failed can be paused.
    if (hasFailedLoad()) {
        if (playing && _currentPath)
            _playCurrentAgain();
        return;
    }
    AudioPlayer* p = activePlayer();
    if (!p || (_state != AudioPlayerState::playing && _state != AudioPlayerState::paused))
        return;
    fireAndForget(_setPaused(p, !playing), QStringLiteral("AudioService.setPlaying"));
}

void AudioService::_playCurrentAgain() {
    // A video the video engine could not open is tried there again.
    const std::optional<Track> track = _queue ? _queue->trackForPath(*_currentPath) : std::nullopt;
    if (track && track->isVideo && _controller)
        fireAndForget(_controller->play(*_currentPath), QStringLiteral("PlaybackController.play"));
    else
        fireAndForget(play(*_currentPath), QStringLiteral("AudioService.play"));
}

QCoro::Task<> AudioService::_setPaused(QPointer<AudioPlayer> player, bool paused) {
    QPointer<AudioService> self(this);
    const std::shared_ptr<AudioLoad> load = _load;
    if (paused)
        co_await player->pause();
    else
        co_await player->play();
    if (!self || !player || player != activePlayer() || !load || load != _load || !load->current())
        co_return;
    if (_state != AudioPlayerState::playing && _state != AudioPlayerState::paused)
        co_return;
    const AudioPlayerState next = paused ? AudioPlayerState::paused : AudioPlayerState::playing;
    if (next != _state) {
        _state = next;
        _notify();
    }
}

void AudioService::_applyVolume(const char* what) {
    if (AudioPlayer* p = activePlayer(); p && _playerA)
        fireAndForget(p->setVolume(_volume * 100.0), QString::fromLatin1(what));
}

void AudioService::previewVolume(double v) {
    _volume = std::clamp(v, 0.0, 1.0);
    _muted = _volume == 0.0;
    _applyVolume("AudioService.previewVolume");
    _notify();
}

void AudioService::setVolume(double v) {
    previewVolume(v);
    _settings().saveVolume(_volume);
}

void AudioService::toggleMute() {
    if (_muted) {
        _volume = _volumeBeforeMute;
        _muted = false;
    } else {
        _volumeBeforeMute = _volume;
        _volume = 0;
        _muted = true;
    }
    _applyVolume("AudioService.toggleMute");
    _notify();
}

void AudioService::cycleRepeat() {
    _repeatMode = _repeatMode == RepeatMode::off ? RepeatMode::all
                  : _repeatMode == RepeatMode::all ? RepeatMode::one
                                                   : RepeatMode::off;
    _settings().saveRepeatMode(_repeatMode);
    _notify();
}

void AudioService::setCrossfadeEnabled(bool enabled) {
    _crossfadeEnabled = enabled;
    _settings().saveCrossfadeEnabled(enabled);
    _notify();
}

void AudioService::setCrossfadeDuration(double seconds) {
    _crossfadeSeconds = std::clamp(seconds, 1.0, 10.0);
    _settings().saveCrossfadeDuration(_crossfadeSeconds);
    _notify();
}

void AudioService::beginEditReload() {
    _frozenWaveform = _waveform;
    _frozenDuration = _duration;
    _frozenPosition = _position;
    _editReload = true;
    _notify();
}

void AudioService::endEditReload() {
    _editReload = false;
    _frozenWaveform.reset();
    _notify();
}

double AudioService::getProgress(double width) const {
    const qint64 d = _duration / 1000;
    if (d == 0)
        return 0;
    return double(_position / 1000) / double(d) * width;
}

void AudioService::playNext() {
    if (_controller)
        _controller->next();
}

void AudioService::playPrevious() {
    if (_controller)
        _controller->previous();
}

// ---------------------------------------------------------------- getters

bool AudioService::waveformAvailable() const { return !_isStream(_currentPath); }

StreamKind AudioService::currentStreamKind() const {
    if (!_isStream(_currentPath))
        return StreamKind::none;
    const QString& p = *_currentPath;
    if (MediaFiles::isYoutubeUrl(p))
        return _seekable ? StreamKind::youtube : StreamKind::youtubeLive;
    if (MediaFiles::isSoundcloudUrl(p))
        return StreamKind::soundcloud;
    return _seekable ? StreamKind::stream : StreamKind::radio;
}

bool AudioService::isLiveStream() const {
    const StreamKind k = currentStreamKind();
    return k == StreamKind::radio || k == StreamKind::youtubeLive;
}

bool AudioService::isTransportBuffering() const {
    if (!_isStream(_currentPath))
        return false;
    return streamConnecting() || _buffering || _streamSeekPending;
}
