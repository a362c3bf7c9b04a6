/*
 * Backs the audio settings tab. It subscribes to one AudioOutput's per-property signals and
 * re-emits them as the tab's change signals. Each property getter reads the output's current value
 * and passes it through a static rule that builds drop-down items or picks the value to show.
 * Choices are forwarded to the output unchanged, except that "auto" maps to the empty driver and
 * device names resolve to reported devices. Channel and sample-rate items come from fixed tables,
 * so only their shown values change.
 */
#include "modules/settings/audio_output_choices.h"

#include "playback/audio_output.h"

#include <array>
#include <utility>

namespace {

// Every item is enabled; the map keys are what the drop-downs read.
QVariantMap item(const QVariant& value, const QString& label) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("enabled"), true}};
}

// Labels and the player's notation. "4.0" on the card is quadraphonic,
// which libmpv calls "quad" (its own "4.0" is a front-three-plus-rear layout).
constexpr std::array<std::pair<const char*, const char*>, 7> channelLayouts{{
    {"Auto", "auto"},
    {"Mono", "mono"},
    {"Stereo", "stereo"},
    {"2.1", "2.1"},
    {"4.0", "quad"},
    {"5.1", "5.1"},
    {"7.1", "7.1"},
}};

// A value of 0 stands for Auto, which shownSampleRate also returns for any rate not listed here.
constexpr std::array<std::pair<const char*, qint64>, 6> sampleRates{{
    {"Auto", 0},
    {"44.1 kHz", 44100},
    {"48 kHz", 48000},
    {"88.2 kHz", 88200},
    {"96 kHz", 96000},
    {"192 kHz", 192000},
}};

// The shared value for the Auto choice of driver, device and channels.
const QString autoName = QStringLiteral("auto");

} // namespace

AudioOutputChoices::AudioOutputChoices(QObject* parent) : QObject(parent) {}

void AudioOutputChoices::setOutput(AudioOutput* output) {
    // Setting the same output again neither reconnects nor notifies.
    if (_output == output)
        return;
    // The previous output's signals must stop reaching this object before the new one is wired.
    for (const auto& c : std::as_const(_subscriptions))
        disconnect(c);
    _subscriptions.clear();
    _output = output;
    if (output) {
        _subscriptions << connect(output, &AudioOutput::driverChanged, this, &AudioOutputChoices::driversChanged)
                       << connect(output, &AudioOutput::availableDriversChanged, this,
                                  &AudioOutputChoices::driversChanged)
                       << connect(output, &AudioOutput::deviceChanged, this, &AudioOutputChoices::devicesChanged)
                       << connect(output, &AudioOutput::availableDevicesChanged, this,
                                  &AudioOutputChoices::devicesChanged)
                       << connect(output, &AudioOutput::channelsChanged, this, &AudioOutputChoices::channelsChanged)
                       << connect(output, &AudioOutput::sampleRateChanged, this,
                                  &AudioOutputChoices::sampleRateChanged);
    }
    // All signals fire after a switch, so every bound property rereads, including when the output
    // is now null.
    emit outputChanged();
    emit driversChanged();
    emit devicesChanged();
    emit channelsChanged();
    emit sampleRateChanged();
}

QVariantList AudioOutputChoices::driverItems() const {
    // Without an output the list is empty and only the Auto item is offered.
    return driverItemList(_output ? _output->availableDrivers() : QList<AudioOutputDevice>{});
}

QString AudioOutputChoices::driverValue() const {
    return shownDriver(_output ? _output->driver() : QString());
}

QString AudioOutputChoices::driverDescription() const {
    return driverDescriptionFor(_output ? _output->availableDrivers() : QList<AudioOutputDevice>{});
}

QVariantList AudioOutputChoices::deviceItems() const {
    return deviceItemList(_output ? _output->availableDevices() : QList<AudioOutputDevice>{});
}

QString AudioOutputChoices::deviceValue() const {
    // Without an output the automatic device's name is shown.
    return _output ? shownDevice(_output->availableDevices(), _output->device()) : automaticDevice().name;
}

QString AudioOutputChoices::channelValue() const {
    return shownChannels(_output ? _output->channels() : QString());
}

qint64 AudioOutputChoices::sampleRateValue() const {
    return shownSampleRate(_output ? _output->sampleRate() : 0);
}

void AudioOutputChoices::chooseDriver(const QString& value) {
    // Picking "auto" is stored as the empty driver text, which shownDriver reads back as "auto".
    if (_output)
        _output->setDriver(value == autoName ? QString() : value);
}

void AudioOutputChoices::chooseDevice(const QString& name) {
    if (!_output)
        return;
    // The device is looked up by name in the reported list so its description goes with it; an
    // unknown name other than "auto" changes nothing.
    for (const AudioOutputDevice& d : _output->availableDevices())
        if (d.name == name)
            return _output->setDevice(d);
    if (name == automaticDevice().name)
        _output->setDevice(automaticDevice());
}

void AudioOutputChoices::chooseChannels(const QString& layout) {
    if (_output)
        _output->setChannels(layout);
}

void AudioOutputChoices::chooseSampleRate(qint64 hz) {
    if (_output)
        _output->setSampleRate(hz);
}

QVariantList AudioOutputChoices::driverItemList(const QList<AudioOutputDevice>& discovered) {
    // Auto always comes first, and a discovered "auto" is skipped so it does not appear twice.
    QVariantList out{item(autoName, QStringLiteral("Auto"))};
    for (const AudioOutputDevice& d : discovered) {
        // Outputs to a file and to nowhere are no choice for a listener.
        if (d.name == QLatin1String("pcm") || d.name == QLatin1String("null") || d.name == autoName)
            continue;
        out << item(d.name, d.name);
    }
    return out;
}

QString AudioOutputChoices::shownDriver(const QString& stored) {
    // A stored driver that was not discovered matches no item, so the
    // drop-down falls back to its "Auto" placeholder while the driver stays.
    return stored.isEmpty() ? autoName : stored;
}

QString AudioOutputChoices::driverDescriptionFor(const QList<AudioOutputDevice>& discovered) {
    return discovered.isEmpty() ? QStringLiteral("Play a track first to discover available drivers")
                                : QStringLiteral("Backend mpv uses to reach the audio device");
}

AudioOutputDevice AudioOutputChoices::automaticDevice() {
    return {autoName, QStringLiteral("Auto")};
}

QVariantList AudioOutputChoices::deviceItemList(const QList<AudioOutputDevice>& reported) {
    // While the player reports no devices, the single automatic item keeps the drop-down from
    // being empty.
    if (reported.isEmpty())
        return {item(automaticDevice().name, QStringLiteral("Autoselect device"))};
    QVariantList out;
    for (const AudioOutputDevice& d : reported)
        out << item(d.name, d.description.isEmpty() ? d.name : d.description);
    return out;
}

QString AudioOutputChoices::shownDevice(const QList<AudioOutputDevice>& reported, const QString& stored) {
    if (reported.isEmpty())
        return automaticDevice().name;
    for (const AudioOutputDevice& d : reported)
        if (d.name == stored)
            return d.name;
    // A stored device the player no longer reports shows the first reported one; the stored value
    // itself is not changed here.
    return reported.first().name;
}

QVariantList AudioOutputChoices::channelItemList() {
    QVariantList out;
    // The value is the player's notation and the label is the card's, so "4.0" is offered with the
    // value "quad".
    for (const auto& [label, notation] : channelLayouts)
        out << item(QString::fromLatin1(notation), QString::fromLatin1(label));
    return out;
}

QString AudioOutputChoices::shownChannels(const QString& stored) {
    for (const auto& [label, notation] : channelLayouts)
        if (stored == QLatin1String(notation))
            return stored;
    // Any layout outside the table, including the empty text, shows as Auto.
    return autoName;
}

QVariantList AudioOutputChoices::sampleRateItemList() {
    QVariantList out;
    for (const auto& [label, hz] : sampleRates)
        out << item(hz, QString::fromLatin1(label));
    return out;
}

qint64 AudioOutputChoices::shownSampleRate(qint64 stored) {
    for (const auto& rate : sampleRates)
        if (rate.second == stored)
            return stored;
    // Example: a stored 32000 is not listed and shows as 0, the Auto item.
    return 0;
}
