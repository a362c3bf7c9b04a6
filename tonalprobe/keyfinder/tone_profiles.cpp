/*
 * Builds the library's default major and minor key profiles by scaling twelve pitch-class weights
 * by each of six octave weights, laying the results out octave by octave. Each profile is built
 * once on first request and returned by reference after that.
 */
#include "tone_profiles.h"

#include "constants.h"

#include <array>

namespace KeyFinder {

namespace {

constexpr std::array<double, OCTAVES> octaveWeights = {0.3999726755,       0.5563442524830065,
                                                       0.5249663634514354, 0.6084754838427773,
                                                       0.5989811568,       0.49072435317960994};

constexpr std::array<double, SEMITONES> majorWeights = {7.23900502618145, 3.50351166725159, 3.58445177536649,
                                                        2.84511816478676, 5.8189889211855,  4.55865057415321,
                                                        2.44778850545507, 6.9947319214683,  3.39106613673505,
                                                        4.55614256655143, 4.07392666663524, 4.45932757378887};

constexpr std::array<double, SEMITONES> minorWeights = {7.00255045060284, 3.14360279015997, 4.35904319714963,
                                                        5.40418120718934, 3.67234420879306, 4.08971184917798,
                                                        3.90791435991554, 6.19960288562316, 3.63424625625277,
                                                        2.87241191079876, 5.35467999794543, 3.83242038595048};

// The outer loop runs over octaves and the inner over pitch classes, so element o * weights.size()
// + p holds weights[p] * octaveWeights[o]; with 12 weights, element 12 is the tonic weight times
// the second octave weight.
std::vector<double> spread(const std::array<double, SEMITONES>& weights) {
    std::vector<double> profile;
    profile.reserve(BANDS);
    for (double octave : octaveWeights)
        for (double weight : weights)
            profile.push_back(weight * octave);
    return profile;
}

} // namespace

const std::vector<double>& toneProfileMajor() {
    // A function-local static is initialised once, even under concurrent first calls, and lives
    // until program exit.
    static const std::vector<double> profile = spread(majorWeights);
    return profile;
}

const std::vector<double>& toneProfileMinor() {
    static const std::vector<double> profile = spread(minorWeights);
    return profile;
}

} // namespace KeyFinder
