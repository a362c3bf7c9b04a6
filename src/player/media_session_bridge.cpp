/*
 * Follows one AudioPlayer at a time. setPlayer drops the previous player's connections, starts
 * from the new player's title and playing state, and then keeps the title and status current from
 * its signals. Each session command starts a player coroutine through _run and does not wait for
 * it.
 */
#include "player/media_session_bridge.h"

#include "core/async.h"

void MediaSessionBridge::setPlayer(AudioPlayer* player) {
    // The old connections are cut before _player changes, so a late signal from the outgoing
    // player cannot overwrite _title or _status.
    for (const auto& c : std::as_const(_subs))
        disconnect(c);
    _subs.clear();
    _player = player;
    _title.clear();
    _status = Status::stopped;
    if (player) {
        // The incoming player of a crossfade loaded its file before it got
        // the session: start from what it already knows.
        _title = player->mediaTitle();
        _status = player->isPlaying() ? Status::playing : Status::paused;
        _subs << connect(player, &AudioPlayer::mediaTitleChanged, this, [this](const QString& t) {
            _title = t;
            emit metadataChanged();
        });
        _subs << connect(player, &AudioPlayer::durationChanged, this, &MediaSessionBridge::metadataChanged);
        _subs << connect(player, &AudioPlayer::playingChanged, this, [this](bool playing) {
            _status = playing ? Status::playing : Status::paused;
            emit statusChanged();
        });
    }
    emit metadataChanged();
    emit statusChanged();
}

// Wraps the task in a coroutine that catches std::exception, so a failed command ends quietly
// instead of reaching fireAndForget.
void MediaSessionBridge::_run(QCoro::Task<>&& task) {
    fireAndForget(
        [](QCoro::Task<> t) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (const std::exception&) {
                // The player's events report what really happened.
            }
        }(std::move(task)),
        QStringLiteral("MediaSessionBridge"));
}

void MediaSessionBridge::play() {
    if (_player)
        _run(_player->play());
}

void MediaSessionBridge::pause() {
    if (_player)
        _run(_player->pause());
}

void MediaSessionBridge::playPause() {
    if (!_player)
        return;
    if (_player->isPlaying())
        _run(_player->pause());
    else
        _run(_player->play());
}

void MediaSessionBridge::stop() {
    if (_player)
        _run(_player->stop());
}

void MediaSessionBridge::seekBy(qint64 offsetUs) {
    if (_player)
        _run(_player->seek(std::max<qint64>(0, _player->position() + offsetUs), false));
}

void MediaSessionBridge::setPosition(qint64 positionUs) {
    // A target out of range is dropped, not clamped. A duration of zero or less counts as unknown
    // and lets any non-negative position through.
    if (_player && positionUs >= 0 && (durationUs() <= 0 || positionUs <= durationUs()))
        _run(_player->seek(positionUs, false));
}
