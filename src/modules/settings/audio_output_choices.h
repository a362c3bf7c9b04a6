#pragma once

#include "player/audio_feeds.h"
#include "playback/audio_output.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>


// The AUDIO tab's drop-down items and shown values, derived from the audio
// engine's output. Only the output's own per-property signals rebuild them,
// so position ticks never reach the tab. A choice goes straight back to the
// output, which applies and stores it.
//
// Items are {value, label, enabled}; the driver, channel and device values
// are texts, the sample rate's a number.
class AudioOutputChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AudioOutput* output READ output WRITE setOutput NOTIFY outputChanged)
    Q_PROPERTY(QVariantList driverItems READ driverItems NOTIFY driversChanged)
    Q_PROPERTY(QString driverValue READ driverValue NOTIFY driversChanged)
    Q_PROPERTY(QString driverDescription READ driverDescription NOTIFY driversChanged)
    Q_PROPERTY(QVariantList deviceItems READ deviceItems NOTIFY devicesChanged)
    Q_PROPERTY(QString deviceValue READ deviceValue NOTIFY devicesChanged)
    Q_PROPERTY(QVariantList channelItems READ channelItems CONSTANT)
    Q_PROPERTY(QString channelValue READ channelValue NOTIFY channelsChanged)
    Q_PROPERTY(QVariantList sampleRateItems READ sampleRateItems CONSTANT)
    Q_PROPERTY(qint64 sampleRateValue READ sampleRateValue NOTIFY sampleRateChanged)
public:
    explicit AudioOutputChoices(QObject* parent = nullptr);

    AudioOutput* output() const { return _output; }
    void setOutput(AudioOutput* output);

    QVariantList driverItems() const;
    QString driverValue() const;
    QString driverDescription() const;
    QVariantList deviceItems() const;
    QString deviceValue() const;
    QVariantList channelItems() const { return channelItemList(); }
    QString channelValue() const;
    QVariantList sampleRateItems() const { return sampleRateItemList(); }
    qint64 sampleRateValue() const;

    // "auto" chooses the player's own driver (stored as the empty text).
    Q_INVOKABLE void chooseDriver(const QString& value);
    // A device name from deviceItems; its description goes with it.
    Q_INVOKABLE void chooseDevice(const QString& name);
    Q_INVOKABLE void chooseChannels(const QString& layout);
    Q_INVOKABLE void chooseSampleRate(qint64 hz);

    // The rules behind the properties, on plain values.
    static QVariantList driverItemList(const QList<AudioOutputDevice>& discovered);
    static QString shownDriver(const QString& stored);
    static QString driverDescriptionFor(const QList<AudioOutputDevice>& discovered);
    // The automatic device, offered while the player reports none.
    static AudioOutputDevice automaticDevice();
    static QVariantList deviceItemList(const QList<AudioOutputDevice>& reported);
    static QString shownDevice(const QList<AudioOutputDevice>& reported, const QString& stored);
    static QVariantList channelItemList();
    static QString shownChannels(const QString& stored);
    static QVariantList sampleRateItemList();
    static qint64 shownSampleRate(qint64 stored);

signals:
    void outputChanged();
    void driversChanged();
    void devicesChanged();
    void channelsChanged();
    void sampleRateChanged();

private:
    QPointer<AudioOutput> _output;
    QList<QMetaObject::Connection> _subscriptions;
};
