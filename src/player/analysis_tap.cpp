/*
 * Runs two background threads per tap: a live-feed worker that decodes the followed file in step
 * with a position anchor and emits PCM blocks and spectrum frames, and a waveform builder that
 * scans a whole file once. Callers write the shared state (uri, anchor, play flags, settings)
 * under _mutex and bump _generation. The live worker reads that state under the same lock and
 * drops the lock while it decodes and emits. The waveform builder is keyed by the atomic
 * _waveformGeneration, which open, close and the destructor bump so that a running build stops and
 * its queued snapshots are dropped. Results reach the tap's own thread through queued invocations.
 */
#include "player/analysis_tap.h"

#include "player/audio_decoder.h"
#include "player/spectrum_analyzer.h"

#include <QMetaObject>

#include <chrono>
#include <cmath>
#include <memory>

namespace {
// A monotonic clock in microseconds, used to extrapolate the player's position from the last
// anchor.
qint64 nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

AnalysisTap::AnalysisTap(QObject* parent) : QObject(parent) {
    qRegisterMetaType<SpectrumFrame>();
    qRegisterMetaType<PcmBlock>();
    qRegisterMetaType<WaveformSummary>();
    // Started last, after the metatypes are registered; it runs until the destructor sets _quit
    // and joins it.
    _worker = std::thread([this] { _run(); });
}

AnalysisTap::~AnalysisTap() {
    {
        std::lock_guard lock(_mutex);
        _quit = true;
    }
    // Bumping the waveform generation makes a running build leave its decode loop, so the join
    // below can return.
    _waveformGeneration++;
    _wake.notify_all();
    _worker.join();
    if (_waveformWorker.joinable())
        _waveformWorker.join();
}

int AnalysisTap::bucketCount(qint64 durationUs) {
    // Example: a 180000000 µs file gets 4500 buckets; anything under 4 s gets 100, and anything
    // over 800 s gets 20000.
    return std::clamp(int(durationUs / 40000), 100, 20000); // 25 per second
}

void AnalysisTap::setSettings(const SpectrumSettings& settings) {
    std::lock_guard lock(_mutex);
    _settings = settings;
    // The new generation makes the worker reopen the decoder and build an analyzer with these
    // settings on its next run.
    _generation++;
}

void AnalysisTap::open(const QString& uri, const QString& userAgent, bool waveform) {
    quint64 generation;
    {
        std::lock_guard lock(_mutex);
        _uri = uri;
        _userAgent = userAgent;
        // A fresh generation reopens the file; the anchor at 0 together with _resync makes the
        // worker start from the beginning.
        generation = ++_generation;
        _anchorUs = 0;
        _anchorAtUs = nowUs();
        _resync = true;
    }
    _wake.notify_all();
    // The previous build sees the new generation and stops; the join blocks until its current
    // decode step returns.
    const quint64 wg = ++_waveformGeneration;
    if (_waveformWorker.joinable())
        _waveformWorker.join();
    if (waveform)
        _waveformWorker = std::thread([this, uri, wg] { _buildWaveform(uri, wg); });
    Q_UNUSED(generation);
}

// Clearing the uri stops the worker; the bumped generation lets it release its decoder while
// asleep. The waveform thread stops but is joined only by the next open or the destructor.
void AnalysisTap::close() {
    {
        std::lock_guard lock(_mutex);
        _uri.clear();
        _generation++;
        _playing = false;
    }
    _waveformGeneration++;
    _wake.notify_all();
}

void AnalysisTap::follow(qint64 positionUs, bool playing, bool resync) {
    bool changed;
    {
        std::lock_guard lock(_mutex);
        // The worker is notified only when runnability flips; a running worker picks up the new
        // anchor at its next timed wake. A resync request stays set until the worker consumes it.
        const bool was = _runnable();
        _anchorUs = positionUs;
        _anchorAtUs = nowUs();
        _playing = playing;
        _resync = _resync || resync;
        changed = _runnable() != was;
    }
    // Position ticks alone never wake the worker; a change of play state does.
    if (changed)
        _wake.notify_all();
}

void AnalysisTap::setActive(bool active) {
    {
        std::lock_guard lock(_mutex);
        if (_active == active)
            return;
        _active = active;
    }
    _wake.notify_all();
}

// There is no notify: a running worker reads the flag at its next interval.
void AnalysisTap::setSpectrumActive(bool active) {
    std::lock_guard lock(_mutex);
    _spectrum = active;
}

// _undecodable holds the generation whose open failed, so an undecodable file does not keep the
// worker waking; any new generation from open, close or setSettings lifts it.
bool AnalysisTap::_runnable() const { return _active && _playing && !_uri.isEmpty() && _generation != _undecodable; }

void AnalysisTap::_run() {
    AudioDecoder decoder;
    std::unique_ptr<SpectrumAnalyzer> analyzer;
    quint64 generation = 0;
    std::vector<float> pending; // interleaved, first sample at pendingUs
    qint64 pendingUs = 0;
    std::vector<float> ring;    // newest fftSize mono samples
    bool ended = false;
    // After sleeping (or at the start) the feeds begin at the player's
    // position: what played meanwhile is not emitted, and the spectrum does
    // not rise from stale samples.
    bool resume = true;
    // The lock is held at the loop head and during waits, and is released around decoding and
    // emitting.
    std::unique_lock lock(_mutex);
    while (!_quit) {
        if (!_runnable()) {
            if (generation != _generation && decoder.isOpen()) {
                // Closed or replaced while the feeds sleep: let the file go
                // now rather than when they next run.
                lock.unlock();
                decoder.close();
                analyzer.reset();
                lock.lock();
                continue;
            }
            resume = true;
            // An untimed wait, so an idle tap adds no wakeups.
            _wake.wait(lock, [this] { return _quit || _runnable(); });
        } else {
            // While running, the worker wakes every emit interval (at least 1 ms), or earlier on a
            // notify.
            _wake.wait_for(lock, std::chrono::milliseconds(std::max(1, _settings.emitIntervalMs)));
        }
        if (_quit)
            break;
        _wakeups.fetch_add(1, std::memory_order_relaxed);
        if (!_runnable())
            continue;
        // A new generation reopens the file using copies of uri, user agent and settings taken
        // under the lock; the open itself runs unlocked.
        if (generation != _generation) {
            generation = _generation;
            const QString uri = _uri;
            const QString ua = _userAgent;
            const SpectrumSettings settings = _settings;
            lock.unlock();
            decoder.close();
            analyzer.reset();
            if (decoder.open(uri, ua))
                analyzer = std::make_unique<SpectrumAnalyzer>(settings, decoder.sampleRate());
            lock.lock();
            pending.clear();
            pendingUs = 0;
            ring.clear();
            ended = false;
            // Another open or close arrived during the open, so the worker starts over without
            // marking this generation undecodable.
            if (generation != _generation)
                continue;
            if (!analyzer)
                _undecodable = generation;
        }
        if (!analyzer)
            continue;
        // Extrapolated playback position: for example, an anchor of 10000000 set 40000 µs ago
        // gives a target of 10040000.
        const qint64 target = _anchorUs + (nowUs() - _anchorAtUs);
        // resume also forces a resync, so after sleeping the decoder seeks to the current position
        // instead of decoding what played meanwhile.
        const bool resync = std::exchange(_resync, false) || resume;
        if (std::exchange(resume, false)) {
            ring.clear();
            analyzer->reset();
        }
        const int rate = decoder.sampleRate();
        const int ch = decoder.channels();
        const int fftSize = analyzer->settings().fftSize;
        const bool spectrum = _spectrum;
        lock.unlock();
        if (!spectrum)
            ring.clear();
        // A seek, or drift beyond half a second: decode from the target.
        if (resync || target < pendingUs - 500000 || target > pendingUs + 500000 + qint64(pending.size() / size_t(ch)) * 1000000 / rate) {
            // The seek is skipped only when both are 0, as at the start of a freshly opened file.
            if (target > 0 || pendingUs > 0)
                decoder.seek(target);
            pending.clear();
            pendingUs = target;
            ended = false;
            bool first = true;
            std::vector<float> chunk;
            qint64 start = 0;
            // Skip what lies before the target inside the first chunk.
            while (!ended && decoder.decode(chunk, start)) {
                const qint64 end = start + qint64(chunk.size() / size_t(ch)) * 1000000 / rate;
                if (end > target) {
                    // Example at 44100 Hz: a chunk starting at 1000000 with a target of 1010000
                    // skips 441 frames, which is 882 samples in stereo.
                    const size_t skip = start < target ? size_t((target - start) * rate / 1000000) * size_t(ch) : 0;
                    pending.assign(chunk.begin() + qint64(std::min(skip, chunk.size())), chunk.end());
                    pendingUs = std::max(start, target);
                    first = false;
                    break;
                }
                chunk.clear();
            }
            // If no chunk reached the target, the stream counts as ended and nothing more is
            // decoded until the next resync.
            if (first)
                ended = true;
        }
        // Decode up to the target.
        qint64 decodedEnd = pendingUs + qint64(pending.size() / size_t(ch)) * 1000000 / rate;
        qint64 dummy = 0;
        // Whole chunks are appended until pending covers the target; their start times are
        // ignored, so pending is treated as contiguous.
        while (!ended && decodedEnd < target) {
            if (!decoder.decode(pending, dummy))
                ended = true;
            decodedEnd = pendingUs + qint64(pending.size() / size_t(ch)) * 1000000 / rate;
        }
        // This counts frames from pendingUs to the target, clamped to what has been decoded; for
        // example, 8 ms at 48 kHz is 384 frames.
        const size_t frames = size_t(std::clamp<qint64>((target - pendingUs) * rate / 1000000, 0,
                                                        qint64(pending.size() / size_t(ch))));
        if (frames > 0) {
            PcmBlock block;
            block.timestampUs = pendingUs;
            block.sampleRate = rate;
            block.channels = ch;
            block.samples = QVector<float>(pending.begin(), pending.begin() + qint64(frames * size_t(ch)));
            for (size_t f = 0; spectrum && f < frames; ++f) {
                float mono = 0;
                for (int c = 0; c < ch; ++c)
                    mono += pending[f * size_t(ch) + size_t(c)];
                ring.push_back(mono / float(ch));
            }
            // Only the newest fftSize mono samples are kept for the transform.
            if (ring.size() > size_t(fftSize))
                ring.erase(ring.begin(), ring.end() - fftSize);
            pending.erase(pending.begin(), pending.begin() + qint64(frames * size_t(ch)));
            // Integer division can lose up to a microsecond per block here.
            pendingUs += qint64(frames) * 1000000 / rate;
            QMetaObject::invokeMethod(this, [this, block = std::move(block)] { emit pcmBlock(block); },
                                      Qt::QueuedConnection);
        }
        if (spectrum && !ring.empty()) {
            // The window is zero-padded at the front while fewer than fftSize samples exist, as
            // right after a resync.
            std::vector<float> window(size_t(fftSize), 0.0f);
            std::copy(ring.begin(), ring.end(), window.end() - qint64(ring.size()));
            SpectrumFrame frame = analyzer->analyze(window.data());
            _transforms.fetch_add(1, std::memory_order_relaxed);
            QMetaObject::invokeMethod(this, [this, frame = std::move(frame)] { emit spectrumFrame(frame); },
                                      Qt::QueuedConnection);
        }
        lock.lock();
    }
}

// Runs on its own thread with its own decoder and no user agent; a file whose duration is unknown
// gets no summary.
void AnalysisTap::_buildWaveform(QString uri, quint64 generation) {
    AudioDecoder decoder;
    if (!decoder.open(uri) || decoder.durationUs() <= 0)
        return;
    const int n = bucketCount(decoder.durationUs());
    auto data = std::make_shared<WaveformData>();
    data->min = QVector<float>(n, 0.0f);
    data->max = QVector<float>(n, 0.0f);
    data->filled = QByteArray(n, 0);
    const double totalFrames = double(decoder.durationUs()) * decoder.sampleRate() / 1e6;
    // Frames per bucket, at least 1: 180 s at 44100 Hz is 7938000 frames, and over 4500 buckets
    // that is 1764 per bucket.
    const double perBucket = std::max(1.0, totalFrames / n);
    const int ch = decoder.channels();
    std::vector<float> chunk;
    qint64 start = 0;
    qint64 frameIndex = 0;
    int lastPublished = -1;
    // Marks buckets up to upTo as filled and queues a copy, so the worker keeps writing into data
    // while receivers hold snapshots. The check on the receiving side drops snapshots from a
    // superseded build.
    auto publish = [&](int upTo) {
        for (int b = lastPublished + 1; b <= upTo && b < n; ++b)
            data->filled[b] = 1;
        lastPublished = upTo;
        WaveformSummary snapshot = std::make_shared<const WaveformData>(*data);
        QMetaObject::invokeMethod(
            this,
            [this, snapshot, generation] {
                if (_waveformGeneration == generation)
                    emit waveformChanged(snapshot);
            },
            Qt::QueuedConnection);
    };
    auto lastPost = std::chrono::steady_clock::now();
    while (_waveformGeneration == generation) {
        chunk.clear();
        if (!decoder.decode(chunk, start))
            break;
        const size_t frames = chunk.size() / size_t(ch);
        for (size_t f = 0; f < frames; ++f, ++frameIndex) {
            // Clamped so that frames beyond the estimated duration fall into the last bucket.
            const int b = std::min(n - 1, int(double(frameIndex) / perBucket));
            for (int c = 0; c < ch; ++c) {
                const float v = chunk[f * size_t(ch) + size_t(c)];
                data->min[b] = std::min(data->min[b], v);
                data->max[b] = std::max(data->max[b], v);
            }
        }
        if (std::chrono::steady_clock::now() - lastPost > std::chrono::milliseconds(250)) {
            lastPost = std::chrono::steady_clock::now();
            // At most every 250 ms, this publishes up to the bucket before the current one, since
            // the current one may still change.
            publish(std::min(n - 1, int(double(frameIndex) / perBucket)) - 1);
        }
    }
    // Marks every bucket filled, including ones no frame reached, which keep their zero min and
    // max.
    if (_waveformGeneration == generation)
        publish(n - 1);
}
