#pragma once

#include "library/track.h"
#include "platform/media_session.h"
#include "player/audio_player.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AudioService;
class LibraryService;
class VideoService;

// The system media controls' view of the program. The media is whatever the
// window shows as current: the loaded video while there is one, else the
// audio engine's track once its players exist; nothing after a stop or the
// end of the queue. It is described as the window describes it: the library
// row's title, artist, album and cover, the file's own tags (read here) only
// for what an ad hoc file's row lacks, and the player's reports only for a
// stream's. The status and the position are the engines' own.
//
// What the system sees changes once per real change: the engines' reports
// are gathered until the end of the event-loop turn, and a new track is
// announced (with its status) only when its cover has been written, so that
// every announcement holds the fields of one track. Each load gets a new
// track id. Seeks are announced however they were started.
//
// Play, pause and seeks go to the current media's engine; Next, Previous,
// Stop of the audio engine, the volume, and Play with nothing to resume go to
// the program through the signals below.
class MediaSessionBridge : public MediaSession {
    Q_OBJECT
public:
    using SystemControlsFactory = std::function<QObject*(MediaSession* session, QObject* parent)>;

    // A new track is announced without its cover if writing it takes longer.
    static constexpr int coverWaitMs = 1000;

    // Owned by `audio`, which it follows from here on.
    explicit MediaSessionBridge(AudioService* audio);
    ~MediaSessionBridge() override;

    // The audio player that owns the session, or none (the engine's players
    // are gone). One owner per process; a crossfade moves it.
    void setPlayer(AudioPlayer* player);
    AudioPlayer* player() const { return _player; }
    void setVideoService(VideoService* video);
    // The library whose rows describe the media; without one, files are
    // described by their own tags.
    void setLibrary(LibraryService* library);
    // Makes the system media controls over this session when something first
    // becomes current; they stay for the run.
    void setSystemControlsFactory(SystemControlsFactory factory);

    Metadata metadata() const override { return _shown.metadata; }
    Status status() const override { return _shown.status; }
    qint64 positionUs() const override;
    double volume() const override { return _shown.volume; }

    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void seekBy(qint64 offsetUs) override;
    void setPosition(quint64 trackId, qint64 positionUs) override;
    void next() override { emit nextRequested(); }
    void previous() override { emit previousRequested(); }
    void setVolume(double volume) override { emit volumeRequested(volume); }

signals:
    void nextRequested();
    void previousRequested();
    // Play while the audio engine has nothing to resume (stopped or idle):
    // the program decides what to play, as its own play button does.
    void playRequested();
    // Stop of an audio track goes to the program: a player stopped under the
    // engine would leave it paused on a file that is gone.
    void stopRequested();
    void volumeRequested(double volume);

private:
    enum class Kind { none, audio, video };
    // What is current, as the engines publish it; any difference is a new load.
    struct Media {
        Kind kind = Kind::none;
        QString path;
        qint64 generation = 0; // the audio engine's load generation
        const AudioPlayer* player = nullptr;
        bool operator==(const Media&) const = default;
    };
    // What was read off the UI thread for a path: the file's own tags (when
    // asked for) and the cover as written for the system.
    struct Details {
        QString key; // what they were read for (see _detailsWanted)
        QString path;
        QString title, artist, album;
        QString coverFile;
    };
    struct Shown {
        Metadata metadata;
        Status status = Status::stopped;
        double volume = 0;
        bool operator==(const Shown&) const = default;
    };

    void _schedule();
    void _update();
    Media _current() const;
    std::optional<Track> _row(const QString& path) const;
    struct DetailsWanted {
        QString key; // what they are read for
        bool rowCover = false;
        bool fileTags = false;
    };
    DetailsWanted _detailsWanted(const Media& media, const std::optional<Track>& row) const;
    Metadata _describe(const Media& media, const std::optional<Track>& row) const;
    Status _statusOf(const Media& media) const;
    qint64 _lengthUs(const Media& media) const;
    bool _seekable(const Media& media) const;
    void _seekTo(const Media& media, qint64 positionUs);
    void _forwardSeek(Kind from, qint64 positionUs);
    void _followVideoPlayer();
    QCoro::Task<> _readDetails(QString key, QString path, bool rowCover, bool fileTags);
    void _dropDetails();

    AudioService* _audio;
    QPointer<VideoService> _video;
    QPointer<LibraryService> _library;
    QPointer<AudioPlayer> _player;
    QList<QMetaObject::Connection> _playerLinks;
    QList<QMetaObject::Connection> _videoLinks;
    QMetaObject::Connection _videoPlayerLink;
    // The video player's own pause: it stops playing while it seeks or
    // opens too, which is no pause.
    bool _videoPaused = false;
    QList<QMetaObject::Connection> _libraryLinks;
    SystemControlsFactory _controlsFactory;
    QObject* _controls = nullptr;

    QTimer _updateTimer; // gathers the reports of one turn
    QTimer _coverWait;
    bool _coverWaitOver = false;

    Media _media;
    quint64 _trackId = 0;
    quint64 _lastTrackId = 0;
    bool _trackAnnounced = false; // the current load has been shown
    std::optional<qint64> _heldSeek; // a seek of a load not yet shown

    QString _wantedDetails;
    Details _details;
    quint64 _coverSerial = 0;
    Shown _shown;
};
