#pragma once

#include <cstddef>

namespace KeyFinder {

// Keys counted from A: index = 2 x semitones above A, +1 for minor; 24 is
// silence (no tonal content at all).
enum key_t {
    A_MAJOR = 0,
    A_MINOR,
    B_FLAT_MAJOR,
    B_FLAT_MINOR,
    B_MAJOR,
    B_MINOR,
    C_MAJOR,
    C_MINOR,
    D_FLAT_MAJOR,
    D_FLAT_MINOR,
    D_MAJOR,
    D_MINOR,
    E_FLAT_MAJOR,
    E_FLAT_MINOR,
    E_MAJOR,
    E_MINOR,
    F_MAJOR,
    F_MINOR,
    G_FLAT_MAJOR,
    G_FLAT_MINOR,
    G_MAJOR,
    G_MINOR,
    A_FLAT_MAJOR,
    A_FLAT_MINOR,
    SILENCE
};

inline constexpr unsigned SEMITONES = 12;
inline constexpr unsigned OCTAVES = 6;
inline constexpr unsigned BANDS = SEMITONES * OCTAVES;
// C1; every band is one equal-tempered semitone above the previous (A4 = 440 Hz).
inline constexpr double FIRST_BAND_FREQUENCY = 32.7031956625748;
// Chroma bands start at C while keys start at A.
inline constexpr unsigned A_OFFSET_IN_OCTAVE = 9;

inline constexpr unsigned LOW_PASS_ORDER = 160;
inline constexpr double LOW_PASS_CUTOFF_FACTOR = 1.012;
inline constexpr double DECIMATION_HEADROOM = 1.10;

inline constexpr unsigned FRAME_SIZE = 16384;
inline constexpr unsigned HOP_SIZE = 4096;
inline constexpr double DIRECT_SK_STRETCH = 0.8;

double bandFrequency(unsigned band);
double lastBandFrequency();

} // namespace KeyFinder
