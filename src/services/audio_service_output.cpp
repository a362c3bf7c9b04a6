// Output settings, effects and driver discovery of AudioService.
#include "services/audio_service.h"

#include "core/async.h"
#include "services/persistence_service.h"

#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

namespace {
// A setting is started and not awaited; the player's reports show what it
// really uses.
void noWait(AudioPlayer* p, QCoro::Task<>&& task, const char* what) {
    Q_UNUSED(p);
    // The task is moved into a coroutine that takes it by value, so it lives in that coroutine's
    // frame. Any std::exception it throws is swallowed, and the name labels the fire-and-forget
    // run.
    fireAndForget(
        [](QCoro::Task<> t) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (const std::exception&) {
            }
        }(std::move(task)),
        QString::fromLatin1(what));
}
} // namespace

QList<AudioPlayer*> AudioService::_players() const {
    QList<AudioPlayer*> list;
    // Player A comes before player B, and whichever is null is left out, so callers can loop
    // without checks.
    for (AudioPlayer* p : {_playerA.data(), _playerB.data()})
        if (p)
            list << p;
    return list;
}

void AudioService::_applyAudioOutputSettings() {
    for (AudioPlayer* p : _players()) {
        // An empty driver and the "auto" device are not sent, so each player keeps its own choice.
        // Channels and media role are always sent, and the sample rate only when it is positive.
        if (!_audioDriver.isEmpty())
            noWait(p, p->setDriver(_audioDriver), "AudioService.setDriver");
        if (_audioDevice != QLatin1String("auto"))
            noWait(p, p->setDevice(AudioOutputDevice{_audioDevice, {}}), "AudioService.setDevice");
        noWait(p, p->setChannels(_audioChannels), "AudioService.setChannels");
        if (_audioSampleRate > 0)
            noWait(p, p->setSampleRate(_audioSampleRate), "AudioService.setSampleRate");
        noWait(p, p->setMediaRole(_audioMediaRole), "AudioService.setMediaRole");
    }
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

void AudioService::_applyAudioEffects() {
    const AudioEffects e = currentEffects();
    // Both players get the same effects. effectsChanged is emitted at once, not after the players
    // have applied them.
    for (AudioPlayer* p : _players())
        noWait(p, p->setEffects(e), "AudioService.setEffects");
    emit effectsChanged(e);
}

void AudioService::_cancelAudioOutputSubs() {
    for (const auto& c : std::as_const(_outputSubs))
        disconnect(c);
    _outputSubs.clear();
    // The discovered device and driver lists are cleared with the subscriptions, so none from an
    // earlier player remains.
    _availableDevices.clear();
    _availableDrivers.clear();
}

void AudioService::_wireAudioOutputStreams() {
    // Clearing the old connections first keeps a second call from doubling every handler.
    for (const auto& c : std::as_const(_outputSubs))
        disconnect(c);
    _outputSubs.clear();
    // Only player A reports back. Each report overwrites the stored setting, so a device A
    // switches to on its own becomes _audioDevice.
    AudioPlayer* a = _playerA;
    if (!a)
        return;
    auto report = [this] {
        emit settingsChanged();
        emit changed();
    };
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

QStringList AudioService::parseDriverList(const QStringList& lines) {
    static const QRegularExpression name(QStringLiteral("^[a-z][a-z0-9_-]*$"));
    QStringList drivers;
    bool collecting = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Lines before the header are ignored. From the header on, the first word of each
        // non-empty line is kept if it is a lower-case name, so "  null  Null audio output" yields
        // "null"; a line starting with a capital or a symbol is skipped.
        if (line.contains(QStringLiteral("Available audio outputs"))) {
            collecting = true;
            continue;
        }
        if (!collecting || line.isEmpty())
            continue;
        const QString token = line.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
        if (name.match(token).hasMatch())
            drivers << token;
    }
    return drivers;
}

QCoro::Task<> AudioService::_discoverDrivers() {
    QPointer<AudioPlayer> a = _playerA;
    if (!a)
        co_return;
    // The engine may be gone by the time the list is read.
    QPointer<AudioService> self(this);
    // The list is shared so that the lambda appends to, and this coroutine later reads, the same
    // list.
    auto lines = std::make_shared<QStringList>();
    const auto sub = connect(a, &AudioPlayer::logLine, this, [lines](const QString& l) { *lines << l; });
    try {
        // Setting ao to help makes libmpv print its output drivers, which arrive as logLine
        // signals.
        co_await a->setRawProperty(QStringLiteral("ao"), QStringLiteral("help"));
    } catch (const std::exception&) {
        // libmpv refuses the value after printing the list.
    }
    // Lines are collected for 300 ms only; any that arrive later are lost.
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    QObject::disconnect(sub);
    if (!self)
        co_return;
    const QStringList drivers = parseDriverList(*lines);
    // An empty parse keeps the drivers that were known before.
    if (!drivers.isEmpty()) {
        _availableDrivers = drivers;
        emit settingsChanged();
        emit changed();
    }
}

// Each setter stores the value, starts it on every player, saves it and notifies listeners. Unlike
// in _applyAudioOutputSettings, an empty driver is sent too.
void AudioService::setAudioDriver(const QString& driver) {
    _audioDriver = driver;
    for (AudioPlayer* p : _players())
        noWait(p, p->setDriver(driver), "AudioService.setDriver");
    _settings().saveAudioDriver(driver);
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioDevice(const AudioOutputDevice& device) {
    _audioDevice = device.name;
    for (AudioPlayer* p : _players())
        noWait(p, p->setDevice(device), "AudioService.setDevice");
    _settings().saveAudioDevice(device.name);
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioChannels(const QString& layout) {
    _audioChannels = layout;
    for (AudioPlayer* p : _players())
        noWait(p, p->setChannels(layout), "AudioService.setChannels");
    _settings().saveAudioChannels(layout);
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioSampleRate(qint64 hz) {
    _audioSampleRate = hz;
    // A rate of 0 or less is stored and saved but not sent, so the players keep the rate they
    // already use.
    if (hz > 0)
        for (AudioPlayer* p : _players())
            noWait(p, p->setSampleRate(hz), "AudioService.setSampleRate");
    _settings().saveAudioSampleRate(int(hz));
    emit settingsChanged();
    emit changed();
}

void AudioService::setAudioMediaRole(bool music) {
    _audioMediaRole = music;
    for (AudioPlayer* p : _players())
        noWait(p, p->setMediaRole(music), "AudioService.setMediaRole");
    _settings().saveAudioMediaRole(music);
    emit settingsChanged();
    emit changed();
}

void AudioService::toggleMono() {
    _mono = !_mono;
    _applyAudioEffects();
    emit settingsChanged();
    emit changed();
}

void AudioService::toggleCrossfeed() {
    _crossfeed = !_crossfeed;
    _applyAudioEffects();
    // The new crossfeed state is saved before listeners are told.
    _settings().saveCrossfeedEnabled(_crossfeed);
    emit settingsChanged();
    emit changed();
}
