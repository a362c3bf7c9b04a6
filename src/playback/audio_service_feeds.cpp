/*
 * Keeps reference counts of the callers that want the active player's audio feeds, with a second
 * count for those that also want the spectrum, and changes the players' work only when a count
 * moves between zero and one. acquireFeeds returns a lease, while retainFeeds and releaseFeeds
 * must be called in pairs and each takes a spectrum share.
 */
#include "playback/audio_service.h"

#include <QDebug>

AudioFeedLease AudioService::acquireFeeds(bool spectrum) {
    _retainFeeds(spectrum);
    return AudioFeedLease(this, spectrum);
}

void AudioService::retainFeeds() { _retainFeeds(true); }

void AudioService::releaseFeeds() { _releaseFeeds(true); }

void AudioService::_retainFeeds(bool spectrum) {
    const bool first = ++_feedLeases == 1;
    // The spectrum count is only incremented when spectrum is set, because the && stops evaluation
    // early.
    const bool firstSpectrum = spectrum && ++_spectrumLeases == 1;
    if (first || firstSpectrum)
        _applyFeedDemand();
}

void AudioService::_releaseFeeds(bool spectrum) {
    // An unmatched release changes neither count.
    if (_feedLeases == 0 || (spectrum && _spectrumLeases == 0)) {
        qWarning() << "AudioService.releaseFeeds without a matching retainFeeds";
        return;
    }
    const bool last = --_feedLeases == 0;
    const bool lastSpectrum = spectrum && --_spectrumLeases == 0;
    if (last || lastSpectrum)
        _applyFeedDemand();
}

// Only the player the relay forwards does feed work; the other one (idle, or
// fading out) sleeps.
void AudioService::_applyFeedDemand() {
    AudioPlayer* active = activePlayer();
    for (AudioPlayer* p : _players()) {
        // For example, with two leases of which none wants the spectrum, the active player gets
        // feeds on and spectrum off, and the other player gets both off.
        p->setSpectrumActive(_spectrumLeases > 0 && p == active);
        p->setFeedsActive(_feedLeases > 0 && p == active);
    }
}
