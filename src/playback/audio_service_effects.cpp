// The effect switches of AudioService, and what a player of another engine
// needs to sound the same.
#include "playback/audio_service.h"

#include "utils/async.h"
#include "state/persistence_service.h"

QList<AudioPlayer*> AudioService::_players() const {
    QList<AudioPlayer*> list;
    for (AudioPlayer* p : {_playerA.data(), _playerB.data()})
        if (p)
            list << p;
    return list;
}

AudioEffects AudioService::currentEffects() const {
    AudioEffects e;
    // Both output channels become the average of left and right. aeval must
    // be told to keep the input's layout: without one the filter graph fails
    // to configure and libmpv drops the filter, leaving the sound unchanged.
    if (_mono)
        e.customFilters << QStringLiteral("lavfi-aeval=0.5*val(0)+0.5*val(1)|0.5*val(0)+0.5*val(1):c=same");
    if (_crossfeed)
        e.crossfeed = CrossfeedSettings{0, 0.9, 1.0, 0.5, 0.5, 0.35};
    return e;
}

AudioOutputSettings AudioService::currentOutput() const {
    return AudioOutputSettings{_output->driver(), _output->device(), _output->channels(),
                               _output->sampleRate(), currentEffects()};
}

// Settings are started and not awaited.
void AudioService::_applyAudioEffects() {
    const AudioEffects e = currentEffects();
    for (AudioPlayer* p : _players())
        startIgnoringErrors(p->setEffects(e));
    emit effectsChanged(e);
}

void AudioService::toggleMono() {
    _mono = !_mono;
    _applyAudioEffects();
    _notify();
}

void AudioService::toggleCrossfeed() {
    _crossfeed = !_crossfeed;
    _applyAudioEffects();
    _settings().saveCrossfeedEnabled(_crossfeed);
    _notify();
}
