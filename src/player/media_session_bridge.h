#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "../platform/media_session.h"

// What the media session needs from the player that owns it. An audio player
// implements it with a few lines:
//
//   class MpvAudioPlayer : public AudioPlayer, public MediaSessionPlayer {
//       void mediaSessionPlay() override { fireAndForget(play(), "MediaSession.play"); }
//       void mediaSessionPause() override { fireAndForget(pause(), "MediaSession.pause"); }
//       void mediaSessionStop() override { fireAndForget(stop(), "MediaSession.stop"); }
//       void mediaSessionSeek(qint64 us) override { fireAndForget(seek(us, true), "MediaSession.seek"); }
//       bool mediaSessionIsPlaying() const override { return isPlaying(); }
//       qint64 mediaSessionPositionUs() const override { return position(); }
//   };
//
// and reports back through the bridge it was bound to (publishPlayback on
// each playing or position change, publishSeeked after a seek,
// publishMetadata when a file's tags are read).
// The bridge never deletes the player; unbind it (release) before the player
// goes away.
class MediaSessionPlayer {
public:
    virtual ~MediaSessionPlayer() = default;
    virtual void mediaSessionPlay() = 0;
    virtual void mediaSessionPause() = 0;
    virtual void mediaSessionStop() = 0;
    // Positions are in microseconds. Absolute target from the start of the
    // file, never negative.
    virtual void mediaSessionSeek(qint64 positionUs) = 0;
    virtual bool mediaSessionIsPlaying() const = 0;
    virtual qint64 mediaSessionPositionUs() const = 0;
};

// Binds the system media session to one player at a time. The commands the
// system hands back that concern the player (play, pause, play/pause, stop,
// seek, set position) are applied to the bound player right here; every
// command, those included, is also emitted as `commandReceived`, and Next and
// Previous as their own signals for the program to act on. Updates from a
// player that is not bound are ignored, so an outgoing player fading out
// after a swap cannot overwrite what the incoming one shows.
class MediaSessionBridge : public QObject {
    Q_OBJECT
public:
    // Without a backend the platform's own is used.
    explicit MediaSessionBridge(std::unique_ptr<platform::MediaSessionBackend> backend = {},
                                QObject* parent = nullptr);
    ~MediaSessionBridge() override;

    bool isAvailable() const;
    MediaSessionPlayer* owner() const { return _owner; }
    const platform::MediaSessionConfig& config() const { return _config; }
    platform::MediaPlaybackStatus status() const { return _status; }

    // Gives the session to `player` with `config`. The previous owner, if
    // another, is taken off first: the system accepts one owner per process.
    void bind(MediaSessionPlayer* player, const platform::MediaSessionConfig& config);
    // Takes `player` off the session; nothing when it does not own it.
    void release(MediaSessionPlayer* player);

    // Reports from the player; ignored unless `from` owns the session.
    void publishMetadata(MediaSessionPlayer* from, const platform::MediaSessionMetadata& metadata);
    void publishPlayback(MediaSessionPlayer* from, platform::MediaPlaybackStatus status, qint64 positionUs);
    // A position that moved by a seek rather than by playing on.
    void publishSeeked(MediaSessionPlayer* from, qint64 positionUs);

signals:
    void commandReceived(const platform::MediaSessionCommand& command);
    void nextRequested();
    void previousRequested();

private:
    void _onCommand(const platform::MediaSessionCommand& command);
    void _apply(const platform::MediaSessionCommand& command);

    std::unique_ptr<platform::MediaSessionBackend> _backend;
    MediaSessionPlayer* _owner = nullptr;
    platform::MediaSessionConfig _config;
    platform::MediaPlaybackStatus _status = platform::MediaPlaybackStatus::stopped;
    qint64 _positionUs = 0;
};

Q_DECLARE_METATYPE(platform::MediaSessionCommand)
