#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

#include "../media_session.h"

// The media session as an MPRIS player on the D-Bus session bus: the name
// org.mpris.MediaPlayer2.sonavell, object /org/mpris/MediaPlayer2 with the
// root and Player interfaces (see mpris_adaptors.h). The name is taken on the
// first publish and kept for the run. Without a bus, or when the name is
// owned by someone else, the session does nothing (logged once).
class MprisMediaSession final : public QObject, public platform::MediaSessionBackend {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "org.mpris.MediaPlayer2.sonavell";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

    explicit MprisMediaSession(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);
    ~MprisMediaSession() override;

    bool isAvailable() const override;
    void setCommandHandler(CommandHandler handler) override;
    void publish(const platform::MediaSessionConfig& config) override;
    void setPlayback(platform::MediaPlaybackStatus status, std::chrono::microseconds position,
                     bool jumped) override;
    void clear() override;

    // Read by the adaptors.
    QString identity() const;
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicros() const;
    double minimumRate() const;
    double maximumRate() const;
    bool can(platform::MediaSessionAction action) const;

    // Called by the adaptors for the bus's method calls.
    void request(platform::MediaSessionCommandKind kind, qlonglong micros = 0);
    void requestSetPosition(const QDBusObjectPath& trackId, qlonglong micros);

private:
    bool _ensureRegistered();
    void _writeArtwork();
    void _emitChanged(const QVariantMap& before);
    QVariantMap _playerProperties() const;
    static void _logUnavailable(const QString& why);

    QDBusConnection _bus;
    bool _registered = false;
    bool _failed = false;
    class MprisPlayerAdaptor* _player = nullptr;
    CommandHandler _handler;
    bool _active = false;
    platform::MediaSessionConfig _config;
    platform::MediaPlaybackStatus _status = platform::MediaPlaybackStatus::stopped;
    qint64 _positionMicros = 0;
    QElapsedTimer _sincePosition;
    quint64 _trackNumber = 0;
    std::unique_ptr<QTemporaryDir> _artDir;
    QString _artPath;
};
