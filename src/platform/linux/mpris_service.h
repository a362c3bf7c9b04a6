#pragma once

#include "playback/media_session_bridge.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <iterator>

// The system media controls on Linux: MPRIS on the session bus as
// "org.mpris.MediaPlayer2.sonavell", driven by a media-session bridge.
class MprisService : public QObject {
    Q_OBJECT
public:
    explicit MprisService(MediaSessionBridge* bridge, QObject* parent = nullptr);
    ~MprisService() override;
    // False when the session bus or the name is not available.
    bool isRegistered() const { return _registered; }
    MediaSessionBridge* bridge() const { return _bridge; }

    static QString serviceName() { return QStringLiteral("org.mpris.MediaPlayer2.sonavell"); }

private:
    void _emitChanged(const QStringList& names);

    QPointer<MediaSessionBridge> _bridge;
    bool _registered = false;
    friend class MprisPlayerAdaptor;
};

class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity CONSTANT)
    Q_PROPERTY(bool CanQuit READ no CONSTANT)
    Q_PROPERTY(bool CanRaise READ no CONSTANT)
    Q_PROPERTY(bool HasTrackList READ no CONSTANT)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none CONSTANT)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none CONSTANT)
public:
    explicit MprisRootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    QString identity() const { return QString::fromLatin1(MediaSessionBridge::Configuration::applicationName); }
    bool no() const { return false; }
    QStringList none() const { return {}; }
public slots:
    void Raise() {}
    void Quit() {}
};

class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayerAdaptor(MprisService* service);
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    double rate() const { return 1.0; }
    // The rates the session offers; changing the rate is not one of its
    // actions, so Rate itself stays read-only.
    double minimumRate() const { return std::begin(MediaSessionBridge::Configuration::playbackRates)[0]; }
    double maximumRate() const { return std::end(MediaSessionBridge::Configuration::playbackRates)[-1]; }
    double volume() const { return 1.0; }
    bool yes() const { return true; }
    bool canGoNext() const { return MediaSessionBridge::Configuration::canGoNext; }
    bool canGoPrevious() const { return MediaSessionBridge::Configuration::canGoPrevious; }
    bool canPlay() const { return MediaSessionBridge::Configuration::canPlay; }
    bool canPause() const { return MediaSessionBridge::Configuration::canPause; }
    bool canSeek() const { return MediaSessionBridge::Configuration::canSeek; }
public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    void OpenUri(const QString&) {}
signals:
    void Seeked(qlonglong positionUs);

private:
    MprisService* _service;
};
