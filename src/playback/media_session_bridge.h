#pragma once

#include "player/audio_player.h"

#include <QObject>
#include <QPointer>

// The system media controls' view of one player: the owner applies play,
// pause, play/pause, stop and seeks to its player itself and hands Next and
// Previous to the program. One owner per process; a crossfade moves it.
class MediaSessionBridge : public QObject {
    Q_OBJECT
public:
    enum class Status { stopped, playing, paused };

    // What the session offers the system, one constant for the run.
    struct Configuration {
        static constexpr const char* applicationName = "Sonavell";
        static constexpr bool canPlay = true, canPause = true, canPlayPause = true, canGoNext = true,
                              canGoPrevious = true, canSeek = true;
        static constexpr bool favourite = false;
        static constexpr bool pauseOnInterruption = true; // and resume after it
        // For controls with step buttons (MPRIS has none: its clients seek by
        // their own offsets).
        static constexpr qint64 fastForwardStepUs = 15'000'000, rewindStepUs = 15'000'000;
        static constexpr double playbackRates[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
        static constexpr bool automaticPlaylistNavigation = false;
    };

    explicit MediaSessionBridge(QObject* parent = nullptr) : QObject(parent) {}
    ~MediaSessionBridge() override;

    // The player that owns the session, or none.
    void setPlayer(AudioPlayer* player);
    AudioPlayer* player() const { return _player; }

    QString title() const { return _title; }
    QString artist() const { return _artist; }
    // A file URL of the cover embedded in the playing file, empty when it
    // has none (or it is still being read).
    QString artworkUrl() const { return _artworkUrl; }
    Status status() const { return _status; }
    qint64 positionUs() const { return _player ? _player->position() : 0; }
    qint64 durationUs() const { return _player ? _player->duration() : 0; }

    // Commands from the operating system.
    void play();
    void pause();
    void playPause();
    void stop();
    void seekBy(qint64 offsetUs);
    void setPosition(qint64 positionUs);
    void next() { emit nextRequested(); }
    void previous() { emit previousRequested(); }

signals:
    void nextRequested();
    void previousRequested();
    void metadataChanged();
    void statusChanged();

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
