#pragma once

#include "platform/media_session.h"
#include "player/audio_player.h"

#include <QObject>
#include <QPointer>

// The system media controls' view of one player: the owner applies play,
// pause, play/pause, stop and seeks to its player itself and hands Next and
// Previous to the program. One owner per process; a crossfade moves it.
class MediaSessionBridge : public MediaSession {
    Q_OBJECT
public:
    explicit MediaSessionBridge(QObject* parent = nullptr) : MediaSession(parent) {}
    ~MediaSessionBridge() override;

    // The player that owns the session, or none.
    void setPlayer(AudioPlayer* player);
    AudioPlayer* player() const { return _player; }

    bool isActive() const override { return !_player.isNull(); }
    QString title() const override { return _title; }
    QString artist() const override { return _artist; }
    // The cover embedded in the playing file, empty when it has none (or it
    // is still being read).
    QString artworkUrl() const override { return _artworkUrl; }
    Status status() const override { return _status; }
    qint64 positionUs() const override { return _player ? _player->position() : 0; }
    qint64 durationUs() const override { return _player ? _player->duration() : 0; }

    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void seekBy(qint64 offsetUs) override;
    void setPosition(qint64 positionUs) override;
    void next() override { emit nextRequested(); }
    void previous() override { emit previousRequested(); }

signals:
    void nextRequested();
    void previousRequested();

private:
    void _run(QCoro::Task<>&& task);
    void _followMedia();
    QCoro::Task<> _loadArtwork(QString path, quint64 generation);
    void _dropArtwork();

    QPointer<AudioPlayer> _player;
    QList<QMetaObject::Connection> _subs;
    QString _title;
    QString _artist;
    QString _artworkFor;  // the media path the cover belongs to
    QString _artworkFile; // the cover as written for the system
    QString _artworkUrl;
    quint64 _artworkGeneration = 0;
    Status _status = Status::stopped;
};
