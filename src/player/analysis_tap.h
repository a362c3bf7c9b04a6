#pragma once

#include "player/audio_feeds.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The analysis feeds of one player: a decoder of its own follows the player's
// position on a worker thread and emits PCM blocks and spectrum frames every
// emit interval while the tap is active and the player plays (a jump in
// position or a seek resyncs it). Otherwise (inactive, paused, closed) the
// worker sleeps on its condition variable without a timeout and opens no
// decoder; when it runs again it starts at the player's current position, so
// the time it slept is never emitted. For local files a second worker builds
// the waveform summary, publishing snapshots as buckets fill in, whether the
// tap is active or not. Signals arrive on the thread the tap lives in.
class AnalysisTap : public QObject {
    Q_OBJECT
public:
    explicit AnalysisTap(QObject* parent = nullptr);
    ~AnalysisTap() override;

    void setSettings(const SpectrumSettings& settings);
    // Starts following `uri` (from its beginning); `waveform` builds a summary.
    void open(const QString& uri, const QString& userAgent, bool waveform);
    void close();
    // The player's position and play state; `resync` after a seek.
    void follow(qint64 positionUs, bool playing, bool resync = false);
    // Whether anyone consumes the live feeds; inactive by default.
    void setActive(bool active);
    // Whether anyone draws the spectrum: without, the feeds are PCM blocks
    // only and no transform runs. On by default.
    void setSpectrumActive(bool active);

    // Work counters for tests and benchmarks: spectrum transforms run, and
    // times the live-feed worker woke up (an idle tap adds to neither).
    quint64 transformCount() const { return _transforms.load(std::memory_order_relaxed); }
    quint64 wakeCount() const { return _wakeups.load(std::memory_order_relaxed); }

    // Bucket count of a summary for a file of `durationUs`.
    static int bucketCount(qint64 durationUs);

signals:
    void spectrumFrame(const SpectrumFrame& frame);
    void pcmBlock(const PcmBlock& block);
    void waveformChanged(WaveformSummary summary);

private:
    void _run();
    // With _mutex held: the live feeds have work to do.
    bool _runnable() const;
    void _buildWaveform(QString uri, quint64 generation);

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _quit = false;
    SpectrumSettings _settings;
    QString _uri;
    QString _userAgent;
    quint64 _generation = 0;
    qint64 _anchorUs = 0;
    qint64 _anchorAtUs = 0; // steady clock
    bool _playing = false;
    bool _resync = false;
    bool _active = false;
    bool _spectrum = true;
    // The generation whose file the worker could not open: nothing to do
    // until another one is opened.
    quint64 _undecodable = ~quint64(0);
    std::atomic<quint64> _transforms{0};
    std::atomic<quint64> _wakeups{0};
    std::atomic<quint64> _waveformGeneration{0};
    std::thread _worker;
    std::thread _waveformWorker;
};
