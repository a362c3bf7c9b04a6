#pragma once

#include <QtGlobal>

// The timing and geometry of a marquee, without clocks or items: the caller
// feeds it the measured text width, the width it may use, text changes, the
// end of the start wait and elapsed frame time, and reads back what to show.
class TickerTimeline {
public:
    // Space between the two copies of the text, px.
    static constexpr qreal gap = 60;
    // Scrolling speed, px per second.
    static constexpr qreal speed = 45;
    // Wait between a configuration and the first run, ms.
    static constexpr int startWaitMs = 2000;
    // Cycle lengths closer than this to the configured one keep it (rounding
    // of scaled text must not restart a running marquee).
    static constexpr qreal reconfigureStep = 2;

    enum class Form { plain, ellipsis, marquee };

    void setTextWidth(qreal width) { _textWidth = width; }
    void setAvailableWidth(qreal width) { _availableWidth = width; }
    qreal textWidth() const { return _textWidth; }

    // A different text: back to not configured, standing still at the start.
    void resetForNewText();

    // Whether the text overflows and its cycle length is new enough to
    // configure again.
    bool needsConfiguration() const;
    // Applies the current cycle length when needsConfiguration(); true when
    // it did, and the caller then (re)starts the start wait.
    bool configure();
    // The start wait is over: from now on the marquee runs whenever it is
    // shown and overflowing.
    void startWaitOver();

    // Advances the run by ms of frame time when it is running.
    void advance(qreal ms);

    bool overflowing() const { return _textWidth > _availableWidth; }
    bool configured() const { return _configuredWidth >= 0; }
    bool started() const { return _started; }
    // Whether the run moves: started, configured and the text overflows.
    bool running() const { return _started && configured() && overflowing(); }
    Form form() const;

    qreal configuredWidth() const { return _configuredWidth; }
    qreal distance() const { return _distance; }
    int durationMs() const { return _durationMs; }
    // The controller's value, 0..1.
    qreal progress() const { return _progress; }
    // How far the row of copies is moved left, px (0 unless in marquee form).
    qreal offset() const;

private:
    qreal cycleLength() const { return _textWidth + gap; }

    qreal _textWidth = 0;
    qreal _availableWidth = 0;
    qreal _configuredWidth = -1;
    qreal _distance = 0;
    int _durationMs = 0;
    qreal _elapsedMs = 0;
    qreal _progress = 0;
    bool _started = false;
};
