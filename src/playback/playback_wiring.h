#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <memory>

class AudioService;
class LibraryService;
class PlaybackController;
class TrackQueue;
class VideoService;
class VideoServicePlayback;

// Connects the audio engine, the video service and the playback controller
// to each other and to the play queue: the controller routes tracks to
// either engine, the audio engine hands it the natural end of a track and
// stops the video before it plays, the video service reads and changes the
// audio engine's volume, mute, output settings and effects and hands the
// controller the end of a video. Destroying the wiring takes the references out of the services
// that are still there.
class PlaybackWiring {
public:
    // `queue` is not owned and must outlive the wiring.
    PlaybackWiring(AudioService* audio, VideoService* video, PlaybackController* controller, TrackQueue* queue);
    // The program's wiring: the library's play queue.
    PlaybackWiring(AudioService* audio, VideoService* video, PlaybackController* controller,
                   LibraryService* library);
    ~PlaybackWiring();
    PlaybackWiring(const PlaybackWiring&) = delete;
    PlaybackWiring& operator=(const PlaybackWiring&) = delete;

private:
    void _wire(TrackQueue* queue, LibraryService* library);

    QPointer<AudioService> _audio;
    QPointer<VideoService> _video;
    QPointer<PlaybackController> _controller;
    std::unique_ptr<TrackQueue> _ownQueue;
    std::unique_ptr<VideoServicePlayback> _videoPlayback;
    QMetaObject::Connection _outputLink;
    QMetaObject::Connection _volumeLink;
    QList<QMetaObject::Connection> _pathLinks;
};
