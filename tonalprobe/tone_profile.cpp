/*
 * Holds the command-line tool's alternative key profiles and picks a major and minor pair by name,
 * falling back to the library's built-in profiles.
 */
#include "tone_profile.h"

#include "keyfinder.h"

namespace Tonalprobe {

// These are the same six octave weights as the library's built-in profiles, so only the
// pitch-class weights differ.
const std::array<double, 6> octaveWeights = {0.3999726755,       0.5563442524830065, 0.5249663634514354,
                                             0.6084754838427773, 0.5989811568,       0.49072435317960994};

const PitchWeights edmaMajorWeights = {1.0,    0.2875, 0.502,  0.4048, 0.605,  0.5614,
                                       0.3205, 0.7966, 0.3159, 0.4506, 0.4202, 0.3889};
const PitchWeights edmaMinorWeights = {1.0,    0.3096, 0.4415, 0.5827, 0.3262, 0.4948,
                                       0.2889, 0.7804, 0.4328, 0.2903, 0.5331, 0.3217};
// A flat major set: within each octave every pitch class gets the same weight.
const PitchWeights edmmMajorWeights = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
const PitchWeights edmmMinorWeights = {1.0,    0.2321, 0.4415, 0.6962, 0.3262, 0.4948,
                                       0.2889, 0.7804, 0.4328, 0.2903, 0.5331, 0.3217};

std::vector<double> buildToneProfile(const PitchWeights& weights) {
    std::vector<double> profile;
    profile.reserve(octaveWeights.size() * weights.size());
    for (double octave : octaveWeights)
        for (double weight : weights)
            profile.push_back(weight * octave);
    return profile;
}

// Matching is exact and case-sensitive; an empty or unknown name, such as "EDMA", gets the
// library's profiles.
ToneProfiles chooseToneProfiles(const std::string& name) {
    if (name == "edma")
        return {buildToneProfile(edmaMajorWeights), buildToneProfile(edmaMinorWeights)};
    if (name == "edmm")
        return {buildToneProfile(edmmMajorWeights), buildToneProfile(edmmMinorWeights)};
    return {KeyFinder::toneProfileMajor(), KeyFinder::toneProfileMinor()};
}

} // namespace Tonalprobe
