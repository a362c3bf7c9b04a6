// Output settings, effects and driver discovery of AudioService.
#include "playback/audio_service.h"

#include "utils/async.h"
#include "state/persistence_service.h"

#include <QRegularExpression>
#include <QTimer>

// Settings are started and not awaited; the player's reports show what it
// really uses.

QList<AudioPlayer*> AudioService::_players() const {
    // Lists only the players that exist, A before B, so callers can loop without checking for
    // null.
    QList<AudioPlayer*> list;
    for (AudioPlayer* p : {_playerA.data(), _playerB.data()})
        if (p)
            list << p;
    return list;
}

// An empty driver, the device "auto" and a sample rate of 0 or below are not sent, so the player
// keeps its own choice. The channels and the media role are always sent.
void AudioService::_applyAudioOutputSettings() {
    for (AudioPlayer* p : _players()) {
        if (!_audioDriver.isEmpty())
            startIgnoringErrors(p->setDriver(_audioDriver));
        if (_audioDevice != QLatin1String("auto"))
            startIgnoringErrors(p->setDevice(AudioOutputDevice{_audioDevice, {}}));
        startIgnoringErrors(p->setChannels(_audioChannels));
        if (_audioSampleRate > 0)
            startIgnoringErrors(p->setSampleRate(_audioSampleRate));
        startIgnoringErrors(p->setMediaRole(_audioMediaRole));
    }
}

// When neither switch is on, this returns an AudioEffects with no custom filter and no crossfeed
// set.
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

// Reports the cached values, which the reports of player A overwrite.
AudioOutputSettings AudioService::currentOutput() const {
    return AudioOutputSettings{_audioDriver, _audioDevice, _audioChannels, _audioSampleRate, _audioMediaRole,
                               currentEffects()};
}

// Every existing player gets the same effects. Listeners are told at once, before any player has
// confirmed.
void AudioService::_applyAudioEffects() {
    const AudioEffects e = currentEffects();
    for (AudioPlayer* p : _players())
        startIgnoringErrors(p->setEffects(e));
    emit effectsChanged(e);
}

// Besides dropping the subscriptions, this forgets the discovered device and driver lists.
void AudioService::_cancelAudioOutputSubs() {
    for (const auto& c : std::as_const(_outputSubs))
        disconnect(c);
    _outputSubs.clear();
    _availableDevices.clear();
    _availableDrivers.clear();
}

// Only player A's reports are followed. Old connections are cut first, so calling this again does
// not handle each report twice.
void AudioService::_wireAudioOutputStreams() {
    for (const auto& c : std::as_const(_outputSubs))
        disconnect(c);
    _outputSubs.clear();
    AudioPlayer* a = _playerA;
    if (!a)
        return;
    auto report = [this] {
        emit settingsChanged();
        emit changed();
    };
    // Each report overwrites the cached value with what the player says it uses, then announces
    // the settings change.
    _outputSubs << connect(a, &AudioPlayer::driverChanged, this, [this, report](const QString& d) {
        _audioDriver = d;
        report();
    });
    _outputSubs << connect(a, &AudioPlayer::devicesChanged, this, [this, report](const QList<AudioOutputDevice>& d) {
        _availableDevices = d;
        report();
    });
    _outputSubs << connect(a, &AudioPlayer::deviceChanged, this, [this, report](const AudioOutputDevice& d) {
        _audioDevice = d.name;
        report();
    });
    _outputSubs << connect(a, &AudioPlayer::channelsChanged, this, [this, report](const QString& c) {
        _audioChannels = c;
        report();
    });
    _outputSubs << connect(a, &AudioPlayer::sampleRateChanged, this, [this, report](qint64 hz) {
        _audioSampleRate = hz;
        report();
    });
    _outputSubs << connect(a, &AudioPlayer::mediaRoleChanged, this, [this, report](bool m) {
        _audioMediaRole = m;
        report();
    });
}

// Keeps the first word of each non-empty line after the header line, if it starts with a lowercase
// letter and has only lowercase letters, digits, "_" or "-". For example, the lines "Available
// audio outputs:", "  null  no output" and "  Bad Line" give ["null"]. Lines before the header are
// skipped.
QStringList AudioService::parseDriverList(const QStringList& lines) {
    static const QRegularExpression name(QStringLiteral("^[a-z][a-z0-9_-]*$"));
    QStringList drivers;
    bool collecting = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.contains(QStringLiteral("Available audio outputs"))) {
            collecting = true;
            continue;
        }
        if (!collecting || line.isEmpty())
            continue;
        // Splits on any run of whitespace. The line is already trimmed, so part 0 is its first
        // word.
        const QString token = line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
        if (name.match(token).hasMatch())
            drivers << token;
    }
    return drivers;
}

// Listens to player A's log lines, asks it for the "help" value of "ao", and after a 300 ms window
// parses whatever lines arrived.
QCoro::Task<> AudioService::_discoverDrivers() {
    QPointer<AudioPlayer> a = _playerA;
    if (!a)
        co_return;
    QPointer<AudioService> self(this);
    auto lines = std::make_shared<QStringList>();
    // The lines are shared between this connection and the timer, so they stay alive after this
    // coroutine has ended.
    const auto sub = connect(a, &AudioPlayer::logLine, this, [lines](const QString& l) { *lines << l; });
    try {
        co_await a->setRawProperty(QStringLiteral("ao"), QStringLiteral("help"));
    } catch (const std::exception&) {
        // libmpv refuses the value after printing the list.
    }
    // The service may be destroyed during the await. In that case no timer is started.
    if (!self)
        co_return;
    // The collection window closes on a timer the engine owns, so nothing
    // is left waiting when the engine goes first.
    QTimer::singleShot(300, this, [this, sub, lines] {
        disconnect(sub);
        // An empty result keeps the previously found drivers and announces nothing.
        const QStringList drivers = parseDriverList(*lines);
        if (!drivers.isEmpty()) {
            _availableDrivers = drivers;
            emit settingsChanged();
            emit changed();
        }
    });
}

// The value is cached, sent to every player, saved and announced. The player's driverChanged
// report may later overwrite the cache.
void AudioService::setAudioDriver(const QString& driver) {
    _audioDriver = driver;
    for (AudioPlayer* p : _players())
        startIgnoringErrors(p->setDriver(driver));
    _settings().saveAudioDriver(driver);
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioDevice(const AudioOutputDevice& device) {
    _audioDevice = device.name;
    for (AudioPlayer* p : _players())
        startIgnoringErrors(p->setDevice(device));
    _settings().saveAudioDevice(device.name);
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioChannels(const QString& layout) {
    _audioChannels = layout;
    for (AudioPlayer* p : _players())
        startIgnoringErrors(p->setChannels(layout));
    _settings().saveAudioChannels(layout);
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioSampleRate(qint64 hz) {
    _audioSampleRate = hz;
    // A rate of 0 or below is cached and saved but not sent to the players.
    if (hz > 0)
        for (AudioPlayer* p : _players())
            startIgnoringErrors(p->setSampleRate(hz));
    _settings().saveAudioSampleRate(int(hz));
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioMediaRole(bool music) {
    _audioMediaRole = music;
    for (AudioPlayer* p : _players())
        startIgnoringErrors(p->setMediaRole(music));
    _settings().saveAudioMediaRole(music);
    emit settingsChanged();
    emit changed();
}

// Unlike toggleCrossfeed, the mono choice is not written to settings here.
void AudioService::toggleMono() {
    _mono = !_mono;
    _applyAudioEffects();
    emit settingsChanged();
    emit changed();
}

void AudioService::toggleCrossfeed() {
    _crossfeed = !_crossfeed;
    _applyAudioEffects();
    _settings().saveCrossfeedEnabled(_crossfeed);
    emit settingsChanged();
    emit changed();
}
