/*
 * Keeps a marquee as plain numbers. configure() fixes the distance and duration from the current
 * cycle length, startWaitOver() lets it run, and advance() wraps elapsed time into a 0..1 progress
 * that offset() scales by the distance.
 */
#include "widgets/ui/ticker/ticker_timeline.h"

#include <cmath>

void TickerTimeline::resetForNewText() {
    // -1 marks the timeline as not configured, since configured() tests for >= 0.
    _configuredWidth = -1;
    _distance = 0;
    _durationMs = 0;
    _elapsedMs = 0;
    _progress = 0;
    _started = false;
}

bool TickerTimeline::needsConfiguration() const {
    if (!overflowing())
        return false;
    return !configured() || std::abs(cycleLength() - _configuredWidth) >= reconfigureStep;
}

bool TickerTimeline::configure() {
    if (!needsConfiguration())
        return false;
    const qreal length = cycleLength();
    _configuredWidth = length;
    _distance = length;
    // Text 300 px wide gives a 360 px cycle, which at 45 px per second takes 8000 ms.
    _durationMs = int(std::lround(length / speed * 1000));
    _elapsedMs = 0;
    _progress = 0;
    _started = false;
    return true;
}

void TickerTimeline::startWaitOver() {
    if (configured())
        _started = true;
}

void TickerTimeline::advance(qreal ms) {
    if (!running() || _durationMs <= 0 || ms <= 0)
        return;
    // With 8000 ms, 7990 + 20 wraps to 10, and the row jumps back one cycle length.
    _elapsedMs = std::fmod(_elapsedMs + ms, qreal(_durationMs));
    _progress = _elapsedMs / _durationMs;
}

TickerTimeline::Form TickerTimeline::form() const {
    if (!overflowing())
        return Form::plain;
    return configured() ? Form::marquee : Form::ellipsis;
}

qreal TickerTimeline::offset() const {
    return form() == Form::marquee ? _distance * _progress : 0;
}
