#pragma once

#include "platform/media_session.h"
#include "player/audio_player.h"

#include <QObject>
#include <QPointer>

// The system media controls' view of one player: the owner applies play,
// pause, play/pause, stop and seeks to its player itself and hands Next and
// Previous to the program. One owner per process; a crossfade moves it.
// The status and the volume are the engine's, which tells the bridge: a
// player only knows whether it is paused, not that the queue has ended.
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
    double volume() const override { return _volume; }

    // What the engine shows; notifies the system when it changed.
    void showStatus(Status status);
    void showVolume(double volume);

    void play() override;
    void pause() override;
    void playPause() override;
    // Stop goes to the program: a player stopped under the engine would
    // leave it paused on a file that is gone, and a later Play would do
    // nothing.
    void stop() override { emit stopRequested(); }
    void seekBy(qint64 offsetUs) override;
    void setPosition(qint64 positionUs) override;
    void next() override { emit nextRequested(); }
    void previous() override { emit previousRequested(); }
    void setVolume(double volume) override { emit volumeRequested(volume); }

signals:
    void nextRequested();
    void previousRequested();
    // Play while nothing is loaded (stopped or idle): the program decides
    // what to play, as its own play button does.
    void playRequested();
    void stopRequested();
    void volumeRequested(double volume);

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
    double _volume = 0;
};
