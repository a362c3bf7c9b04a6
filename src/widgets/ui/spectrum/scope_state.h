#pragma once

#include <QColor>

#include <array>
#include <utility>

// The goniometer's model: rings of the latest side/mid points and the
// smoothed phase correlation. Feeds add points; step() drains the cloud
// while the engine is not playing.
class ScopeState {
public:
    static constexpr int ringSize = 900;
    static constexpr int drainPerFrame = 30;
    static constexpr double correlationFall = 0.92;

    void feed(const float* samples, int count, int channels);
    // True when the count or the correlation changed.
    bool step();
    // Whether the cloud's points changed since the last call: new points
    // that differ from the cloud, or a count that moved. A full cloud of one
    // point (silence) that gets more of the same point has not changed.
    bool takeCloudMoved() { return std::exchange(_cloudMoved, false); }
    bool settled() const { return !_fed && (_playing || _count == 0); }

    void setPlaying(bool playing) { _playing = playing; }
    bool playing() const { return _playing; }
    int count() const { return _count; }
    int writeIndex() const { return _write; }
    double correlation() const { return _correlation; }
    // The point written i places before the newest one.
    float side(int i) const { return _side[size_t(_slot(i))]; }
    float mid(int i) const { return _mid[size_t(_slot(i))]; }

    // Red below -0.1, green below 0.35, else the base colour.
    static QColor correlationColor(double correlation, const QColor& base);

private:
    int _slot(int i) const { return ((_write - 1 - i) % ringSize + ringSize) % ringSize; }

    std::array<float, ringSize> _side{};
    std::array<float, ringSize> _mid{};
    int _count = 0;
    int _write = 0;
    double _correlation = 0;
    bool _playing = false;
    bool _fed = false;
    bool _cloudMoved = false;
    // Newest points in a row equal to the newest one, the newest included.
    int _sameRun = 0;
};
