#pragma once

#include "playback/video_playback.h"

#include <QPointer>

class VideoService;

// The engines' view of the video service: positions in microseconds, seeks
// started and not awaited.
class VideoServicePlayback : public VideoPlayback {
public:
    explicit VideoServicePlayback(VideoService* video);
    QCoro::Task<> playSingle(QString path) override;
    QCoro::Task<> stop() override;
    bool isActive() const override;
    QString loadedPath() const override;
    qint64 positionUs() const override;
    void seek(qint64 positionUs) override;

private:
    QPointer<VideoService> _video;
};
