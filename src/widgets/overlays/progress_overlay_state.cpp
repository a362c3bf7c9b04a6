/*
 * Turns each progress value into two results: whether the card shows, which updates at once, and
 * its texts, which update at most once per textIntervalMs. setProgress and setMinTotal both run
 * _evaluate. It hides the card for an absent or too-small run and clears any dismissal; otherwise
 * it shows the card unless dismissed and marks the texts pending. flushTexts runs from the
 * single-shot timer or is called directly, and turns the latest value into the count, fraction and
 * name.
 */
#include "widgets/overlays/progress_overlay_state.h"

#include "library/library_service.h"

#include <optional>
#include <utility>

namespace {

std::optional<ImportProgress> progressOf(const QVariant& value) {
    // Null, invalid and non-ImportProgress values all count as no run.
    if (!value.isValid() || value.isNull() || !value.canConvert<ImportProgress>())
        return std::nullopt;
    return value.value<ImportProgress>();
}

} // namespace

ProgressOverlayState::ProgressOverlayState(QObject* parent) : QObject(parent) {
    _textTimer.setSingleShot(true);
    _textTimer.setInterval(textIntervalMs);
    connect(&_textTimer, &QTimer::timeout, this, &ProgressOverlayState::flushTexts);
}

void ProgressOverlayState::setProgress(const QVariant& progress) {
    _progress = progress;
    emit progressChanged();
    _evaluate();
}

void ProgressOverlayState::setMinTotal(int minTotal) {
    if (_minTotal == minTotal)
        return;
    _minTotal = minTotal;
    emit minTotalChanged();
    _evaluate();
}

void ProgressOverlayState::dismiss() {
    if (_dismissed || !_shown)
        return;
    _dismissed = true;
    _textTimer.stop();
    _textsPending = false;
    _shown = false;
    emit shownChanged();
}

void ProgressOverlayState::_evaluate() {
    const std::optional<ImportProgress> p = progressOf(_progress);
    if (!p || p->total < _minTotal) {
        // The run ended (or is too small for a card): a later run may show again.
        const bool wasDismissed = std::exchange(_dismissed, false);
        _textTimer.stop();
        _textsPending = false;
        // A dismissed card is already hidden, so _setShown changes nothing. shownChanged still
        // fires so QML sees dismissed turn false, as that property shares the signal.
        if (!_setShown(false) && wasDismissed)
            emit shownChanged();
        return;
    }
    const bool appearing = !_shown && !_dismissed;
    // While dismissed, the card stays hidden however many values arrive.
    _setShown(!_dismissed);
    if (!_shown)
        return;
    _textsPending = true;
    // A card that just appeared shows the right count from its first frame.
    if (appearing)
        flushTexts();
    else if (!_textTimer.isActive())
        _textTimer.start();
}

void ProgressOverlayState::flushTexts() {
    _textTimer.stop();
    if (!_textsPending)
        return;
    _textsPending = false;
    const std::optional<ImportProgress> p = progressOf(_progress);
    if (!p)
        return;
    _countText = QStringLiteral("%1 of %2 files").arg(p->done).arg(p->total);
    // Example: 3 done of 12 gives 0.25; a total of 0 gives -1, a bar without a value.
    _fraction = p->total > 0 ? qBound(0.0, double(p->done) / p->total, 1.0) : -1.0;
    _currentName = p->currentNameText();
    _hasCurrentName = p->hasCurrentName();
    emit textsChanged();
}

bool ProgressOverlayState::_setShown(bool shown) {
    // `dismissed` shares this signal.
    if (_shown == shown)
        return false;
    _shown = shown;
    emit shownChanged();
    return true;
}
