/*
 * These read buckets with bounds checks: with no snapshot, or with an index outside the arrays,
 * they return 0 or false instead of indexing.
 */
#include "player/waveform_summary.h"

float WaveformSummary::minAt(int bucket) const {
    return _data && bucket >= 0 && bucket < _data->size() ? _data->min[bucket] : 0.0f;
}

float WaveformSummary::maxAt(int bucket) const {
    return _data && bucket >= 0 && bucket < _data->size() ? _data->max[bucket] : 0.0f;
}

bool WaveformSummary::filledAt(int bucket) const {
    return _data && bucket >= 0 && bucket < _data->filled.size() && _data->filled[bucket] != 0;
}
