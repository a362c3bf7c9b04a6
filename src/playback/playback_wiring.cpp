/*
 * Makes the video adapter and gives the audio engine, the controller and the video service their
 * references to each other and to the queue. It then ties the video service to the engine's
 * volume, mute and output through closures over guarded pointers. The library constructor makes
 * and owns a library-backed queue, while the other uses the caller's queue, and both run the same
 * _wire. The destructor takes the adapter, the queue, the connections and the handlers back out of
 * whichever services still exist.
 */
#include "playback/playback_wiring.h"

#include "playback/audio_service.h"
#include "playback/library_track_queue.h"
#include "playback/media_session_bridge.h"
#include "playback/playback_controller.h"
#include "playback/video_service.h"
#include "playback/video_service_playback.h"

PlaybackWiring::PlaybackWiring(AudioService* audio, VideoService* video, PlaybackController* controller,
                               TrackQueue* queue)
    : _audio(audio), _video(video), _controller(controller) {
    _wire(queue, nullptr);
}

PlaybackWiring::PlaybackWiring(AudioService* audio, VideoService* video, PlaybackController* controller,
                               LibraryService* library)
    : _audio(audio), _video(video), _controller(controller),
      _ownQueue(library ? std::make_unique<LibraryTrackQueue>(library) : nullptr) {
    _wire(_ownQueue.get(), library);
}

void PlaybackWiring::_wire(TrackQueue* queue, LibraryService* library) {
    // The wiring owns the adapter, which is why the destructor takes it back out of the controller
    // and the engine.
    _videoPlayback = std::make_unique<VideoServicePlayback>(_video);
    if (_controller)
        _controller->setServices(_audio, _videoPlayback.get(), queue);
    if (_audio) {
        _audio->setTrackQueue(queue);
        _audio->setVideoService(_videoPlayback.get());
        _audio->setPlaybackController(_controller);
        // The system media controls show a video too, and describe the
        // media by its library row.
        _audio->mediaSession()->setVideoService(_video);
        _audio->mediaSession()->setLibrary(library);
    }
    if (!_video)
        return;
    // Volume and mute are one setting: the video service reads and changes
    // the audio engine's.
    QPointer<AudioService> audio = _audio;
    VideoService::AudioLink link;
    link.volume = [audio] { return audio ? audio->volume() : 1.0; };
    link.muted = [audio] { return audio && audio->muted(); };
    link.setVolume = [audio](double volume) {
        if (audio)
            audio->setVolume(volume);
    };
    link.toggleMute = [audio] {
        if (audio)
            audio->toggleMute();
    };
    link.output = [audio] { return audio ? audio->currentOutput() : AudioOutputSettings{}; };
    _video->setAudioLink(std::move(link));
    // A video's sound uses the chosen device and effects too, and the
    // volume the mediabar or a media key gives the engine.
    if (_audio) {
        // The handles are kept because the connected objects may outlive the wiring, and the
        // destructor must cut these links itself.
        _outputLink = QObject::connect(_audio, &AudioService::settingsChanged, _video, &VideoService::applyAudioOutput);
        _volumeLink = QObject::connect(_audio, &AudioService::volumeChanged, _video, &VideoService::syncVolume);
    }
    if (_controller) {
        _pathLinks = {
            QObject::connect(_video, &VideoService::activeChanged, _controller, &PlaybackController::syncCurrentPath),
            QObject::connect(_video, &VideoService::currentPathChanged, _controller,
                             &PlaybackController::syncCurrentPath),
        };
        // Run once now, so the controller's shown path matches the video service from the start
        // rather than from its next change.
        _controller->syncCurrentPath();
    }
    // Guarded like the engine, so a video ending or failing after the controller is destroyed does
    // nothing.
    QPointer<PlaybackController> controller = _controller;
    _video->setNaturalEndHandler([controller] {
        if (controller)
            controller->onNaturalEnd();
    });
    _video->setFailureHandler([controller](const QString& path) {
        if (controller)
            controller->onVideoFailed(path);
    });
}

PlaybackWiring::~PlaybackWiring() {
    // The adapter and the queue go with the wiring: nothing may keep them.
    if (_controller)
        _controller->setServices(_audio, static_cast<VideoPlayback*>(nullptr), static_cast<TrackQueue*>(nullptr));
    if (_audio) {
        _audio->setVideoService(nullptr);
        _audio->setTrackQueue(nullptr);
        _audio->mediaSession()->setVideoService(nullptr);
        _audio->mediaSession()->setLibrary(nullptr);
    }
    QObject::disconnect(_outputLink);
    QObject::disconnect(_volumeLink);
    for (const QMetaObject::Connection& c : std::as_const(_pathLinks))
        QObject::disconnect(c);
    if (_video) {
        // Cleared so the video service keeps nothing that came from this wiring.
        _video->setNaturalEndHandler({});
        _video->setFailureHandler({});
        _video->setAudioLink({});
    }
}
