#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace KeyFinder {

// Maps the magnitude spectrum of one frame onto the 72 semitone bands: each
// band sums the bins around its centre under a raised-cosine kernel whose
// width is a fixed fraction of a semitone.
class ChromaTransform {
public:
    explicit ChromaTransform(double frameRate);
    // `magnitudes` holds FRAME_SIZE / 2 + 1 bins.
    std::vector<double> chromaVector(const double* magnitudes, unsigned binCount) const;

private:
    struct Band {
        unsigned firstBin = 0;
        std::vector<double> coefficients;
    };
    std::vector<Band> _bands;
};

class ChromaTransformFactory {
public:
    const ChromaTransform& getChromaTransform(double frameRate);

private:
    std::mutex _mutex;
    std::map<double, std::unique_ptr<ChromaTransform>> _transforms;
};

} // namespace KeyFinder
