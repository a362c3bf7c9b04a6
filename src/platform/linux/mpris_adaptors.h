/*
 * Declares the two D-Bus adaptors an MPRIS player exports: the root interface describing the
 * program and the Player interface for transport control. Q_PROPERTY entries become the
 * interfaces' properties and public slots become their methods, under the capitalised names the
 * bus sees. Both keep a pointer to the session they are attached to and answer by asking it.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class MprisMediaSession;

// org.mpris.MediaPlayer2: who we are. The player can be neither raised nor
// quit through the bus.
class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    MprisRootAdaptor(MprisMediaSession* session, QObject* parent);

    // Fixed answers: no quit, no raise, no track list, and no URI schemes or MIME types that
    // clients may open.
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const { return QStringLiteral("com.marrowleaf.sonavell"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    // Raise and Quit exist because the interface declares them; with CanRaise and CanQuit false
    // they accept the call and do nothing.
    void Raise() {}
    void Quit() {}

private:
    MprisMediaSession* _session;
};

// org.mpris.MediaPlayer2.Player: the transport. Property changes are sent
// by the session itself (PropertiesChanged); Position is read on demand.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    MprisPlayerAdaptor(MprisMediaSession* session, QObject* parent);

    QString playbackStatus() const;
    // Rate is pinned at 1.0, which minimumRate and maximumRate always bracket; there is no setter,
    // so clients cannot change it.
    double rate() const { return 1.0; }
    double minimumRate() const;
    double maximumRate() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);

signals:
    // Emitted by the session through its _player pointer when playback jumps, carrying the new
    // position in microseconds.
    void Seeked(qlonglong Position);

private:
    MprisMediaSession* _session;
};
