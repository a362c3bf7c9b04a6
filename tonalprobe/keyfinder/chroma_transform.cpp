/*
 * Precomputes, for one frame rate, a sparse weighting kernel for each of the 72 bands and applies
 * it to frame spectra. The factory builds each transform once per rate under a mutex and hands out
 * references that stay valid as long as the factory lives.
 */
#include "chroma_transform.h"

#include "constants.h"

#include <cmath>
#include <numbers>

namespace KeyFinder {

ChromaTransform::ChromaTransform(double frameRate) : _bands(BANDS) {
    const double pi = std::numbers::pi;
    const double semitone = std::pow(2.0, 1.0 / SEMITONES) - 1.0;
    for (unsigned b = 0; b < BANDS; ++b) {
        const double frequency = bandFrequency(b);
        // Example at the decimated rate 4410 Hz: band 0 (32.70 Hz) centres on bin 121.5 with a
        // width of about 5.78 bins, covering bins 119 to 124.
        const double centreBin = frequency * FRAME_SIZE / frameRate;
        const double width = centreBin * DIRECT_SK_STRETCH * semitone;
        const double start = centreBin - width / 2.0;
        const double first = std::ceil(start);
        const double last = std::floor(start + width);
        Band& band = _bands[b];
        // Bands whose kernel lies wholly above the highest bin stay empty.
        if (!(width > 0.0) || last < first || first > FRAME_SIZE / 2)
            continue;
        std::vector<double> coefficients;
        double sum = 0.0;
        for (double k = first; k <= last; k += 1.0) {
            // Raised cosine: zero at the kernel edges, peaking at 2 in its middle.
            const double c = 1.0 - std::cos(2.0 * pi * (k - start) / width);
            coefficients.push_back(c);
            sum += c;
        }
        if (!(sum > 0.0))
            continue;
        // The weights are scaled so that each band's weights sum to its frequency.
        for (auto& c : coefficients)
            c = c / sum * frequency;
        band.firstBin = static_cast<unsigned>(first);
        band.coefficients = std::move(coefficients);
    }
}

std::vector<double> ChromaTransform::chromaVector(const double* magnitudes, unsigned binCount) const {
    std::vector<double> chroma(BANDS, 0.0);
    for (unsigned b = 0; b < BANDS; ++b) {
        const Band& band = _bands[b];
        double value = 0.0;
        for (std::size_t i = 0; i < band.coefficients.size(); ++i) {
            const std::size_t bin = static_cast<std::size_t>(band.firstBin) + i;
            if (bin >= binCount)
                break; // bands above the decimated Nyquist frequency stay empty
            value += magnitudes[bin] * band.coefficients[i];
        }
        chroma[b] = value;
    }
    return chroma;
}

const ChromaTransform& ChromaTransformFactory::getChromaTransform(double frameRate) {
    std::lock_guard lock(_mutex);
    // operator[] inserts an empty slot on the first request for a rate, which the check below
    // fills.
    auto& slot = _transforms[frameRate];
    if (!slot)
        slot = std::make_unique<ChromaTransform>(frameRate);
    return *slot;
}

} // namespace KeyFinder
