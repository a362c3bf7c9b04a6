/*
 * Advances the analyzer's model one display frame at a time. The feeds only store the latest
 * spectrum or PCM block and raise flags, and step() picks one path from the type and what has
 * arrived: the oscilloscope path, a decay path while no spectrum has been fed, the waterfall path
 * or the bar path. Each path but the oscilloscope writes one row into an 80-slot history ring, and
 * the ring's repeat counter tells those paths when further frames would change nothing, so the
 * state can report itself settled.
 */
#include "widgets/ui/spectrum/analyzer_state.h"

#include <algorithm>
#include <cmath>

using Sonavell::SpectrumType;

AnalyzerState::AnalyzerState(int barCount) { setBarCount(barCount); }

void AnalyzerState::setBarCount(int n) {
    // Negative counts become 0; the history ring is left as it is, so its old rows keep their own
    // lengths until they are overwritten.
    const size_t count = size_t(std::max(n, 0));
    _bars.assign(count, 0.0);
    _peaks.assign(count, 0.0);
    _holds.assign(count, 0);
    _settled = false;
}

void AnalyzerState::setType(SpectrumType type) {
    // Only an actual change of look unsettles the state; setting the same type again keeps a
    // settled ticker stopped.
    if (type != _type)
        _settled = false;
    _type = type;
}

void AnalyzerState::feedSpectrum(const QVector<float>& bands) {
    // Only stores and flags; the values are read at the next step(), so several feeds between two
    // frames leave just the last one.
    _magnitudes = bands;
    _hasMagnitudes = true;
    _spectrumReceived = true;
    _newMagnitudes = true;
    _settled = false;
}

void AnalyzerState::feedPcm(const QVector<float>& samples, int channels) {
    _samples = samples;
    _channels = channels;
    _hasSamples = true;
    _newSamples = true;
    _settled = false;
}

const std::vector<float>& AnalyzerState::historyRow(int j) const {
    // Adding historyRows keeps the index non-negative for j up to historyRows - 1: with the head
    // at slot 2, j = 5 reads slot (2 - 5 + 80) % 80 = 77.
    return _history[size_t((_historyHead - j + historyRows) % historyRows)];
}

template <class Fill> bool AnalyzerState::_appendRow(int length, Fill fill) {
    // The new row goes into the slot after the head, overwriting the oldest once the ring is full,
    // and is compared with the old head before the head moves.
    const int slot = (_historyHead + 1) % historyRows;
    std::vector<float>& row = _history[size_t(slot)];
    row.resize(size_t(length));
    for (int i = 0; i < length; ++i)
        row[size_t(i)] = fill(i);
    const bool differs = _historyCount == 0 || row != _history[size_t(_historyHead)];
    _historyHead = slot;
    _historyCount = std::min(_historyCount + 1, historyRows);
    // The run of equal rows ending at the newest, capped at historyRows, so it reaches the cap
    // exactly when the whole ring holds one row; the very first row counts as different and starts
    // it at 1.
    _sameRows = differs ? 1 : std::min(_sameRows + 1, historyRows);
    return differs;
}

bool AnalyzerState::step() {
    const bool newSamples = std::exchange(_newSamples, false);
    if (_type == SpectrumType::oscilloscope) {
        // The trace changes only with a new block; a held block is a still
        // picture that needs no repaint.
        _settled = true;
        return newSamples && _hasSamples;
    }
    if (!_spectrumReceived || !_hasMagnitudes)
        return _decayStep();
    if (_type == SpectrumType::waterfall)
        return _waterfallStep();
    return _barStep();
}

bool AnalyzerState::_decayStep() {
    bool changed = false;
    for (size_t i = 0; i < _bars.size(); ++i) {
        if (_bars[i] > 0) {
            // Bars sink by _decay and peaks by peakFall per frame, both stopping at zero; at the
            // default 0.02 a full bar empties in 50 frames.
            _bars[i] = std::max(_bars[i] - _decay, 0.0);
            changed = true;
        }
        if (_peaks[i] > 0) {
            _peaks[i] = std::max(_peaks[i] - peakFall, 0.0);
            changed = true;
        }
    }
    const bool rowDiffers = _appendRow(int(_bars.size()), [this](int i) { return float(_bars[size_t(i)]); });
    bool faded = false;
    if (_waterfallLevel > 0) {
        _waterfallLevel = std::max(_waterfallLevel - waterfallFade, 0.0);
        if (_waterfallLevel < 1e-9)
            _waterfallLevel = 0.0;
        faded = true;
    }
    // Settling also needs all 80 rows equal to the newest, since until then each new row still
    // scrolls the history.
    _settled = !changed && !faded && !rowDiffers && _sameRows >= historyRows;
    return faded || changed;
}

bool AnalyzerState::_waterfallStep() {
    const int n = int(_magnitudes.size());
    const int rowsBefore = _historyCount;
    const bool rowDiffers =
        _appendRow(n, [this](int i) { return std::clamp(_magnitudes[i], 0.0f, 1.0f); });
    const bool levelChanged = _waterfallLevel != 1.0;
    _waterfallLevel = 1.0;
    _newMagnitudes = false;
    // The same frame, held (pause), keeps arriving as the same row: once the
    // whole picture is that row, further rows change nothing visible.
    const bool visible = rowDiffers || levelChanged || _historyCount != rowsBefore || _sameRows < _historyCount;
    _settled = !visible;
    return visible;
}

bool AnalyzerState::_barStep() {
    const int length = int(_magnitudes.size());
    const int n = int(_bars.size());
    // Each bar takes the maximum of group consecutive bands: 512 bands over 128 bars gives group
    // 4, bar i covering bands 4i to 4i + 3. Bands past n * group are never read, and with fewer
    // bands than bars group is 1 and the bars past the last band target 0.
    const int group = std::max(n > 0 ? length / n : 1, 1);
    const bool showsPeaks = _type == SpectrumType::peakHold;
    bool changed = false;
    bool stateChanged = false;
    for (int i = 0; i < n; ++i) {
        const int from = group * i;
        const int to = std::min(group * (i + 1), length);
        double target = 0.0;
        for (int k = from; k < to; ++k)
            target = std::max(target, double(_magnitudes[k]));
        target = std::clamp(target, 0.0, 1.0);
        double& bar = _bars[size_t(i)];
        if (_smoothing > 0)
            target = bar + (target - bar) * (1.0 - _smoothing);
        // Moves of 0.001 or less are dropped and the bar keeps its value, so a bar creeping
        // towards its target stops and the state can settle.
        if (std::abs(target - bar) > 0.001) {
            bar = target;
            changed = true;
        }
        double& peak = _peaks[size_t(i)];
        int& hold = _holds[size_t(i)];
        const double oldPeak = peak;
        const int oldHold = hold;
        // A peak rises with its bar, is held for peakHoldFrames frames, then falls by peakFall per
        // frame, from 1.0 to 0 in 112 frames.
        if (bar >= peak) {
            peak = bar;
            hold = peakHoldFrames;
        } else if (hold > 0) {
            --hold;
        } else if (peak > 0) {
            peak = std::max(peak - peakFall, 0.0);
        }
        // Peak and hold changes always keep the state unsettled, but only the peak-hold look
        // repaints for them.
        if (peak != oldPeak) {
            stateChanged = true;
            if (showsPeaks)
                changed = true;
        }
        if (hold != oldHold)
            stateChanged = true;
    }
    const bool rowDiffers = _appendRow(n, [this](int i) { return float(_bars[size_t(i)]); });
    _newMagnitudes = false;
    _settled = !changed && !stateChanged && !rowDiffers && _sameRows >= historyRows;
    return changed;
}

std::vector<double> AnalyzerState::smoothLows(const std::vector<double>& v) {
    const int m = int(v.size());
    if (m < 4)
        return v;
    std::vector<double> out = v;
    // With m = 128, count is 38 and base 3: index 0 averages offsets -3..3 weighted 1, 2, 3, 4, 3,
    // 2, 1, the radius shrinks as i grows, and from i = 32 it rounds to 0 and values pass through
    // unchanged.
    const int count = int(std::lround(0.3 * m));
    const int base = std::max(int(std::lround(0.025 * m)), 1);
    for (int i = 0; i < count; ++i) {
        const int r = int(std::lround((1.0 - double(i) / count) * base));
        if (r == 0)
            continue;
        double sum = 0, weights = 0;
        for (int o = -r; o <= r; ++o) {
            const int k = i + o;
            // Neighbours outside the list are skipped along with their weights, so index 0 uses
            // only offsets 0..3, weighted 4, 3, 2, 1.
            if (k < 0 || k >= m)
                continue;
            const double w = r - std::abs(o) + 1;
            // Reads the input, not out, so smoothed values never feed later ones.
            sum += v[size_t(k)] * w;
            weights += w;
        }
        out[size_t(i)] = sum / weights;
    }
    return out;
}
