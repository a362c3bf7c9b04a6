#pragma once

#include "player/audio_feeds.h"

#include <QObject>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

// One audio player as the audio engine sees it. Commands are asynchronous and
// throw PlayerCommandError when the player rejects them or a newer open
// supersedes them; events arrive as signals on the UI thread. Durations and
// positions are in microseconds.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces what is loaded; the player stays paused until play().
    virtual QCoro::Task<> open(MediaDescription media) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(qint64 positionUs, bool exact) = 0;
    // 0 to 100, on libmpv's scale: the signal is multiplied by
    // (volume / 100)^3, so that equal steps sound about equally loud.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    // The volume that multiplies the signal by `gain` (0 to 1), and back.
    static double volumeForGain(double gain) { return 100.0 * std::cbrt(std::max(gain, 0.0)); }
    static double gainForVolume(double volume) {
        const double v = std::max(volume, 0.0) / 100.0;
        return v * v * v;
    }
    virtual QCoro::Task<> setGapless(bool on) = 0;
    virtual QCoro::Task<> setClientName(QString name) = 0;
    virtual void setSpectrumSettings(const SpectrumSettings& settings) = 0;
    // Whether spectrumFrame and pcmBlock run: off by default, since the
    // decoding and transforms behind them cost CPU that nobody may need. The
    // engine turns them on for its active player while a consumer holds a
    // lease. The waveform summary does not depend on it.
    virtual void setFeedsActive(bool active) = 0;
    // Whether the live feeds include spectrum frames (the transforms);
    // PCM blocks follow setFeedsActive alone.
    virtual void setSpectrumActive(bool) {}

    virtual QCoro::Task<> setDriver(QString driver) = 0;
    virtual QCoro::Task<> setDevice(AudioOutputDevice device) = 0;
    virtual QCoro::Task<> setChannels(QString layout) = 0;
    virtual QCoro::Task<> setSampleRate(qint64 hz) = 0;
    virtual QCoro::Task<> setMediaRole(bool music) = 0;
    virtual QCoro::Task<> setEffects(AudioEffects effects) = 0;
    virtual QCoro::Task<> setRawProperty(QString name, QVariant value) = 0;

    // The per-file state last reported, for a subscriber that joins late.
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isSeekable() const = 0;
    virtual bool isBuffering() const = 0;
    virtual QString mediaTitle() const = 0;
    // The loaded file's path (or stream URL) and its artist tag, as the
    // player reports them.
    virtual QString mediaPath() const = 0;
    virtual QString mediaArtist() const = 0;

    // Releases the player without blocking the UI thread.
    virtual QCoro::Task<> dispose() = 0;

signals:
    void positionChanged(qint64 us);
    void durationChanged(qint64 us);
    void playingChanged(bool playing);
    void completed(bool completed);
    // The newest file could not start because the output (driver or device)
    // did not open: nothing sounds and nothing will.
    void outputFailed();
    void seekableChanged(bool seekable);
    void bufferingChanged(bool buffering);
    void waveformChanged(WaveformSummary summary);
    void spectrumFrame(const SpectrumFrame& frame);
    void pcmBlock(const PcmBlock& block);
    void logLine(const QString& line);
    void driverChanged(const QString& driver);
    void devicesChanged(const QList<AudioOutputDevice>& devices);
    void deviceChanged(const AudioOutputDevice& device);
    void channelsChanged(const QString& layout);
    void sampleRateChanged(qint64 hz);
    void mediaRoleChanged(bool music);
    // The loaded file's own title (its tag, else its file name).
    void mediaTitleChanged(const QString& title);
    // mediaPath or mediaArtist changed.
    void mediaInfoChanged();
};
