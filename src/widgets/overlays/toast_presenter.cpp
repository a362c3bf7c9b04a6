/*
 * Keeps the toast's remaining time as a counter that post() resets to shownMs and advance()
 * lowers. When enabled, the single-shot timer fires after the whole remainder and advances by
 * exactly that amount, so timer and manual steps share one path.
 */
#include "widgets/overlays/toast_presenter.h"

ToastPresenter::ToastPresenter(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] { advance(_remainingMs); });
}

void ToastPresenter::setTimerDriven(bool driven) {
    if (_timerDriven == driven)
        return;
    _timerDriven = driven;
    _armTimer();
    emit timerDrivenChanged();
}

void ToastPresenter::post(const QVariant& text) {
    if (text.isNull() || !text.isValid())
        return;
    const QString value = text.toString();
    // Posting the same text again emits only postsChanged, yet still restarts the full time.
    const bool changed = !_hasMessage || value != _message;
    _message = value;
    _hasMessage = true;
    _remainingMs = shownMs;
    ++_posts;
    if (changed)
        emit messageChanged();
    emit postsChanged();
    _setShown(true);
    _armTimer();
}

void ToastPresenter::advance(int ms) {
    if (!_shown || ms <= 0)
        return;
    // Example: with 2600 left, advance(1000) leaves 1600 and re-arms the timer for 1600. A step
    // past the end clamps to 0 and hides the toast.
    _remainingMs = qMax(0, _remainingMs - ms);
    if (_remainingMs == 0)
        _setShown(false);
    _armTimer();
}

void ToastPresenter::_armTimer() {
    if (_timerDriven && _shown)
        _timer.start(_remainingMs);
    else
        _timer.stop();
}

void ToastPresenter::_setShown(bool shown) {
    if (_shown == shown)
        return;
    _shown = shown;
    emit shownChanged();
}
