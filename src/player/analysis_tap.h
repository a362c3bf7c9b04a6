#pragma once

#include "player/audio_feeds.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The analysis feeds of one player: a decoder of its own follows the player's
// position on a worker thread and emits PCM blocks and spectrum frames every
// emit interval while the player plays (nothing while it is paused; a jump in
// position or a seek resyncs it). For local files a second worker builds the
// waveform summary, publishing snapshots as buckets fill in. Signals arrive on
// the thread the tap lives in.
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

    // Bucket count of a summary for a file of `durationUs`.
    static int bucketCount(qint64 durationUs);

signals:
    void spectrumFrame(const SpectrumFrame& frame);
    void pcmBlock(const PcmBlock& block);
    void waveformChanged(WaveformSummary summary);

private:
    void _run();
    void _buildWaveform(QString uri, quint64 generation);

    std::mutex _mutex;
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
    std::atomic<quint64> _waveformGeneration{0};
    std::thread _worker;
    std::thread _waveformWorker;
};
