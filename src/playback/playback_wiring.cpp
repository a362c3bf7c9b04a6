#include "playback/playback_wiring.h"

#include "playback/audio_service.h"
#include "playback/library_track_queue.h"
#include "playback/playback_controller.h"
#include "playback/video_service.h"
#include "playback/video_service_playback.h"

namespace {
QCoro::Task<> settled() { co_return; }
} // namespace

PlaybackWiring::PlaybackWiring(AudioService* audio, VideoService* video, PlaybackController* controller,
                               TrackQueue* queue)
    : _audio(audio), _video(video), _controller(controller) {
    _wire(queue);
}

PlaybackWiring::PlaybackWiring(AudioService* audio, VideoService* video, PlaybackController* controller,
                               LibraryService* library)
    : _audio(audio), _video(video), _controller(controller),
      _ownQueue(library ? std::make_unique<LibraryTrackQueue>(library) : nullptr) {
    _wire(_ownQueue.get());
}

void PlaybackWiring::_wire(TrackQueue* queue) {
    _videoPlayback = std::make_unique<VideoServicePlayback>(_video);
    if (_controller)
        _controller->setServices(_audio, _videoPlayback.get(), queue);
    if (_audio) {
        _audio->setTrackQueue(queue);
        _audio->setVideoService(_videoPlayback.get());
        _audio->setPlaybackController(_controller);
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
        return settled();
    };
    link.toggleMute = [audio] {
        if (audio)
            audio->toggleMute();
        return settled();
    };
    link.output = [audio] { return audio ? audio->currentOutput() : AudioOutputSettings{}; };
    _video->setAudioLink(std::move(link));
    // A video's sound uses the chosen device and effects too.
    if (_audio)
        _outputLink = QObject::connect(_audio, &AudioService::settingsChanged, _video, &VideoService::applyAudioOutput);
    QPointer<PlaybackController> controller = _controller;
    _video->setNaturalEndHandler([controller] {
        if (controller)
            controller->onNaturalEnd();
    });
}

PlaybackWiring::~PlaybackWiring() {
    // The adapter and the queue go with the wiring: nothing may keep them.
    if (_controller)
        _controller->setServices(_audio, static_cast<VideoPlayback*>(nullptr), static_cast<TrackQueue*>(nullptr));
    if (_audio) {
        _audio->setVideoService(nullptr);
        _audio->setTrackQueue(nullptr);
    }
    QObject::disconnect(_outputLink);
    if (_video) {
        _video->setNaturalEndHandler({});
        _video->setAudioLink({});
    }
}
