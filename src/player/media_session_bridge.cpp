#include "media_session_bridge.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>

using platform::MediaPlaybackStatus;
using platform::MediaSessionCommand;
using platform::MediaSessionCommandKind;

namespace {
std::chrono::microseconds toMicros(qint64 ms) {
    return std::chrono::milliseconds(ms);
}
qint64 toMs(std::chrono::microseconds us) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(us).count();
}
} // namespace

MediaSessionBridge::MediaSessionBridge(std::unique_ptr<platform::MediaSessionBackend> backend,
                                       QObject* parent)
    : QObject(parent), _backend(backend ? std::move(backend) : platform::makeMediaSessionBackend()) {
    qRegisterMetaType<platform::MediaSessionCommand>();
    // A backend may hand commands over from a thread of its own; they are
    // handled on this object's thread (directly when already there).
    _backend->setCommandHandler([this](const MediaSessionCommand& command) {
        QMetaObject::invokeMethod(this, [this, command] { _onCommand(command); });
    });
}

MediaSessionBridge::~MediaSessionBridge() {
    _backend->setCommandHandler({});
    _backend->clear();
}

bool MediaSessionBridge::isAvailable() const {
    return _backend->isAvailable();
}

void MediaSessionBridge::bind(MediaSessionPlayer* player, const platform::MediaSessionConfig& config) {
    if (_owner && _owner != player)
        release(_owner);
    if (!player)
        return;
    const bool fresh = _owner != player;
    _owner = player;
    _config = config;
    if (fresh) {
        _positionMs = player->mediaSessionPositionMs();
        _status =
            player->mediaSessionIsPlaying() ? MediaPlaybackStatus::playing : MediaPlaybackStatus::paused;
    }
    _backend->publish(_config);
    _backend->setPlayback(_status, toMicros(_positionMs), true);
}

void MediaSessionBridge::release(MediaSessionPlayer* player) {
    if (!player || player != _owner)
        return;
    _owner = nullptr;
    _status = MediaPlaybackStatus::stopped;
    _positionMs = 0;
    _config.metadata = {};
    _backend->clear();
}

void MediaSessionBridge::publishMetadata(MediaSessionPlayer* from,
                                         const platform::MediaSessionMetadata& metadata) {
    if (!from || from != _owner || metadata == _config.metadata)
        return;
    _config.metadata = metadata;
    _backend->publish(_config);
}

void MediaSessionBridge::publishPlayback(MediaSessionPlayer* from, MediaPlaybackStatus status,
                                         qint64 positionMs) {
    if (!from || from != _owner)
        return;
    positionMs = std::max<qint64>(0, positionMs);
    if (status == _status && positionMs == _positionMs)
        return;
    _status = status;
    _positionMs = positionMs;
    _backend->setPlayback(_status, toMicros(_positionMs), false);
}

void MediaSessionBridge::publishSeeked(MediaSessionPlayer* from, qint64 positionMs) {
    if (!from || from != _owner)
        return;
    _positionMs = std::max<qint64>(0, positionMs);
    _backend->setPlayback(_status, toMicros(_positionMs), true);
}

void MediaSessionBridge::_onCommand(const MediaSessionCommand& command) {
    _apply(command);
    emit commandReceived(command);
    if (command.kind == MediaSessionCommandKind::next)
        emit nextRequested();
    else if (command.kind == MediaSessionCommandKind::previous)
        emit previousRequested();
}

void MediaSessionBridge::_apply(const MediaSessionCommand& command) {
    MediaSessionPlayer* player = _owner;
    if (!player)
        return;
    switch (command.kind) {
    case MediaSessionCommandKind::play:
        player->mediaSessionPlay();
        break;
    case MediaSessionCommandKind::pause:
        player->mediaSessionPause();
        break;
    case MediaSessionCommandKind::playPause:
        if (player->mediaSessionIsPlaying())
            player->mediaSessionPause();
        else
            player->mediaSessionPlay();
        break;
    case MediaSessionCommandKind::stop:
        player->mediaSessionStop();
        break;
    case MediaSessionCommandKind::seek: {
        qint64 target = player->mediaSessionPositionMs() + toMs(command.position);
        const qint64 durationMs = toMs(_config.metadata.duration);
        if (durationMs > 0)
            target = std::min(target, durationMs);
        player->mediaSessionSeek(std::max<qint64>(0, target));
        break;
    }
    case MediaSessionCommandKind::setPosition:
        player->mediaSessionSeek(std::max<qint64>(0, toMs(command.position)));
        break;
    case MediaSessionCommandKind::next:
    case MediaSessionCommandKind::previous:
        break;
    }
}
