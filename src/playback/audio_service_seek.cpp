// Seeking and the crossfade of AudioService.
#include "playback/audio_service.h"

#include "utils/async.h"
#include "player/player_command_error.h"
#include "state/persistence_service.h"
#include "streams/stream_resolver_service.h"
#include "playback/track_queue.h"
#include "playback/queue_order.h"

#include <QDebug>
#include <QEventLoop>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <cmath>

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;

// Converts seconds to microseconds, rounding to whole milliseconds first. For example, 2.5 s gives
// 2500 ms, which gives 2,500,000 µs.
qint64 AudioService::_crossfadeWindowUs() const { return qint64(std::llround(_crossfadeSeconds * 1000.0)) * 1000; }

// Asks QueueOrder::afterEnd what follows the current path under the repeat mode. A replay step
// gives the current path again, an entry step gives that queue entry, and anything else gives
// nothing. Without a queue or a current path, the result is nothing.
std::optional<QString> AudioService::_nextPath(bool skipVideo) const {
    if (!_queue || !_currentPath)
        return std::nullopt;
    const QList<Track> q = _queue->queue();
    std::function<bool(int)> isVideoAt;
    // Only with skipVideo is afterEnd given a video test; otherwise it gets an empty function. The
    // lambda holds q by reference, which is valid because it is used only within this call.
    if (skipVideo)
        isVideoAt = [&q](int i) { return q[i].isVideo; };
    const QueueOrder::Step step =
        QueueOrder::afterEnd(int(q.size()), QueueOrder::indexOf(q, _currentPath), _repeatMode, isVideoAt);
    if (step.kind == QueueOrder::Step::Kind::replay)
        return _currentPath;
    if (step.kind == QueueOrder::Step::Kind::entry)
        return q[step.index].path;
    return std::nullopt;
}

// Positions are in microseconds. An idle or stopped track is reopened paused at the target. A
// target outside the crossfade window is a plain seek. A target inside the window starts the next
// track, or, when there is none, parks the track paused at the window's start.
void AudioService::seek(qint64 target, bool exact) {
    if (!_playerA)
        return;
    // _loadingPaused keeps a second paused load from starting while one is still running.
    if (_currentPath && !_loadingPaused && !_waveform &&
        (_state == AudioPlayerState::idle || _state == AudioPlayerState::stopped)) {
        fireAndForget(_loadPausedAt(*_currentPath, target), QStringLiteral("AudioService._loadPausedAt"));
        return;
    }
    // A stream that did not start has no position to go to.
    if (hasFailedLoad())
        return;
    AudioPlayer* p = activePlayer();
    // For example, with a 200 s track, a 5 s window and a target of 197 s, 3 s remain, which is
    // within 5 s, so the target is in the window.
    const bool inWindow = _crossfadeEnabled && _duration > 0 && _duration - target <= _crossfadeWindowUs();
    if (!inWindow) {
        if (_isStream(_currentPath) && _state == AudioPlayerState::playing) {
            _streamSeekPending = true;
            _streamSeekTarget = target;
        }
        if (p)
            startIgnoringErrors(p->seek(target, exact));
        // The position is updated and announced at once, without waiting for the player to report
        // it.
        _position = target;
        _notifyPosition();
        _notify(); // the stream's seek shows as buffering until it lands
        emit seeked(target);
        return;
    }
    if (auto next = _nextPath(true)) {
        fireAndForget(play(*next), QStringLiteral("AudioService.play"));
        return;
    }
    // For example, with a 200 s track and a 5 s window, the track is parked paused at 195 s.
    const qint64 at = _duration - _crossfadeWindowUs();
    if (p) {
        startIgnoringErrors(p->seek(at, true));
        startIgnoringErrors(p->pause());
    }
    _position = at;
    _state = AudioPlayerState::paused;
    _notify();
    emit seeked(at);
}

// Opens the path on the active player without playing it, seeks once the duration is known, and
// leaves the state paused. The operation is abandoned when another operation increments _opToken
// in the meantime. _busy stops _checkCrossfade from starting a fade during the load.
QCoro::Task<> AudioService::_loadPausedAt(QString path, qint64 target) {
    _loadingPaused = true;
    _cancelCrossfade();
    const quint64 token = ++_opToken;
    _busy = true;
    _busyToken = token;
    // The engine may be gone when a wait ends (its players go with it).
    QPointer<AudioService> self(this);
    // Throwing this error sends control to the first catch, which only logs.
    const auto superseded = [] {
        return PlayerCommandError(QStringLiteral("load"), PlayerCommandError::superseded, QStringLiteral("superseded"));
    };
    std::shared_ptr<AudioLoad> load;
    try {
        _ensurePlayers();
        // The path, position and cleared duration are set before the first await, so the _notify
        // below already shows the new track.
        _currentPath = path;
        _waveform.reset();
        _position = target;
        _duration = 0;
        load = _beginLoad(path);
        _notify();
        // The other player is stopped before the active one opens the new file.
        co_await _stopIgnoringErrors(inactivePlayer());
        if (!self)
            co_return;
        if (token != _opToken)
            throw superseded();
        _wireStreams();
        QPointer<AudioPlayer> active = activePlayer();
        MediaDescription media = co_await _mediaFor(path);
        if (!self)
            co_return;
        if (!active || token != _opToken)
            throw superseded();
        co_await active->open(media);
        if (!self)
            co_return;
        // A superseded open is not wired as the load. The volume and seek steps still run, but the
        // paused state below is only set for the current load.
        if (token == _opToken)
            _openLoad(active);
        co_await active->setVolume(_effectiveVolume());
        if (!self)
            co_return;
        co_await _seekWhenLoaded(target);
        if (!self)
            co_return;
        // The paused state is set only if this load is still the current one and nothing newer
        // replaced it.
        if (token == _opToken && load == _load && load->current()) {
            load->phase = AudioLoad::Phase::started;
            _position = target;
            _state = AudioPlayerState::paused;
            _notify();
            emit seeked(target);
        }
    } catch (const PlayerCommandError& e) {
        qDebug().noquote() << QStringLiteral("AudioService._loadPausedAt superseded/rejected: ") + e.message();
    } catch (const std::exception&) {
        // The file is not there or not readable (any more): as with a play.
        if (self && token == _opToken && load && load == _load && load->current()) {
            if (load->stream)
                _failStream();
            else
                _failLoad();
        }
    }
    // Once the service is gone, no member is touched.
    if (!self)
        co_return;
    _loadingPaused = false;
    _releaseBusy(token);
}

// After the paused reload, this only continues if the track is still the one that was reloaded. It
// then saves the track as the last one, marks the player as not stopped, and resumes playback when
// asked and the track is paused.
QCoro::Task<> AudioService::reloadAfterEdit(QString path, qint64 positionUs, bool resume) {
    QPointer<AudioService> self(this);
    co_await _loadPausedAt(path, positionUs);
    if (!self || _currentPath != path)
        co_return;
    _settings().saveLastPath(path);
    _settings().savePlayerStopped(false);
    // Awaited, so whoever waits for the reload sees the track playing again.
    if (resume && _state == AudioPlayerState::paused && activePlayer())
        co_await _setPaused(activePlayer(), false);
}

// Polls every 20 ms, for at most 10 s (about 500 polls), until the player reports a positive
// duration, and then seeks exactly. It returns false if the service or the player is gone, the
// time runs out, a new load has begun, or the seek throws.
QCoro::Task<bool> AudioService::_seekWhenLoaded(qint64 target) {
    const qint64 generation = _loadGeneration;
    QPointer<AudioPlayer> p = activePlayer();
    QPointer<AudioService> self(this);
    try {
        if (!p)
            co_return false;
        if (p->duration() <= 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (self && p && p->duration() <= 0 && std::chrono::steady_clock::now() < deadline)
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (!self || !p || p->duration() <= 0)
                co_return false;
        }
        // A changed _loadGeneration means another file was loaded while this one waited.
        if (generation != _loadGeneration)
            co_return false;
        co_await p->seek(target, true);
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// ---------------------------------------------------------------- crossfade

void AudioService::_cancelCrossfade() {
    if (_crossfadeTimer) {
        _crossfadeTimer->stop();
        // deleteLater is used because this can run inside the timer's own timeout handler.
        _crossfadeTimer->deleteLater();
        _crossfadeTimer = nullptr;
    }
    _crossfading = false;
}

// A fade starts only while enabled, not already fading, with a known duration and no operation in
// progress. For example, with a 5 s window, 4 s left starts a fade, while 0 s or 6 s left do not.
void AudioService::_checkCrossfade() {
    if (!_crossfadeEnabled || _crossfading || _duration <= 0 || _busy)
        return;
    const qint64 remaining = _duration - _position;
    if (remaining > 0 && remaining <= _crossfadeWindowUs())
        fireAndForget(_startCrossfade(), QStringLiteral("AudioService._startCrossfade"));
}

// Opens the next track on the inactive player at volume 0 and starts it. If that succeeds, it
// makes that player the active one and ramps both volumes over 30 timer steps. Each await is
// followed by a token check, so a newer operation aborts the fade before the switch.
QCoro::Task<> AudioService::_startCrossfade() {
    if (!_queue || _queue->queue().isEmpty() || !_currentPath)
        co_return;
    // A video next is left to the natural end, which starts it.
    const std::optional<QString> next = _nextPath(true);
    if (!next)
        co_return;
    const quint64 token = ++_opToken;
    _crossfading = true;
    _busy = true;
    _busyToken = token;
    // When muted, the starting gain is 0, so both players stay silent until the last step sets the
    // effective volume.
    const double startVolume = _muted ? 0.0 : _volume;
    QPointer<AudioPlayer> outgoing = activePlayer();
    QPointer<AudioPlayer> incoming = inactivePlayer();
    try {
        MediaDescription media = co_await _mediaFor(*next);
        if (token != _opToken || !incoming)
            throw PlayerCommandError(QStringLiteral("crossfade"), PlayerCommandError::superseded, QStringLiteral("superseded"));
        co_await incoming->open(media);
        if (token != _opToken || !incoming)
            throw PlayerCommandError(QStringLiteral("crossfade"), PlayerCommandError::superseded, QStringLiteral("superseded"));
        co_await incoming->setVolume(0);
        if (token != _opToken || !incoming)
            throw PlayerCommandError(QStringLiteral("crossfade"), PlayerCommandError::superseded, QStringLiteral("superseded"));
        co_await incoming->play();
        if (token != _opToken || !incoming)
            throw PlayerCommandError(QStringLiteral("crossfade"), PlayerCommandError::superseded, QStringLiteral("superseded"));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("AudioService._startCrossfade aborted: ") + QString::fromUtf8(e.what());
        // Only an attempt that is still current clears the fading and busy state. A newer
        // operation has already taken both over.
        if (token == _opToken) {
            _crossfading = false;
            _releaseBusy(token);
        }
        co_return;
    }
    // Flipping _usingA makes the incoming player the active one for activePlayer() and
    // inactivePlayer().
    _usingA = !_usingA;
    _currentPath = *next;
    _waveform.reset();
    _position = 0;
    _duration = 0;
    _settings().saveLastPath(*next);
    _teardownMediaSession(outgoing);
    _setupMediaSession();
    // The incoming file is open already: its reports count from now on.
    // The outgoing track still sounds: the feeds are not told of silence.
    _beginLoad(*next, false)->phase = AudioLoad::Phase::started;
    _wireStreams();
    _openLoad(incoming);
    _notify();
    if (_queue)
        _queue->incrementPlayCount(*next);

    // Thirty steps spread over the window. For example, a 5 s window gives 5,000,000 / 1000 / 30 =
    // 166 ms per step, while a 20 ms window gives 0 here, which becomes 1 ms when the timer
    // starts.
    const int periodMs = int(_crossfadeWindowUs() / 1000 / 30);
    auto step = std::make_shared<int>(0);
    _crossfadeTimer = new QTimer(this);
    _crossfadeTimer->setTimerType(Qt::PreciseTimer);
    connect(_crossfadeTimer, &QTimer::timeout, this, [this, step, startVolume, outgoing, incoming, token] {
        *step += 1;
        // t runs from 1/30 to 1. At step 15, t is 0.5, so the outgoing gain is 0.25 of the start
        // gain and the incoming gain is about 0.71 of it.
        const double t = double(*step) / 30.0;
        // (1 - t)^2 and sqrt(t) shape what is heard: gains on the signal,
        // which the players' volume scale is not linear in.
        const double startGain = AudioPlayer::gainForVolume(startVolume * 100.0);
        // Both results are clamped into the players' 0 to 100 volume range.
        const double outV = std::clamp(AudioPlayer::volumeForGain((1 - t) * (1 - t) * startGain), 0.0, 100.0);
        double inV = std::clamp(AudioPlayer::volumeForGain(startGain * std::sqrt(t)), 0.0, 100.0);
        if (outgoing)
            fireAndForget(outgoing->setVolume(outV), QStringLiteral("AudioService.crossfade"));
        if (*step >= 30) {
            // A volume change during the fade wins at its end.
            inV = _effectiveVolume();
        }
        if (incoming)
            fireAndForget(incoming->setVolume(inV), QStringLiteral("AudioService.crossfade"));
        // After the 30th step, the timer is removed, the outgoing player is stopped and the busy
        // state is released.
        if (*step >= 30) {
            _cancelCrossfade();
            if (outgoing)
                fireAndForget(_stopIgnoringErrors(outgoing), QStringLiteral("AudioService.crossfade"));
            _releaseBusy(token);
            // A fade longer than the incoming track: it may have ended already.
            _checkCrossfade();
        }
    });
    _crossfadeTimer->start(std::max(1, periodMs));
}
