#pragma once

#include "player/audio_feeds.h"

#include <vector>

// One drawn column of the overview waveform: its centre and its peak and
// rms, both normalised to the file's loudest filled bucket.
struct WaveformColumn {
    double x;
    double peak;
    double rms;
};

// Buckets per column for a zoom of `pxPerBucket`: about one pixel per column
// zoomed out, one bucket per column zoomed in.
int waveformGroup(double pxPerBucket);

// The columns of a W px wide strip whose playhead (at W / 2) stands at
// `progress` of the file: only the visible ones plus one group on each side.
// Empty for no buckets, no width, or a zoom that is not a positive number.
std::vector<WaveformColumn> waveformColumns(const WaveformData& data, double progress, double width,
                                            double pxPerBucket);
