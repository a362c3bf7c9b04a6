// Property notifications of AudioService.
#include "playback/audio_service.h"

#include <QVarLengthArray>

#include <utility>

using Sonavell::AudioPlayerState;
using Sonavell::RepeatMode;
using Sonavell::StreamKind;

// Copies every announced property, including derived ones read through methods, into one value
// that _notify can compare with the last announced copy. The position is not part of it: it is
// tracked through _announcedPosition instead.
AudioService::Published AudioService::_snapshot() const {
    Published p;
    p.state = _state;
    p.currentPath = currentPathText();
    p.duration = _duration;
    p.positionKnown = positionKnown();
    p.loadGeneration = _loadGeneration;
    p.volume = _volume;
    p.muted = _muted;
    p.repeatMode = _repeatMode;
    p.crossfadeEnabled = _crossfadeEnabled;
    p.crossfadeSeconds = _crossfadeSeconds;
    p.mono = _mono;
    p.crossfeed = _crossfeed;
    p.streamConnecting = streamConnecting();
    p.streamFailed = streamFailed();
    p.seekable = _seekable;
    p.buffering = _buffering;
    p.waveformAvailable = waveformAvailable();
    p.currentStreamKind = currentStreamKind();
    p.isLiveStream = isLiveStream();
    p.isTransportBuffering = isTransportBuffering();
    p.waveform = _waveform;
    p.editReload = _editReload;
    p.frozenWaveform = _frozenWaveform;
    p.frozenDuration = _frozenDuration;
    p.frozenPosition = _frozenPosition;
    return p;
}

// Builds a fresh snapshot and compares it field by field with _published. For each field that
// differs, its signal is queued and its group is marked. The queued signals go out in the order of
// the checks, then playbackChanged and settingsChanged, then changed. Calling this when nothing
// changed emits nothing, except possibly a position announcement.
void AudioService::_notify() {
    Published now = _snapshot();
    Published& was = _published;
    using Signal = void (AudioService::*)();
    // There are 25 checks below, so all queued signals fit in the 32 inline slots.
    QVarLengthArray<Signal, 32> signals_;
    bool playback = false;
    bool settings = false;
    bool any = false;
    // This generic lambda compares fields of any type with ==. A null group pointer means the
    // signal belongs to neither playbackChanged nor settingsChanged.
    const auto check = [&](const auto& before, const auto& after, Signal signal, bool* group) {
        if (before == after)
            return;
        signals_.append(signal);
        if (group)
            *group = true;
        // A waveform change on its own does not raise changed(); every other difference does.
        if (signal != &AudioService::waveformChanged)
            any = true;
    };
    // The frozen summary and the live one are views of one picture: a freeze
    // or thaw switches which one is shown, so it counts as a waveform change.
    const bool waveformShown = was.waveform != now.waveform || was.editReload != now.editReload;
    // Volume and mute below pass no group, so they raise only their own signal and changed().
    check(was.state, now.state, &AudioService::stateChanged, &playback);
    check(was.currentPath, now.currentPath, &AudioService::currentPathChanged, &playback);
    check(was.duration, now.duration, &AudioService::durationMsChanged, &playback);
    check(was.positionKnown, now.positionKnown, &AudioService::positionKnownChanged, &playback);
    check(was.loadGeneration, now.loadGeneration, &AudioService::loadGenerationChanged, &playback);
    check(was.volume, now.volume, &AudioService::volumeChanged, nullptr);
    check(was.muted, now.muted, &AudioService::mutedChanged, nullptr);
    check(was.repeatMode, now.repeatMode, &AudioService::repeatModeChanged, &settings);
    check(was.crossfadeEnabled, now.crossfadeEnabled, &AudioService::crossfadeEnabledChanged, &settings);
    check(was.crossfadeSeconds, now.crossfadeSeconds, &AudioService::crossfadeDurationMsChanged, &settings);
    check(was.mono, now.mono, &AudioService::monoChanged, &settings);
    check(was.crossfeed, now.crossfeed, &AudioService::crossfeedChanged, &settings);
    check(was.streamConnecting, now.streamConnecting, &AudioService::streamConnectingChanged, &playback);
    check(was.streamFailed, now.streamFailed, &AudioService::streamFailedChanged, &playback);
    check(was.seekable, now.seekable, &AudioService::seekableChanged, &playback);
    check(was.buffering, now.buffering, &AudioService::bufferingChanged, &playback);
    check(was.waveformAvailable, now.waveformAvailable, &AudioService::waveformAvailableChanged, &playback);
    check(was.currentStreamKind, now.currentStreamKind, &AudioService::currentStreamKindChanged, &playback);
    check(was.isLiveStream, now.isLiveStream, &AudioService::isLiveStreamChanged, &playback);
    check(was.isTransportBuffering, now.isTransportBuffering, &AudioService::isTransportBufferingChanged, &playback);
    // Passing false as the old value makes this fire whenever waveformShown is true. For example,
    // if editReload flips, both waveformChanged and editReloadChanged are emitted.
    check(false, waveformShown, &AudioService::waveformChanged, nullptr);
    check(was.editReload, now.editReload, &AudioService::editReloadChanged, &playback);
    check(was.frozenWaveform, now.frozenWaveform, &AudioService::frozenWaveformChanged, &playback);
    check(was.frozenDuration, now.frozenDuration, &AudioService::frozenDurationMsChanged, &playback);
    check(was.frozenPosition, now.frozenPosition, &AudioService::frozenPositionMsChanged, &playback);
    // Stored before any signal goes out: a listener that changes the engine
    // again is compared against what has been announced.
    was = std::move(now);
    // Calls each queued member-function pointer on this object.
    for (Signal s : signals_)
        emit(this->*s)();
    // Each group signal is emitted once, however many of its fields changed.
    if (playback)
        emit playbackChanged();
    if (settings)
        emit settingsChanged();
    if (any)
        emit changed();
    // A position set outside a tick (a new load, a stop, the end of the
    // queue, a paused load's target) is announced like a tick: until then
    // the screens would go on showing the previous track's time.
    if (_position != _announcedPosition)
        _notifyPosition();
}

// The position counts as announced even while it is hidden. When it is hidden, the announcement is
// held back and only changed() goes out.
void AudioService::_notifyPosition() {
    _announcedPosition = _position;
    if (_positionShown)
        emit positionChanged();
    else
        _positionHeld = true;
    emit changed();
}

// When the position becomes shown again, a held announcement is sent once. Repeating the same
// value does nothing.
void AudioService::setPositionShown(bool shown) {
    if (shown == _positionShown)
        return;
    _positionShown = shown;
    // std::exchange clears the held flag and returns its old value, so a later show emits nothing
    // unless a new position was held in between.
    if (shown && std::exchange(_positionHeld, false))
        emit positionChanged();
}
