#include "playback/audio_service.h"

#include <QDebug>

AudioFeedLease AudioService::acquireFeeds() {
    retainFeeds();
    return AudioFeedLease(this);
}

void AudioService::retainFeeds() {
    if (++_feedLeases == 1)
        _applyFeedDemand();
}

void AudioService::releaseFeeds() {
    if (_feedLeases == 0) {
        qWarning() << "AudioService.releaseFeeds without a matching retainFeeds";
        return;
    }
    if (--_feedLeases == 0)
        _applyFeedDemand();
}

// Only the player the relay forwards does feed work; the other one (idle, or
// fading out) sleeps.
void AudioService::_applyFeedDemand() {
    AudioPlayer* active = activePlayer();
    for (AudioPlayer* p : _players())
        p->setFeedsActive(_feedLeases > 0 && p == active);
}
