#pragma once

#include <array>
#include <string>
#include <vector>

namespace Tonalprobe {

using PitchWeights = std::array<double, 12>;

extern const std::array<double, 6> octaveWeights;
extern const PitchWeights edmaMajorWeights;
extern const PitchWeights edmaMinorWeights;
extern const PitchWeights edmmMajorWeights;
extern const PitchWeights edmmMinorWeights;

// 72 values: element [o * 12 + p] = weights[p] * octaveWeights[o].
std::vector<double> buildToneProfile(const PitchWeights& weights);

struct ToneProfiles {
    std::vector<double> major;
    std::vector<double> minor;
};

// "edma", "edmm", or anything else for the library's own profiles.
ToneProfiles chooseToneProfiles(const std::string& name);

} // namespace Tonalprobe
