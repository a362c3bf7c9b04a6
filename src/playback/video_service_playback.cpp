/*
 * Adapts the video service to the VideoPlayback interface, converting its positions by a factor of
 * 1000 into microseconds. The QPointer makes every call check the service first: once it is gone,
 * commands return an already finished task and queries report inactive, empty and zero.
 */
#include "playback/video_service_playback.h"

#include "playback/video_service.h"

namespace {
QCoro::Task<> settled() { co_return; }
} // namespace

VideoServicePlayback::VideoServicePlayback(VideoService* video) : _video(video) {}

QCoro::Task<> VideoServicePlayback::playSingle(QString path) {
    return _video ? _video->playSingle(std::move(path)) : settled();
}

QCoro::Task<> VideoServicePlayback::stop() { return _video ? _video->stop() : settled(); }

bool VideoServicePlayback::isActive() const { return _video && _video->active(); }

QString VideoServicePlayback::loadedPath() const { return _video ? _video->currentPathText() : QString(); }

// For example, 1500 from the service becomes 1500000, and seek(2345678) passes on 2345.
qint64 VideoServicePlayback::positionUs() const { return _video ? _video->position() * 1000 : 0; }

void VideoServicePlayback::seek(qint64 positionUs) {
    if (_video)
        _video->seek(positionUs / 1000);
}
