#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

// The waveform strip's gestures: zoom, scrubbing under the fixed playhead
// and the fling that coasts after a fast release. The strip's QML only lays
// out and forwards input here. Seeks and play/pause go to the audio engine
// through two sinks (tests give their own); time comes from an injected
// clock, so the 15 ms throttle and the release velocity are exact in tests.
class WaveformScrub : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Inputs, bound by the strip.
    Q_PROPERTY(double positionMs READ positionMs WRITE setPositionMs NOTIFY progressChanged)
    Q_PROPERTY(double durationMs READ durationMs WRITE setDurationMs NOTIFY progressChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(qint64 generation READ generation WRITE setGeneration NOTIFY generationChanged)
    Q_PROPERTY(int bucketCount READ bucketCount WRITE setBucketCount NOTIFY zoomChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY zoomChanged)
    // Outputs.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double zoomInUse READ zoomInUse NOTIFY zoomChanged)
    Q_PROPERTY(bool scrubbing READ scrubbing NOTIFY scrubbingChanged)
    Q_PROPERTY(bool flinging READ flinging NOTIFY flingingChanged)

public:
    static constexpr double flingThreshold = 90;      // px/s
    static constexpr double flingFriction = 3.4;      // 1/s
    static constexpr double flingGain = 0.65;
    static constexpr double flingMax = 1.8;           // track fractions per second
    static constexpr double flingStop = 0.0006;
    static constexpr std::int64_t throttleNs = 15'000'000;
    static constexpr double maxZoom = 2.5;            // px per bucket

    using Clock = std::function<std::int64_t()>;      // nanoseconds
    using SeekSink = std::function<void(std::int64_t us)>; // exact seeks
    using PlayingSink = std::function<void(bool)>;

    explicit WaveformScrub(QObject* parent = nullptr);
    // A strip that goes mid-gesture ends it with its final seek.
    ~WaveformScrub() override;

    void setClock(Clock clock) { _clock = std::move(clock); }
    void setSinks(SeekSink seek, PlayingSink playing);

    double positionMs() const { return _positionMs; }
    void setPositionMs(double ms);
    double durationMs() const { return _durationMs; }
    void setDurationMs(double ms);
    bool paused() const { return _paused; }
    void setPaused(bool paused);
    qint64 generation() const { return _generation; }
    // A new play: whatever gesture runs is dropped without a seek.
    void setGeneration(qint64 generation);
    int bucketCount() const { return _buckets; }
    void setBucketCount(int count);
    double availableWidth() const { return _width; }
    void setAvailableWidth(double width);

    double progress() const;
    double fit() const;
    double zoomInUse() const;
    double totalWidth() const { return _buckets * zoomInUse(); }
    bool scrubbing() const { return _scrubbing; }
    bool flinging() const { return _flinging; }

    // Qt's sign: a positive angleDeltaY is up and zooms in.
    Q_INVOKABLE void wheel(int angleDeltaY);

    Q_INVOKABLE void begin();
    Q_INVOKABLE void update(double dx);
    Q_INVOKABLE void end();
    Q_INVOKABLE void cancel();
    // One display frame of the fling at elapsed seconds since it started.
    Q_INVOKABLE void tick(double elapsedSeconds);
    // The strip is hidden: a scrub or fling ends as if released still.
    Q_INVOKABLE void finish();

    // The release velocity, px/s, from the drag samples of the last 100 ms.
    double releaseVelocity() const;

signals:
    void progressChanged();
    void pausedChanged();
    void generationChanged();
    void zoomChanged();
    void scrubbingChanged();
    void flingingChanged();

private:
    void _resetGesture();
    void _setScrubbing(bool on);
    void _setFlinging(bool on);
    void _seekThrottled(double fraction);
    void _seekFinal(double fraction);
    void _stopInertia(double fraction);
    double _playbackProgress() const;
    std::int64_t _now() const { return _clock(); }

    Clock _clock;
    QElapsedTimer _wall;
    SeekSink _seek;
    PlayingSink _setPlaying;

    double _positionMs = 0;
    double _durationMs = 0;
    bool _paused = false;
    qint64 _generation = -1;
    int _buckets = 0;
    double _width = 0;
    double _zoom = 1;

    bool _scrubbing = false;
    bool _flinging = false;
    bool _resumedByScrub = false;
    double _scrubStart = 0;
    double _scrubDelta = 0;
    std::optional<double> _scrubProgress;
    double _velocity = 0;
    std::optional<double> _lastTick;
    std::optional<std::int64_t> _lastSeekNs;
    std::deque<std::pair<std::int64_t, double>> _samples; // time, total dx
};
