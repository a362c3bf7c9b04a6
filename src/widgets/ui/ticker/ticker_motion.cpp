/*
 * Bridges QML to a TickerTimeline. Each setter and each frame first takes a Snapshot of the five
 * published values, then changes the state, and publish() emits only the change signals whose
 * values moved. Each setter then asks scheduleConfiguration() to queue configureNow() for the next
 * event-loop turn. A configuration that takes place starts the single-shot start wait, and when
 * that wait times out the timeline may run. advance() then moves the offset, but only while the
 * timeline is running.
 */
#include "widgets/ui/ticker/ticker_motion.h"

TickerMotion::TickerMotion(QObject* parent) : QObject(parent) {
    _startWait.setSingleShot(true);
    _startWait.setInterval(TickerTimeline::startWaitMs);
    // The snapshot is taken before startWaitOver(), so publish() can report animating turning true
    // once the wait ends.
    connect(&_startWait, &QTimer::timeout, this, [this] {
        const Snapshot before = snapshot();
        _timeline.startWaitOver();
        publish(before);
    });
}

void TickerMotion::setText(const QString& text) {
    if (text == _text)
        return;
    const Snapshot before = snapshot();
    _text = text;
    // The pending wait belonged to the old text's configuration; configureNow() starts a new one
    // once the reset text is configured again.
    _startWait.stop();
    _timeline.resetForNewText();
    emit textChanged();
    publish(before);
    scheduleConfiguration();
}

void TickerMotion::setTextWidth(qreal width) {
    if (width == _timeline.textWidth())
        return;
    const Snapshot before = snapshot();
    _timeline.setTextWidth(width);
    emit textWidthChanged();
    publish(before);
    scheduleConfiguration();
}

void TickerMotion::setAvailableWidth(qreal width) {
    if (width == _availableWidth)
        return;
    // Only switches between the plain and the marquee form: the cycle length
    // depends on the text alone, so a running marquee and a pending start
    // wait are left as they are.
    const Snapshot before = snapshot();
    _availableWidth = width;
    _timeline.setAvailableWidth(width);
    emit availableWidthChanged();
    publish(before);
    scheduleConfiguration();
}

void TickerMotion::setShown(bool shown) {
    if (shown == _shown)
        return;
    const Snapshot before = snapshot();
    _shown = shown;
    emit shownChanged();
    publish(before);
    scheduleConfiguration();
}

TickerMotion::Form TickerMotion::form() const {
    switch (_timeline.form()) {
    case TickerTimeline::Form::plain:
        return Plain;
    case TickerTimeline::Form::ellipsis:
        return Ellipsis;
    case TickerTimeline::Form::marquee:
        return Marquee;
    }
    return Plain;
}

void TickerMotion::advance(qreal ms) {
    const Snapshot before = snapshot();
    _timeline.advance(ms);
    publish(before);
}

TickerMotion::Snapshot TickerMotion::snapshot() const {
    return {form(), animating(), offset(), distance(), durationMs()};
}

// Each value is compared with its value before the change, so a setter that leaves all five as
// they were emits none of these signals.
void TickerMotion::publish(const Snapshot& before) {
    const Snapshot now = snapshot();
    if (now.form != before.form)
        emit formChanged();
    if (now.animating != before.animating)
        emit animatingChanged();
    if (now.offset != before.offset)
        emit offsetChanged();
    if (now.distance != before.distance)
        emit distanceChanged();
    if (now.durationMs != before.durationMs)
        emit durationMsChanged();
}

void TickerMotion::scheduleConfiguration() {
    // Skipped when a call is already queued, while hidden, or when the timeline has nothing to
    // configure. setShown(true) comes back here, so a text that began to overflow while hidden is
    // configured once it is shown.
    if (_configurationPending || !_shown || !_timeline.needsConfiguration())
        return;
    _configurationPending = true;
    QMetaObject::invokeMethod(this, &TickerMotion::configureNow, Qt::QueuedConnection);
}

void TickerMotion::configureNow() {
    _configurationPending = false;
    // Hidden since it was scheduled: configure when shown again.
    if (!_shown)
        return;
    const Snapshot before = snapshot();
    // configure() checks needsConfiguration() again, so a width that came back within
    // reconfigureStep meanwhile starts no wait. A true result restarts the wait with the run back
    // at offset 0.
    if (_timeline.configure())
        _startWait.start();
    publish(before);
}
