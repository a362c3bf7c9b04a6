#pragma once

#include "state/enums.h"

#include <QVector>

#include <vector>

// The spectrum analyzer's model: bars, peaks with their hold counters, the
// history of the last 80 rows and the feeds' latest data. The feeds only
// store; step() advances everything once per display frame and says whether
// the picture changed. Pure state, so tests drive it frame by frame.
class AnalyzerState {
public:
    static constexpr int historyRows = 80;
    static constexpr int peakHoldFrames = 55;
    static constexpr double peakFall = 0.009;
    static constexpr double waterfallFade = 0.02;

    explicit AnalyzerState(int barCount = 128);

    // Reallocates bars, peaks and hold counters (all zero); below 1, nothing
    // is kept and nothing drawn.
    void setBarCount(int n);
    void setDecay(double decay) { _decay = decay; }
    void setSmoothing(double smoothing) { _smoothing = smoothing; }
    void setType(Sonavell::SpectrumType type);

    void feedSpectrum(const QVector<float>& bands);
    void feedPcm(const QVector<float>& samples, int channels);

    // One display frame; true when something visible changed.
    bool step();
    // True once further frames without new input would change nothing at
    // all: the frame ticker may stop until the next feed.
    bool settled() const { return _settled; }

    int barCount() const { return int(_bars.size()); }
    const std::vector<double>& bars() const { return _bars; }
    const std::vector<double>& peaks() const { return _peaks; }
    const std::vector<int>& holds() const { return _holds; }
    Sonavell::SpectrumType type() const { return _type; }
    double waterfallLevel() const { return _waterfallLevel; }
    bool spectrumReceived() const { return _spectrumReceived; }
    const QVector<float>& samples() const { return _samples; }
    int channels() const { return _channels; }
    bool hasSamples() const { return _hasSamples; }

    // History, j = 0 the newest row.
    int historyCount() const { return _historyCount; }
    const std::vector<float>& historyRow(int j) const;

    // Weighted triangular smoothing of the lowest 30 % of the values, with
    // a radius that shrinks towards the top of that range.
    static std::vector<double> smoothLows(const std::vector<double>& v);

private:
    bool _decayStep();
    bool _waterfallStep();
    bool _barStep();
    // Appends a row to the ring; true when it differs from the newest one.
    template <class Fill> bool _appendRow(int length, Fill fill);

    std::vector<double> _bars;
    std::vector<double> _peaks;
    std::vector<int> _holds;
    double _decay = 0.02;
    double _smoothing = 0.0;
    Sonavell::SpectrumType _type = Sonavell::SpectrumType::filledWave;

    QVector<float> _magnitudes;
    bool _hasMagnitudes = false;
    bool _spectrumReceived = false;
    bool _newMagnitudes = false;
    QVector<float> _samples;
    int _channels = 2;
    bool _hasSamples = false;
    bool _newSamples = false;

    std::vector<std::vector<float>> _history = std::vector<std::vector<float>>(historyRows);
    int _historyHead = 0; // slot of the newest row
    int _historyCount = 0;
    int _sameRows = 0;    // rows in a row equal to the newest, the newest included
    double _waterfallLevel = 1.0;
    bool _settled = false;
};
