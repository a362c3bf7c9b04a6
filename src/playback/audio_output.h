#pragma once

#include "player/audio_feeds.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

class AudioPlayer;
class PersistenceService;

// The audio engine's output choices: driver, device, channel layout, sample
// rate and media role. A choice is stored and sent to every player the
// engine has; what the first player then reports (including the drivers and
// devices it offers) is what the properties show. UI thread only.
class AudioOutput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The audio engine owns its output.")
    Q_PROPERTY(QString driver READ driver WRITE setDriver NOTIFY driverChanged)
    Q_PROPERTY(QString device READ device WRITE setDeviceName NOTIFY deviceChanged)
    Q_PROPERTY(QString channels READ channels WRITE setChannels NOTIFY channelsChanged)
    Q_PROPERTY(qint64 sampleRate READ sampleRate WRITE setSampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(bool mediaRole READ mediaRole WRITE setMediaRole NOTIFY mediaRoleChanged)
    // Lists of {name, description}: the name is what a setter takes back.
    Q_PROPERTY(QVariantList availableDrivers READ availableDriverEntries NOTIFY availableDriversChanged)
    Q_PROPERTY(QVariantList availableDevices READ availableDeviceEntries NOTIFY availableDevicesChanged)
public:
    explicit AudioOutput(QObject* parent = nullptr);
    ~AudioOutput() override;

    // Reads the stored choices; players attached later get them.
    void load();
    // The players to drive: each gets every choice now; the first one's
    // reports and driver list feed the properties. An empty list lets go of
    // the players and forgets what they offered.
    void attach(const QList<AudioPlayer*>& players);

    QString driver() const { return _driver; }
    QString device() const { return _device; }
    QString channels() const { return _channels; }
    qint64 sampleRate() const { return _sampleRate; }
    bool mediaRole() const { return _mediaRole; }
    QList<AudioOutputDevice> availableDrivers() const { return _drivers; }
    QList<AudioOutputDevice> availableDevices() const { return _devices; }
    QVariantList availableDriverEntries() const { return entries(_drivers); }
    QVariantList availableDeviceEntries() const { return entries(_devices); }

    Q_INVOKABLE void setDriver(const QString& driver);
    void setDevice(const AudioOutputDevice& device);
    Q_INVOKABLE void setDeviceName(const QString& name) { setDevice(AudioOutputDevice{name, {}}); }
    Q_INVOKABLE void setChannels(const QString& layout);
    Q_INVOKABLE void setSampleRate(qint64 hz);
    Q_INVOKABLE void setMediaRole(bool music);

    // Drivers from libmpv's "ao=help" log lines: the name, then its label,
    // on the indented lines that follow the heading, up to the first blank
    // or unindented one.
    static QList<AudioOutputDevice> parseDriverList(const QStringList& lines);
    static QVariantList entries(const QList<AudioOutputDevice>& list);

signals:
    // Any of the properties below changed (C++ listeners: the video player
    // follows the output).
    void changed();
    void driverChanged();
    void deviceChanged();
    void channelsChanged();
    void sampleRateChanged();
    void mediaRoleChanged();
    void availableDriversChanged();
    void availableDevicesChanged();

private:
    PersistenceService& _settings();
    void _applyAll(AudioPlayer* player) const;
    void _wireReports(AudioPlayer* player);
    void _disconnectReports();
    QCoro::Task<> _discoverDrivers(QPointer<AudioPlayer> player);
    template <typename T>
    bool _assign(T& field, const T& value, void (AudioOutput::*signal)());

    std::unique_ptr<PersistenceService> _persistence;
    QList<QPointer<AudioPlayer>> _players;
    QList<QMetaObject::Connection> _reportSubs;
    quint64 _attachGeneration = 0;
    QString _driver;
    QString _device = QStringLiteral("auto");
    QString _channels = QStringLiteral("auto");
    qint64 _sampleRate = 0;
    bool _mediaRole = false;
    QList<AudioOutputDevice> _drivers;
    QList<AudioOutputDevice> _devices;
};
