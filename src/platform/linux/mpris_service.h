#pragma once

#include "platform/media_session.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <iterator>

// The system media controls on Linux: MPRIS on the session bus as
// "org.mpris.MediaPlayer2.sonavell", driven by the media session.
class MprisService : public QObject {
    Q_OBJECT
public:
    explicit MprisService(MediaSession* session, QObject* parent = nullptr);
    ~MprisService() override;
    MediaSession* session() const { return _session; }

    static QString serviceName() { return QStringLiteral("org.mpris.MediaPlayer2.sonavell"); }

private:
    void _emitChanged(const QStringList& names);

    QPointer<MediaSession> _session;
    bool _registered = false;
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
    QString identity() const { return QString::fromLatin1(MediaSession::Configuration::applicationName); }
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
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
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
    double minimumRate() const { return std::begin(MediaSession::Configuration::playbackRates)[0]; }
    double maximumRate() const { return std::end(MediaSession::Configuration::playbackRates)[-1]; }
    double volume() const;
    void setVolume(double volume);
    bool yes() const { return true; }
    bool canGoNext() const { return MediaSession::Configuration::canGoNext; }
    bool canGoPrevious() const { return MediaSession::Configuration::canGoPrevious; }
    bool canPlay() const { return MediaSession::Configuration::canPlay; }
    bool canPause() const { return MediaSession::Configuration::canPause; }
    bool canSeek() const { return MediaSession::Configuration::canSeek; }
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
