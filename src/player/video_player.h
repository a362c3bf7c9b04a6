#pragma once

#include "player/video_tracks.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

struct mpv_handle;

// The video-player layer: one player, its commands and its event streams.
// Events arrive on the UI thread. Commands are asynchronous and throw when
// the player rejects them.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoPlayer() override = default;

    // The libmpv handle the video output renders from; null for players
    // that draw nothing.
    virtual mpv_handle* handle() const = 0;

    virtual QCoro::Task<> setMpvProperty(QString name, QString value) = 0;
    // Opens a media URI; playback starts once it is open.
    virtual QCoro::Task<> open(QString uri) = 0;
    virtual QCoro::Task<> playOrPause() = 0;
    virtual QCoro::Task<> seek(qint64 positionMs) = 0;
    // 0 to 100.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> selectAudioTrack(PlayerTrackInfo track) = 0;
    virtual QCoro::Task<> selectSubtitleTrack(PlayerTrackInfo track) = 0;
    // Loads a subtitle file (a file URI) and selects it.
    virtual QCoro::Task<> addSubtitleFile(QString uri) = 0;
    virtual QCoro::Task<> stop() = 0;

signals:
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // Whether a file is open and not paused (a seek or a wait for data is
    // no pause).
    void playingChanged(bool playing);
    // Whether it is paused (by a command; a new file opens unpaused).
    void pausedChanged(bool paused);
    void completedChanged(bool completed);
    // The opened file stopped with an error before its end: nothing more
    // of it can be played.
    void failed();
    void tracksChanged(const PlayerTrackList& tracks);
    void trackChanged(const PlayerTrackSelection& selection);
    // The text of the subtitle cue on screen now; empty between cues.
    void subtitleTextChanged(const QString& text);
};
