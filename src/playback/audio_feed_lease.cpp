/*
 * Moving hands over the engine and nulls the source, so only one lease releases each retain; move
 * assignment first gives back the lease it held.
 */
#include "playback/audio_feed_lease.h"

#include "playback/audio_service.h"

#include <utility>

AudioFeedLease::~AudioFeedLease() { reset(); }

AudioFeedLease::AudioFeedLease(AudioFeedLease&& other) noexcept
    : _engine(std::exchange(other._engine, nullptr)), _spectrum(other._spectrum) {}

AudioFeedLease& AudioFeedLease::operator=(AudioFeedLease&& other) noexcept {
    if (this != &other) {
        reset();
        _engine = std::exchange(other._engine, nullptr);
        _spectrum = other._spectrum;
    }
    return *this;
}

void AudioFeedLease::reset() {
    // Taking _engine out first makes a repeated reset do nothing; an engine already destroyed has
    // left the pointer null, so nothing is released.
    if (QPointer<AudioService> engine = std::exchange(_engine, nullptr))
        engine->_releaseFeeds(_spectrum);
}
