/*
 * Band b lies b equal-tempered semitones above FIRST_BAND_FREQUENCY, so band 12 is twice it.
 */
#include "constants.h"

#include <cmath>

namespace KeyFinder {

double bandFrequency(unsigned band) {
    return FIRST_BAND_FREQUENCY * std::pow(2.0, band / double(SEMITONES));
}

double lastBandFrequency() {
    return bandFrequency(BANDS - 1);
}

} // namespace KeyFinder
