/*
 * Holds the output choices, saves each new one and sends it to every attached player without
 * waiting for an answer. The first player's reports come back through _assign, which emits the
 * property's own signal and then changed only when a value really differs. The driver list is
 * gathered by asking that player for "ao=help" and parsing the log lines it prints within 300 ms.
 * _attachGeneration ties each gathering to the attach that started it.
 */
#include "playback/audio_output.h"

#include "player/audio_player.h"
#include "state/persistence_service.h"
#include "utils/async.h"

#include <QRegularExpression>
#include <QTimer>
#include <QVariantMap>

// Choices are sent and not awaited; the player's reports show what it really
// uses.

AudioOutput::AudioOutput(QObject* parent) : QObject(parent) {}

AudioOutput::~AudioOutput() { _disconnectReports(); }

// Created on first use, so an output that never loads or saves opens no storage.
PersistenceService& AudioOutput::_settings() {
    if (!_persistence)
        _persistence = std::make_unique<PersistenceService>();
    return *_persistence;
}

template <typename T>
bool AudioOutput::_assign(T& field, const T& value, void (AudioOutput::*signal)()) {
    if (field == value)
        return false;
    field = value;
    emit(this->*signal)();
    emit changed();
    return true;
}

// The stored values only fill the fields and emit; players get them when attach calls _applyAll.
void AudioOutput::load() {
    PersistenceService& s = _settings();
    _assign(_driver, s.loadAudioDriver(), &AudioOutput::driverChanged);
    _assign(_device, s.loadAudioDevice(), &AudioOutput::deviceChanged);
    _assign(_channels, s.loadAudioChannels(), &AudioOutput::channelsChanged);
    _assign(_sampleRate, qint64(s.loadAudioSampleRate()), &AudioOutput::sampleRateChanged);
    _assign(_mediaRole, s.loadAudioMediaRole(), &AudioOutput::mediaRoleChanged);
}

// An empty driver, the "auto" device and a sample rate of 0 are left out, so the player keeps its
// own default; channels and media role are always sent.
void AudioOutput::_applyAll(AudioPlayer* p) const {
    if (!_driver.isEmpty())
        startIgnoringErrors(p->setDriver(_driver));
    if (_device != QLatin1String("auto"))
        startIgnoringErrors(p->setDevice(AudioOutputDevice{_device, {}}));
    startIgnoringErrors(p->setChannels(_channels));
    if (_sampleRate > 0)
        startIgnoringErrors(p->setSampleRate(_sampleRate));
    startIgnoringErrors(p->setMediaRole(_mediaRole));
}

void AudioOutput::attach(const QList<AudioPlayer*>& players) {
    _disconnectReports();
    // Bumping the generation makes a driver discovery still collecting for the previous players
    // drop its result.
    ++_attachGeneration;
    _players.clear();
    for (AudioPlayer* p : players)
        if (p)
            _players << p;
    // Without players the offered lists are cleared, but the chosen values stay for the next
    // attach.
    if (_players.isEmpty()) {
        _assign(_devices, {}, &AudioOutput::availableDevicesChanged);
        _assign(_drivers, {}, &AudioOutput::availableDriversChanged);
        return;
    }
    for (AudioPlayer* p : std::as_const(_players))
        _applyAll(p);
    _wireReports(_players.first());
    fireAndForget(_discoverDrivers(_players.first()), QStringLiteral("AudioOutput._discoverDrivers"));
}

void AudioOutput::_disconnectReports() {
    for (const auto& c : std::as_const(_reportSubs))
        disconnect(c);
    _reportSubs.clear();
}

// Every report goes through _assign, so one that matches the shown value emits nothing; a device
// report keeps only the name.
void AudioOutput::_wireReports(AudioPlayer* a) {
    _reportSubs << connect(a, &AudioPlayer::driverChanged, this,
                           [this](const QString& d) { _assign(_driver, d, &AudioOutput::driverChanged); });
    _reportSubs << connect(a, &AudioPlayer::devicesChanged, this, [this](const QList<AudioOutputDevice>& d) {
        _assign(_devices, d, &AudioOutput::availableDevicesChanged);
    });
    _reportSubs << connect(a, &AudioPlayer::deviceChanged, this,
                           [this](const AudioOutputDevice& d) { _assign(_device, d.name, &AudioOutput::deviceChanged); });
    _reportSubs << connect(a, &AudioPlayer::channelsChanged, this,
                           [this](const QString& c) { _assign(_channels, c, &AudioOutput::channelsChanged); });
    _reportSubs << connect(a, &AudioPlayer::sampleRateChanged, this,
                           [this](qint64 hz) { _assign(_sampleRate, hz, &AudioOutput::sampleRateChanged); });
    _reportSubs << connect(a, &AudioPlayer::mediaRoleChanged, this,
                           [this](bool m) { _assign(_mediaRole, m, &AudioOutput::mediaRoleChanged); });
}

// Example: "Available audio outputs:", then "  pulse PulseAudio audio output", then "[ao] cannot
// open server" gives one entry, name "pulse" and description "PulseAudio audio output"; the
// unindented third line stops the scan. Lines before the heading are skipped.
QList<AudioOutputDevice> AudioOutput::parseDriverList(const QStringList& lines) {
    static const QRegularExpression name(QStringLiteral("^[a-z][a-z0-9_-]*$"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QList<AudioOutputDevice> drivers;
    bool collecting = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.contains(QStringLiteral("Available audio outputs"))) {
            collecting = true;
            continue;
        }
        if (!collecting)
            continue;
        // The list is the indented block under its heading; the log goes on
        // after it with the outputs' own messages ("cannot open server").
        if (line.isEmpty() || !raw.at(0).isSpace())
            break;
        const QString token = line.section(space, 0, 0);
        // A first field outside the pattern, such as one with capitals, is skipped without ending
        // the list.
        if (name.match(token).hasMatch())
            drivers << AudioOutputDevice{token, line.section(space, 1).trimmed()};
    }
    return drivers;
}

QVariantList AudioOutput::entries(const QList<AudioOutputDevice>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (const AudioOutputDevice& d : list)
        out << QVariantMap{{QStringLiteral("name"), d.name}, {QStringLiteral("description"), d.description}};
    return out;
}

QCoro::Task<> AudioOutput::_discoverDrivers(QPointer<AudioPlayer> a) {
    if (!a)
        co_return;
    // The request is awaited and the output may be destroyed meanwhile; self tells whether it is
    // still there.
    QPointer<AudioOutput> self(this);
    const quint64 generation = _attachGeneration;
    // Shared so the collected lines outlive this coroutine frame and reach the timer's lambda.
    auto lines = std::make_shared<QStringList>();
    // Connected before the request, so the lines printed in answer to it are caught.
    const auto sub = connect(a, &AudioPlayer::logLine, this, [lines](const QString& l) { *lines << l; });
    try {
        co_await a->setRawProperty(QStringLiteral("ao"), QStringLiteral("help"));
    } catch (const std::exception&) {
        // libmpv refuses the value after printing the list.
    }
    if (!self)
        co_return;
    // The collection window closes on a timer the output owns, so nothing is
    // left waiting when the engine goes first.
    QTimer::singleShot(300, this, [this, sub, lines, generation] {
        disconnect(sub);
        if (generation != _attachGeneration)
            return; // the players it asked are gone
        const QList<AudioOutputDevice> drivers = parseDriverList(*lines);
        // An empty parse leaves the previous list in place.
        if (!drivers.isEmpty())
            _assign(_drivers, drivers, &AudioOutput::availableDriversChanged);
    });
}

// Sending and saving happen only on a real change; players already destroyed are skipped through
// their QPointer.
void AudioOutput::setDriver(const QString& driver) {
    if (!_assign(_driver, driver, &AudioOutput::driverChanged))
        return;
    for (AudioPlayer* p : std::as_const(_players))
        if (p)
            startIgnoringErrors(p->setDriver(driver));
    _settings().saveAudioDriver(driver);
}

// The full device, description included, goes to the players; only its name is shown and stored.
void AudioOutput::setDevice(const AudioOutputDevice& device) {
    if (!_assign(_device, device.name, &AudioOutput::deviceChanged))
        return;
    for (AudioPlayer* p : std::as_const(_players))
        if (p)
            startIgnoringErrors(p->setDevice(device));
    _settings().saveAudioDevice(device.name);
}

void AudioOutput::setChannels(const QString& layout) {
    if (!_assign(_channels, layout, &AudioOutput::channelsChanged))
        return;
    for (AudioPlayer* p : std::as_const(_players))
        if (p)
            startIgnoringErrors(p->setChannels(layout));
    _settings().saveAudioChannels(layout);
}

void AudioOutput::setSampleRate(qint64 hz) {
    if (!_assign(_sampleRate, hz, &AudioOutput::sampleRateChanged))
        return;
    // 0 is "automatic", which libmpv has no value for: the next player
    // created starts without one.
    if (hz > 0)
        for (AudioPlayer* p : std::as_const(_players))
            if (p)
                startIgnoringErrors(p->setSampleRate(hz));
    _settings().saveAudioSampleRate(int(hz));
}

void AudioOutput::setMediaRole(bool music) {
    if (!_assign(_mediaRole, music, &AudioOutput::mediaRoleChanged))
        return;
    for (AudioPlayer* p : std::as_const(_players))
        if (p)
            startIgnoringErrors(p->setMediaRole(music));
    _settings().saveAudioMediaRole(music);
}
