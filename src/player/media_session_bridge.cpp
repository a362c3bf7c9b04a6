#include "media_session_bridge.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>

using platform::MediaPlaybackStatus;
using platform::MediaSessionCommand;
using platform::MediaSessionCommandKind;

namespace {
std::chrono::microseconds toMicros(qint64 us) {
    return std::chrono::microseconds(us);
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
        _positionUs = player->mediaSessionPositionUs();
        _status =
            player->mediaSessionIsPlaying() ? MediaPlaybackStatus::playing : MediaPlaybackStatus::paused;
    }
    _backend->publish(_config);
    _backend->setPlayback(_status, toMicros(_positionUs), true);
}

void MediaSessionBridge::release(MediaSessionPlayer* player) {
    if (!player || player != _owner)
        return;
    _owner = nullptr;
    _status = MediaPlaybackStatus::stopped;
    _positionUs = 0;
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
                                         qint64 positionUs) {
    if (!from || from != _owner)
        return;
    positionUs = std::max<qint64>(0, positionUs);
    if (status == _status && positionUs == _positionUs)
        return;
    _status = status;
    _positionUs = positionUs;
    _backend->setPlayback(_status, toMicros(_positionUs), false);
}

void MediaSessionBridge::publishSeeked(MediaSessionPlayer* from, qint64 positionUs) {
    if (!from || from != _owner)
        return;
    _positionUs = std::max<qint64>(0, positionUs);
    _backend->setPlayback(_status, toMicros(_positionUs), true);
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
        qint64 target = player->mediaSessionPositionUs() + command.position.count();
        const qint64 durationUs = _config.metadata.duration.count();
        if (durationUs > 0)
            target = std::min(target, durationUs);
        player->mediaSessionSeek(std::max<qint64>(0, target));
        break;
    }
    case MediaSessionCommandKind::setPosition:
        player->mediaSessionSeek(std::max<qint64>(0, command.position.count()));
        break;
    case MediaSessionCommandKind::next:
    case MediaSessionCommandKind::previous:
        break;
    }
}
