/*
 * Streams audio into a chromagram through a Workspace held by the caller. progressiveChromagram
 * may be called any number of times; each call mixes the block to mono, low-pass filters and
 * decimates it, and turns every complete frame into one chromagram hop. finalChromagram then
 * flushes the remainder once, and progressive calls after that throw. The workspace carries
 * partial frames, unconsumed samples and absolute positions between calls, and borrows the filter,
 * transform and window from this object's factories. keyOfChromaVector scores one chroma vector
 * against rotated tone profiles.
 */
#include "key_finder.h"

#include "exception.h"
#include "fft_adapter.h"

#include <algorithm>
#include <cmath>

namespace KeyFinder {

unsigned KeyFinder::decimationFactor(unsigned frameRate) {
    // Keeps the decimated Nyquist about 10% above the top band (about 1975.5 Hz): 44100 Hz gives
    // floor(22050 / 2173.1) = 10, and any rate below about 4346 Hz gives 1.
    const double factor = std::floor(frameRate / 2.0 / (lastBandFrequency() * DECIMATION_HEADROOM));
    return factor < 1.0 ? 1u : static_cast<unsigned>(factor);
}

void KeyFinder::_start(const AudioData& audio, Workspace& ws) {
    if (audio.getFrameRate() == 0 || audio.getChannels() == 0)
        throw Exception("audio needs a frame rate and a channel count");
    // Later blocks only have to match the format fixed by the first one.
    if (ws._started) {
        if (audio.getFrameRate() != ws._frameRate || audio.getChannels() != ws._channels)
            throw Exception("audio format changed within one workspace");
        return;
    }
    ws._started = true;
    ws._frameRate = audio.getFrameRate();
    ws._channels = audio.getChannels();
    ws._factor = decimationFactor(ws._frameRate);
    // The filter runs at the input rate with its cutoff just above the top band; the chroma
    // transform runs at the decimated rate, e.g. 4410 Hz.
    ws._filter = &_lowPassFilterFactory.getLowPassFilter(LOW_PASS_ORDER, ws._frameRate,
                                                         lastBandFrequency() * LOW_PASS_CUTOFF_FACTOR);
    ws._transform = &_chromaTransformFactory.getChromaTransform(double(ws._frameRate) / ws._factor);
    ws._window = &_temporalWindowFactory.getTemporalWindow(FRAME_SIZE);
    ws._fft = std::make_unique<FftAdapter>(FRAME_SIZE);
}

void KeyFinder::progressiveChromagram(AudioData audio, Workspace& workspace) {
    if (workspace._finished)
        throw Exception("workspace already finalised");
    _start(audio, workspace);
    _mixDown(audio, workspace);
    _decimate(workspace, false);
    _analyseFrames(workspace, false);
}

void KeyFinder::finalChromagram(Workspace& workspace) {
    if (workspace._finished)
        return;
    workspace._finished = true;
    if (!workspace._started)
        return; // no audio at all: no hops
    // A frame whose channels did not all arrive is dropped.
    workspace._partialSum = 0.0;
    workspace._partialCount = 0;
    _decimate(workspace, true);
    _analyseFrames(workspace, true);
    // Only the chromagram survives; the buffers and the FFT are released.
    workspace._mono.clear();
    workspace._mono.shrink_to_fit();
    workspace._decimated.clear();
    workspace._decimated.shrink_to_fit();
    workspace._fft.reset();
}

void KeyFinder::_mixDown(const AudioData& audio, Workspace& ws) {
    const auto& samples = audio.samples();
    const unsigned channels = ws._channels;
    ws._mono.reserve(ws._mono.size() + samples.size() / channels + 1);
    for (double sample : samples) {
        // The running sum persists across calls, so a frame split between blocks still averages
        // all its channels: 0.2 then 0.6 in stereo give 0.4.
        ws._partialSum += sample;
        if (++ws._partialCount == channels) {
            ws._mono.push_back(ws._partialSum / channels);
            // _monoCount is the absolute count of mono samples produced; _mono holds only those
            // from _monoBase on.
            ++ws._monoCount;
            ws._partialSum = 0.0;
            ws._partialCount = 0;
        }
    }
}

// Filters and keeps every factor-th sample. Output m is centred on mono sample
// m * factor, so it needs the samples up to m * factor + delay; the samples
// before the start and, when flushing, after the end count as zeros.
void KeyFinder::_decimate(Workspace& ws, bool flush) {
    const std::vector<double>& taps = ws._filter->taps();
    const std::int64_t delay = ws._filter->delay();
    const std::int64_t factor = ws._factor;
    const std::int64_t size = static_cast<std::int64_t>(taps.size());
    for (;;) {
        const std::int64_t centre = ws._nextOutput * factor;
        // When flushing, outputs continue until the centre passes the last mono sample instead of
        // waiting for the tap samples that follow it.
        if (flush ? centre >= ws._monoCount : centre + delay >= ws._monoCount)
            break;
        const std::int64_t from = centre - delay;
        const std::int64_t lo = std::max(from, ws._monoBase);
        const std::int64_t hi = std::min(from + size, ws._monoCount);
        // Taps outside [lo, hi) are skipped, and tap is offset so it points at the weight for
        // sample lo.
        const double* tap = taps.data() + (lo - from);
        const double* sample = ws._mono.data() + (lo - ws._monoBase);
        double sum = 0.0;
        for (std::int64_t i = 0; i < hi - lo; ++i)
            sum += tap[i] * sample[i];
        ws._decimated.push_back(sum);
        ++ws._nextOutput;
    }
    // Drop the mono samples no later output reaches back to.
    const std::int64_t keepFrom = std::max<std::int64_t>(ws._nextOutput * factor - delay, ws._monoBase);
    const std::int64_t drop = std::min<std::int64_t>(keepFrom, ws._monoCount) - ws._monoBase;
    if (drop > 0) {
        ws._mono.erase(ws._mono.begin(), ws._mono.begin() + drop);
        ws._monoBase += drop;
    }
}

void KeyFinder::_analyseFrames(Workspace& ws, bool flush) {
    std::vector<double>& buffer = ws._decimated;
    std::size_t consumed = 0;
    // Frames of FRAME_SIZE start every HOP_SIZE samples and overlap by three quarters; an
    // unfinished frame waits for the next call.
    while (buffer.size() - consumed >= FRAME_SIZE) {
        _analyseFrame(ws, buffer.data() + consumed, FRAME_SIZE);
        consumed += HOP_SIZE;
    }
    if (flush) {
        // Zero-pad so that every remaining sample starts within some hop.
        while (consumed < buffer.size()) {
            _analyseFrame(ws, buffer.data() + consumed, static_cast<unsigned>(buffer.size() - consumed));
            consumed += HOP_SIZE;
        }
        buffer.clear();
        return;
    }
    // Keeps the samples from the first unanalysed hop on, which later frames still need.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void KeyFinder::_analyseFrame(Workspace& ws, const double* frame, unsigned available) {
    FftAdapter& fft = *ws._fft;
    const std::vector<double>& window = ws._window->values();
    double* input = fft.input();
    const unsigned count = std::min(available, FRAME_SIZE);
    for (unsigned i = 0; i < count; ++i)
        input[i] = frame[i] * window[i];
    // A short final frame is zero-padded to the full transform size.
    std::fill(input + count, input + FRAME_SIZE, 0.0);
    std::vector<double> magnitudes(fft.binCount());
    fft.magnitudes(magnitudes.data());
    // binCount is FRAME_SIZE / 2 + 1 = 8193.
    ws._chromagram->append(ws._transform->chromaVector(magnitudes.data(), fft.binCount()));
}

key_t KeyFinder::keyOfChromaVector(const std::vector<double>& chromaVector,
                                   const std::vector<double>& majorProfile,
                                   const std::vector<double>& minorProfile) const {
    if (chromaVector.size() != BANDS || majorProfile.size() != BANDS || minorProfile.size() != BANDS)
        throw Exception("chroma vectors and tone profiles hold 72 values");
    auto norm = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (double x : v)
            sum += x * x;
        return std::sqrt(sum);
    };
    const double chromaNorm = norm(chromaVector);
    const double majorNorm = norm(majorProfile);
    const double minorNorm = norm(minorProfile);

    // Cosine similarity with the profile turned so that its tonic sits on the
    // key's pitch class, within each octave block.
    auto score = [&](const std::vector<double>& profile, double profileNorm, unsigned semitonesAboveA) {
        // A zero vector scores 0, which never beats the starting best.
        if (!(chromaNorm > 0.0) || !(profileNorm > 0.0))
            return 0.0;
        double dot = 0.0;
        for (unsigned o = 0; o < OCTAVES; ++o)
            for (unsigned p = 0; p < SEMITONES; ++p) {
                // Bands start at C, so A is class 9: for r = 3 the tonic (p = 0) lands on class 0,
                // which is C.
                const unsigned pitchClass = (A_OFFSET_IN_OCTAVE + semitonesAboveA + p) % SEMITONES;
                dot += profile[o * SEMITONES + p] * chromaVector[o * SEMITONES + pitchClass];
            }
        return dot / (chromaNorm * profileNorm);
    };

    // Only a score above 0 replaces SILENCE, and the strict comparison keeps the earlier key on a
    // tie, so a major wins over the minor of the same root.
    double best = 0.0;
    key_t result = SILENCE;
    for (unsigned r = 0; r < SEMITONES; ++r) {
        const double major = score(majorProfile, majorNorm, r);
        if (major > best) {
            best = major;
            result = static_cast<key_t>(2 * r);
        }
        const double minor = score(minorProfile, minorNorm, r);
        if (minor > best) {
            best = minor;
            result = static_cast<key_t>(2 * r + 1);
        }
    }
    return result;
}

} // namespace KeyFinder
