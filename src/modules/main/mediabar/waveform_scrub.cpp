/*
 * Holds the waveform strip's gesture state: zoom in pixels per bucket, bounded below by fit and
 * above by maxZoom; a scrub that turns drag distance into a progress override; and a fling that
 * keeps moving that override after a fast release. While a gesture runs, _scrubProgress replaces
 * playback progress and seeks go out throttled. Ending or finishing clears it with a final exact
 * seek, while cancel and a new generation clear it without one. A paused track plays during a
 * scrub and is paused again afterwards, but only when the scrub started it.
 */
#include "modules/main/mediabar/waveform_scrub.h"

#include "playback/audio_service.h"
#include "utils/service_registry.h"

#include <algorithm>
#include <cmath>

WaveformScrub::WaveformScrub(QObject* parent) : QObject(parent) {
    _wall.start();
    // Nanoseconds since construction; setClock replaces this in tests.
    _clock = [this] { return std::int64_t(_wall.nsecsElapsed()); };
    _seek = [](std::int64_t us) { ServiceRegistry::get<AudioService>()->seek(us, true); };
    _setPlaying = [](bool playing) { ServiceRegistry::get<AudioService>()->setPlaying(playing); };
}

WaveformScrub::~WaveformScrub() {
    finish();
}

void WaveformScrub::setSinks(SeekSink seek, PlayingSink playing) {
    _seek = std::move(seek);
    _setPlaying = std::move(playing);
}

void WaveformScrub::setPositionMs(double ms) {
    if (ms == _positionMs)
        return;
    _positionMs = ms;
    // During a gesture the scrub's progress is shown, so playback position updates do not notify.
    if (!_scrubProgress)
        emit progressChanged();
}

void WaveformScrub::setDurationMs(double ms) {
    if (ms == _durationMs)
        return;
    _durationMs = ms;
    emit progressChanged();
}

void WaveformScrub::setPaused(bool paused) {
    if (paused == _paused)
        return;
    _paused = paused;
    emit pausedChanged();
}

void WaveformScrub::setGeneration(qint64 generation) {
    if (generation == _generation)
        return;
    // The generation starts at -1, so the first one set is only recorded.
    const bool first = _generation < 0;
    _generation = generation;
    if (!first) {
        // The new track plays as the engine started it: no final seek, and
        // a pause that the scrub lifted belongs to the old track.
        _resetGesture();
        _resumedByScrub = false;
        // Clearing it lets the next gesture's first seek go out without waiting on the old track's
        // throttle.
        _lastSeekNs.reset();
    }
    emit generationChanged();
}

void WaveformScrub::setBucketCount(int count) {
    if (count == _buckets)
        return;
    _buckets = std::max(0, count);
    // Zoom never drops below fit; e.g. width 600 over 400 buckets gives fit 1.5, which lifts a
    // zoom of 1 to 1.5.
    _zoom = std::max(_zoom, fit());
    emit zoomChanged();
}

void WaveformScrub::setAvailableWidth(double width) {
    if (width == _width)
        return;
    _width = std::max(0.0, width);
    _zoom = std::max(_zoom, fit());
    emit zoomChanged();
}

double WaveformScrub::_playbackProgress() const {
    if (_durationMs < 0.001)
        return 0;
    return std::clamp(_positionMs / _durationMs, 0.0, 1.0);
}

double WaveformScrub::progress() const {
    return _scrubProgress ? *_scrubProgress : _playbackProgress();
}

double WaveformScrub::fit() const {
    // With no buckets, fit is 1.0.
    return _buckets > 0 ? _width / _buckets : 1.0;
}

double WaveformScrub::zoomInUse() const {
    const double f = fit();
    // When fit exceeds maxZoom both bounds equal fit; e.g. fit 3 gives zoom 3.
    return std::clamp(_zoom, f, std::max(f, maxZoom));
}

void WaveformScrub::wheel(int angleDeltaY) {
    if (angleDeltaY == 0)
        return;
    const double before = zoomInUse();
    const double f = fit();
    // Each notch multiplies by 1.15 to zoom in or 0.87 to zoom out; e.g. zoom 2.3 zooming in gives
    // 2.645, clamped to 2.5.
    _zoom = std::clamp(_zoom * (angleDeltaY > 0 ? 1.15 : 0.87), f, std::max(f, maxZoom));
    // Already at a bound, the notch changes nothing visible and emits nothing.
    if (zoomInUse() != before)
        emit zoomChanged();
}

void WaveformScrub::begin() {
    _setFlinging(false);
    _lastTick.reset();
    _velocity = 0;
    // Starting from what is shown lets a scrub begun mid-fling carry on from the fling's position.
    const double shown = progress();
    _scrubStart = shown;
    _scrubDelta = 0;
    _samples.clear();
    // The first sample at offset 0 anchors the release velocity.
    _samples.emplace_back(_now(), 0.0);
    // The flag keeps a second begin from playing again, and records that the later pause belongs
    // to the scrub.
    if (_paused && !_resumedByScrub) {
        _resumedByScrub = true;
        if (_setPlaying)
            _setPlaying(true);
    }
    _scrubProgress = shown;
    _setScrubbing(true);
    emit progressChanged();
}

void WaveformScrub::update(double dx) {
    // Does nothing without a begun scrub, a duration or a laid-out width.
    if (!_scrubbing || _durationMs <= 0 || totalWidth() <= 0)
        return;
    _scrubDelta += dx;
    const std::int64_t now = _now();
    _samples.emplace_back(now, _scrubDelta);
    // Keeps only samples from the last 100 ms, but always at least two.
    while (_samples.size() > 2 && now - _samples.front().first > 100'000'000)
        _samples.pop_front();
    // Dragging right moves back in time: the waveform follows the pointer.
    const double p = std::clamp(_scrubStart - _scrubDelta / totalWidth(), 0.0, 1.0);
    _scrubProgress = p;
    emit progressChanged();
    _seekThrottled(p);
}

double WaveformScrub::releaseVelocity() const {
    if (_samples.size() < 2)
        return 0;
    const std::int64_t now = _now();
    // A pointer that rested before the release throws nothing.
    if (now - _samples.back().first > 100'000'000)
        return 0;
    const auto& first = _samples.front();
    const auto& last = _samples.back();
    // E.g. a first sample at 0 ns with offset 0 and a last at 50 ms with offset 30 give 600 px/s.
    const double seconds = double(last.first - first.first) / 1e9;
    if (seconds <= 0)
        return 0;
    return (last.second - first.second) / seconds;
}

void WaveformScrub::end() {
    if (!_scrubbing)
        return;
    const double v = releaseVelocity();
    _setScrubbing(false);
    const double total = totalWidth();
    if (std::abs(v) > flingThreshold && total > 0) {
        // The sign flips because a drag right moves back; e.g. 600 px/s over 1000 px gives -0.6 ×
        // 0.65 = -0.39 track fractions per second, within ±1.8.
        _velocity = std::clamp(-v / total * flingGain, -flingMax, flingMax);
        _lastTick.reset();
        _setFlinging(true);
        return;
    }
    // A slow release seeks exactly to where the scrub left off.
    _stopInertia(_scrubProgress.value_or(_playbackProgress()));
}

// Cancel returns to the playback position without a final seek, and pauses again only if the scrub
// resumed playback.
void WaveformScrub::cancel() {
    _setFlinging(false);
    _lastTick.reset();
    _velocity = 0;
    if (_resumedByScrub) {
        _resumedByScrub = false;
        if (_setPlaying)
            _setPlaying(false);
    }
    _setScrubbing(false);
    _scrubProgress.reset();
    emit progressChanged();
}

void WaveformScrub::tick(double elapsed) {
    if (!_flinging)
        return;
    // The first frame only records its time, so the fling does not jump by the time since it
    // started.
    if (!_lastTick) {
        _lastTick = elapsed;
        return;
    }
    const double dt = elapsed - *_lastTick;
    _lastTick = elapsed;
    if (dt <= 0)
        return;
    double p = _scrubProgress.value_or(0.0) + _velocity * dt;
    // Velocity decays exponentially: after one second it is multiplied by exp(-3.4), about 0.033.
    _velocity *= std::exp(-flingFriction * dt);
    // Reaching either end of the track stops the fling there.
    if (p <= 0) {
        p = 0;
        _velocity = 0;
    } else if (p >= 1) {
        p = 1;
        _velocity = 0;
    }
    _scrubProgress = p;
    emit progressChanged();
    _seekThrottled(p);
    // Once the velocity falls below flingStop, the fling ends with an exact seek.
    if (std::abs(_velocity) < flingStop)
        _stopInertia(p);
}

void WaveformScrub::finish() {
    // Without a running gesture there is nothing to seek.
    if (_scrubbing || _flinging) {
        _setScrubbing(false);
        _stopInertia(_scrubProgress.value_or(_playbackProgress()));
    }
}

void WaveformScrub::_stopInertia(double fraction) {
    _setFlinging(false);
    _lastTick.reset();
    _velocity = 0;
    // The final seek goes out before playback is paused again.
    _seekFinal(fraction);
    if (_resumedByScrub) {
        _resumedByScrub = false;
        if (_setPlaying)
            _setPlaying(false);
    }
    _scrubProgress.reset();
    emit progressChanged();
}

void WaveformScrub::_resetGesture() {
    _setFlinging(false);
    _lastTick.reset();
    _velocity = 0;
    _setScrubbing(false);
    _samples.clear();
    if (_scrubProgress) {
        _scrubProgress.reset();
        emit progressChanged();
    }
}

void WaveformScrub::_seekThrottled(double fraction) {
    if (!_seek || _durationMs <= 0)
        return;
    const std::int64_t now = _now();
    // At most one seek per 15 ms; positions skipped here are covered by the final seek.
    if (_lastSeekNs && now - *_lastSeekNs <= throttleNs)
        return;
    _lastSeekNs = now;
    // Milliseconds to microseconds, rounded; e.g. fraction 0.25 of 200,000 ms gives 50,000,000 µs.
    _seek(std::llround(fraction * _durationMs * 1000.0));
}

void WaveformScrub::_seekFinal(double fraction) {
    if (_seek && _durationMs > 0)
        _seek(std::llround(fraction * _durationMs * 1000.0));
    // Cleared so that the next gesture's first seek is not throttled.
    _lastSeekNs.reset();
}

void WaveformScrub::_setScrubbing(bool on) {
    // Notifies only on an actual change.
    if (on == _scrubbing)
        return;
    _scrubbing = on;
    emit scrubbingChanged();
}

void WaveformScrub::_setFlinging(bool on) {
    if (on == _flinging)
        return;
    _flinging = on;
    emit flingingChanged();
}
