#include "playback/audio_feed_lease.h"

#include "playback/audio_service.h"

#include <utility>

AudioFeedLease::~AudioFeedLease() { reset(); }

AudioFeedLease::AudioFeedLease(AudioFeedLease&& other) noexcept : _engine(std::exchange(other._engine, nullptr)) {}

AudioFeedLease& AudioFeedLease::operator=(AudioFeedLease&& other) noexcept {
    if (this != &other) {
        reset();
        _engine = std::exchange(other._engine, nullptr);
    }
    return *this;
}

void AudioFeedLease::reset() {
    if (QPointer<AudioService> engine = std::exchange(_engine, nullptr))
        engine->releaseFeeds();
}
