#pragma once

#include <QPointer>

class AudioService;

// A consumer's hold on the engine's analysis feeds (AudioService's
// spectrumFrame and pcmBlock): while at least one lease is held the active
// player's tap decodes and transforms; with none, no feed work runs at all.
// The lease releases when destroyed, reset or moved from; it may outlive the
// engine. UI thread only.
class AudioFeedLease {
public:
    AudioFeedLease() = default;
    ~AudioFeedLease();
    AudioFeedLease(AudioFeedLease&& other) noexcept;
    AudioFeedLease& operator=(AudioFeedLease&& other) noexcept;
    AudioFeedLease(const AudioFeedLease&) = delete;
    AudioFeedLease& operator=(const AudioFeedLease&) = delete;

    bool isHeld() const { return !_engine.isNull(); }
    void reset();

private:
    friend class AudioService;
    // Takes over one retain the engine already counted.
    AudioFeedLease(AudioService* engine, bool spectrum) : _engine(engine), _spectrum(spectrum) {}

    QPointer<AudioService> _engine;
    bool _spectrum = true;
};
