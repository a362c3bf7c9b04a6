#pragma once

#include <vector>

namespace KeyFinder {

// The built-in 72-value profiles: 6 octave blocks of 12 pitch-class weights,
// tonic first.
const std::vector<double>& toneProfileMajor();
const std::vector<double>& toneProfileMinor();

} // namespace KeyFinder
