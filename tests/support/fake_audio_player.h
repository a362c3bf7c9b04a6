#pragma once

#include "player/audio_player.h"
#include "playback/track_queue.h"

#include <QStringList>

// An audio player that only records what it is told; the test makes it
// report events. Commands complete at once unless an open is held.
class FakeAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit FakeAudioPlayer(QObject* parent = nullptr) : AudioPlayer(parent) {
        // What a late subscriber reads is what was last reported.
        connect(this, &AudioPlayer::seekableChanged, this, [this](bool b) { seekable = b; });
        connect(this, &AudioPlayer::bufferingChanged, this, [this](bool b) { buffering = b; });
    }

    QStringList log;            // "open <uri>", "play", "pause", "stop", "seek <us>", "volume <v>"
    QList<double> volumes;
    bool holdOpen = false;      // open waits for release()
    bool holdPlay = false;      // play reports playing, then waits for release()
    bool failOpen = false;      // open throws a plain error
    QStringList failUris;       // so does the open of one of these
    QString opened;
    bool playing = false;
    bool seekable = true;
    bool buffering = false;
    qint64 reportedDuration = 0;
    // The length the next opened file reports while it loads, as libmpv does
    // between the file's start and the open's answer.
    qint64 durationOnOpen = 0;

    void release() { emit released(); }
    void reportPosition(qint64 us) { emit positionChanged(us); }
    void reportDuration(qint64 us) {
        reportedDuration = us;
        emit durationChanged(us);
    }
    void reportCompleted() {
        playing = false;
        emit completed(true);
    }

    QCoro::Task<> open(MediaDescription media) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(qint64 positionUs, bool exact) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> setGapless(bool) override { co_return; }
    QCoro::Task<> setClientName(QString) override { co_return; }
    void setSpectrumSettings(const SpectrumSettings&) override {}
    void setFeedsActive(bool active) override { feedsActive = active; }
    bool feedsActive = false;
    // "driver <name>", "device <name>", "channels <layout>", "rate <hz>", "role <0|1>"
    QStringList outputLog;
    QCoro::Task<> setDriver(QString d) override {
        outputLog << QStringLiteral("driver ") + d;
        co_return;
    }
    QCoro::Task<> setDevice(AudioOutputDevice d) override {
        outputLog << QStringLiteral("device ") + d.name;
        co_return;
    }
    QCoro::Task<> setChannels(QString c) override {
        outputLog << QStringLiteral("channels ") + c;
        co_return;
    }
    QCoro::Task<> setSampleRate(qint64 hz) override {
        outputLog << QStringLiteral("rate ") + QString::number(hz);
        co_return;
    }
    QCoro::Task<> setMediaRole(bool m) override {
        outputLog << QStringLiteral("role ") + QString::number(int(m));
        co_return;
    }
    QCoro::Task<> setEffects(AudioEffects) override { co_return; }
    QCoro::Task<> setRawProperty(QString, QVariant) override { co_return; }
    qint64 duration() const override { return reportedDuration; }
    qint64 position() const override { return 0; }
    bool isPlaying() const override { return playing; }
    bool isSeekable() const override { return seekable; }
    bool isBuffering() const override { return buffering; }
    QString mediaTitle() const override { return title; }
    QString mediaPath() const override { return opened; }
    QString mediaArtist() const override { return artist; }
    // What the loaded file reports of itself: set by open (its file name)
    // or by the test.
    QString title;
    QString artist;
    // Like the real layer: whatever is pending fails as a command error.
    QCoro::Task<> dispose() override {
        disposed = true;
        emit released();
        co_return;
    }
    bool disposed = false;

signals:
    void released();
};

// A fixed queue (and library) of tracks.
class FakeTrackQueue : public TrackQueue {
public:
    QList<Track> tracks;   // the queue
    QList<Track> library;  // found by trackForPath after the queue
    QStringList counted;

    static Track track(const QString& path, bool isVideo = false) {
        Track t;
        t.path = path;
        t.isVideo = isVideo;
        return t;
    }
    QList<Track> queue() const override { return tracks; }
    std::optional<Track> trackForPath(const QString& path) const override {
        for (const Track& t : tracks)
            if (t.path == path)
                return t;
        for (const Track& t : library)
            if (t.path == path)
                return t;
        return std::nullopt;
    }
    void incrementPlayCount(const QString& path) override { counted << path; }
};
