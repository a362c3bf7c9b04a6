/*
 * Turns mono samples into a spectral-flux series and that series into a tempo. spectralFlux slides
 * a Hann-windowed 1024-sample frame forward 128 samples at a time, transforms each frame through a
 * Transform owned by that call, and sums how much each bin's magnitude rose since the previous
 * frame. tempoFromFlux subtracts a local mean to get an onset envelope, scales it to a peak of 1,
 * and scores each candidate beat lag by autocorrelation at the lag and its multiples, weighted
 * toward 120 BPM. It then refines the best lag between whole values. Plan creation and destruction
 * are serialised through one process-wide mutex, while plan execution runs unlocked.
 */
#include "analysis/bpm_analyzer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

// FFTW's planner keeps global state: creating and destroying plans must not
// overlap between the analysis workers. Executing a plan is thread-safe.
std::mutex& plannerMutex() {
    // A function-local static is initialised once even under concurrent first calls, so every
    // Transform shares this one mutex.
    static std::mutex m;
    return m;
}

// One fixed 1024-point real-to-complex plan with its own buffers.
class Transform {
public:
    // Allocating the buffers needs no lock; only planning touches the planner's global state.
    // FFTW_ESTIMATE picks a plan without timing trial runs.
    Transform() {
        _in = fftw_alloc_real(BpmAnalyzer::frameSize);
        _out = fftw_alloc_complex(BpmAnalyzer::binCount);
        std::lock_guard lock(plannerMutex());
        _plan = fftw_plan_dft_r2c_1d(BpmAnalyzer::frameSize, _in, _out, FFTW_ESTIMATE);
    }
    // Destroying the plan touches the planner too, so it takes the same lock; freeing the buffers
    // does not.
    ~Transform() {
        {
            std::lock_guard lock(plannerMutex());
            fftw_destroy_plan(_plan);
        }
        fftw_free(_in);
        fftw_free(_out);
    }
    // A copy would destroy the same plan and free the same buffers a second time.
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    double* input() { return _in; }
    // Unscaled forward transform; writes the magnitudes of bins 0..512.
    void magnitudes(double* mags) {
        // The plan reads _in, so the caller fills input() before each call.
        fftw_execute(_plan);
        for (int k = 0; k < BpmAnalyzer::binCount; ++k)
            mags[k] = std::sqrt(_out[k][0] * _out[k][0] + _out[k][1] * _out[k][1]);
    }

private:
    double* _in = nullptr;
    fftw_complex* _out = nullptr;
    fftw_plan _plan = nullptr;
};

// Unnormalised: sums only the n-k overlapping pairs, so longer lags sum fewer terms, and the
// result is 0 when k >= n.
double autocorrelation(const std::vector<double>& e, int k) {
    const int n = static_cast<int>(e.size());
    double sum = 0.0;
    for (int i = 0; i + k < n; ++i)
        sum += e[i] * e[i + k];
    return sum;
}

} // namespace

// Fills both halves at once by mirroring. frameSize is even, so every index is written, and w[0]
// and w[1023] are 0.
std::vector<double> BpmAnalyzer::hannWindow() {
    std::vector<double> w(frameSize);
    for (int i = 0; i < frameSize / 2; ++i) {
        w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (frameSize - 1));
        w[frameSize - 1 - i] = w[i];
    }
    return w;
}

std::vector<double> BpmAnalyzer::spectralFlux(const float* samples, std::size_t count) {
    std::vector<double> flux;
    if (count < minSamples)
        return flux;

    // A frame after the first is cut while the hop it adds starts inside the
    // input; the part of a frame past the end is zero.
    std::size_t frames = 1;
    // Example: count 8192 gives 1 + (7168 + 127) / 128 = 57 frames, hence 56 flux values.
    if (count > static_cast<std::size_t>(frameSize))
        frames += (count - frameSize + hopSize - 1) / hopSize;
    // The first frame only seeds `previous`, so there is one flux value fewer than frames.
    flux.reserve(frames - 1);

    const std::vector<double> window = hannWindow();
    // Each call owns its own plan and buffers, so concurrent calls only meet at the planner lock.
    Transform transform;
    std::vector<double> previous(binCount), current(binCount);
    double* in = transform.input();
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t start = f * hopSize;
        for (int i = 0; i < frameSize; ++i) {
            const std::size_t at = start + i;
            in[i] = at < count ? static_cast<double>(samples[at]) * window[i] : 0.0;
        }
        transform.magnitudes(current.data());
        if (f > 0) {
            double sum = 0.0;
            for (int k = 0; k < binCount; ++k) {
                const double d = current[k] - previous[k];
                if (d > 0.0)
                    sum += d;
            }
            flux.push_back(sum);
        }
        // The swap keeps this frame's magnitudes as the next frame's baseline without copying;
        // `current` is fully overwritten by the next transform.
        std::swap(previous, current);
    }
    return flux;
}

std::optional<double> BpmAnalyzer::tempoFromFlux(const std::vector<double>& f, double rate) {
    const int n = static_cast<int>(f.size());
    if (n < 16)
        return std::nullopt;

    // Half-width of the local-mean window, about 0.35 s: at 86.13 values per second it is
    // round(30.15) = 30, so each mean covers up to 61 values.
    const int h = std::clamp(static_cast<int>(std::round(0.35 * rate)), 3, n);

    // Onset envelope: flux above its local mean (fewer values near the ends).
    std::vector<double> e(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - h);
        const int hi = std::min(n - 1, i + h);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += f[j];
        // Near the ends the window is cut short, so the mean divides by the values actually
        // summed.
        const double v = f[i] - sum / (hi - lo + 1);
        e[i] = v > 0.0 ? v : 0.0; // NaN compares false and gives 0
    }

    double peak = 0.0;
    for (double v : e)
        peak = std::max(peak, v);
    // Written as a negation so that a NaN peak also yields no tempo, as does an all-zero envelope.
    if (!(peak > 0.0))
        return std::nullopt;
    for (double& v : e)
        v /= peak;

    const double framesPerMinute = 60.0 * rate;
    // At 5167.97 values per minute the lags run from 25 (about 207 BPM) to 87 (about 59 BPM),
    // slightly wider than the final 60..200 range.
    const int lagMin = static_cast<int>(std::floor(framesPerMinute / 200.0));
    const int lagMax = static_cast<int>(std::ceil(framesPerMinute / 60.0));
    // Needs more than lagMax values: at the default rate, at least 88.
    if (lagMax >= n)
        return std::nullopt;

    constexpr double ln2 = 0.6931471805599453;
    int bestLag = -1;
    double bestScore = -1.0;
    for (int lag = lagMin; lag <= lagMax; ++lag) {
        double s = autocorrelation(e, lag);
        // Echoes at twice and three times the lag add with weights 0.5 and 0.25, but only when
        // they fall inside the series.
        if (2 * lag < n)
            s += 0.5 * autocorrelation(e, 2 * lag);
        if (3 * lag < n)
            s += 0.25 * autocorrelation(e, 3 * lag);
        // d is the distance from 120 BPM in octaves, and the weight is a Gaussian in d with sigma
        // 0.9. For example, 60 BPM gives d = -1 and weight exp(-0.617), about 0.54.
        const double d = std::log(framesPerMinute / lag / 120.0) / ln2;
        s *= std::exp(-0.5 * d * d / 0.81);
        // Lags rise, so the strict comparison keeps the shorter lag, the faster tempo, on a tie.
        if (s > bestScore) {
            bestScore = s;
            bestLag = lag;
        }
    }
    if (bestLag < 0 || !(bestScore > 0.0))
        return std::nullopt;

    double lag = bestLag;
    // Parabolic refinement uses the plain autocorrelation, without harmonics or weight, and only
    // for interior lags. Example: a=1, b=3, c=2 give q=-3 and delta=0.167.
    if (bestLag > lagMin && bestLag < lagMax) {
        const double a = autocorrelation(e, bestLag - 1);
        const double b = autocorrelation(e, bestLag);
        const double c = autocorrelation(e, bestLag + 1);
        const double q = a - 2.0 * b + c;
        if (q != 0.0) {
            const double delta = 0.5 * (a - c) / q;
            if (std::abs(delta) < 1.0)
                lag = bestLag + delta;
        }
    }

    const double bpm = framesPerMinute / lag;
    // This range check drops the lags at the edges of the search range that fall outside 60..200.
    if (bpm >= 60.0 && bpm <= 200.0)
        return bpm;
    return std::nullopt;
}
