#pragma once

#include "platform/media_session.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

// The system media controls on Linux: MPRIS on the session bus as
// "org.mpris.MediaPlayer2.sonavell", driven by the media session. Each
// change of a property is announced once, with the properties that changed
// together in one signal.
class MprisService : public QObject {
    Q_OBJECT
public:
    explicit MprisService(MediaSession* session, QObject* parent = nullptr);
    ~MprisService() override;
    MediaSession* session() const { return _session; }

    static QString serviceName() { return QStringLiteral("org.mpris.MediaPlayer2.sonavell"); }
    // A track's object path: ours for a current track, the interface's own
    // "no track" path otherwise.
    static QDBusObjectPath trackPath(quint64 trackId);
    // The id a path names; 0 for any path that is not one of our tracks.
    static quint64 trackIdOf(const QDBusObjectPath& path);
    static QVariantMap metadataMap(const MediaSession::Metadata& track);
    static QString statusText(MediaSession::Status status);

private:
    void _announce();

    struct Announced {
        MediaSession::Metadata metadata;
        MediaSession::Status status = MediaSession::Status::stopped;
        double volume = 0;
    };

    QPointer<MediaSession> _session;
    Announced _announced;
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
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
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
    // The one rate the players play at. Rate is writable in the interface,
    // which lets a player ignore the rates it cannot use: here, all others.
    double rate() const { return MediaSession::Configuration::playbackRate; }
    void setRate(double) {}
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
