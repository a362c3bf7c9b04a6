#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// What the audio engine and the playback controller need of the video
// engine; the video service implements it.
class VideoPlayback {
public:
    virtual ~VideoPlayback() = default;
    virtual QCoro::Task<> playSingle(QString path) = 0;
    // Does nothing unless a video is loaded.
    virtual QCoro::Task<> stop() = 0;
    virtual bool isActive() const = 0;
    // The loaded video's path while active.
    virtual QString loadedPath() const = 0;
    virtual qint64 positionUs() const = 0;
    virtual void seek(qint64 positionUs) = 0;
};
