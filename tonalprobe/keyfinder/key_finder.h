#pragma once

#include "audio_data.h"
#include "chroma_transform.h"
#include "constants.h"
#include "low_pass_filter.h"
#include "temporal_window.h"
#include "workspace.h"

#include <vector>

namespace KeyFinder {

// Turns audio into a chromagram and chroma vectors into keys. Audio may be
// handed over piece by piece: progressiveChromagram consumes what it can and
// keeps the rest in the workspace, finalChromagram flushes it.
class KeyFinder {
public:
    KeyFinder() = default;

    void progressiveChromagram(AudioData audio, Workspace& workspace);
    void finalChromagram(Workspace& workspace);

    key_t keyOfChromaVector(const std::vector<double>& chromaVector, const std::vector<double>& majorProfile,
                            const std::vector<double>& minorProfile) const;

    // The decimation factor used for a sample rate (at least 1).
    static unsigned decimationFactor(unsigned frameRate);

private:
    void _start(const AudioData& audio, Workspace& workspace);
    void _mixDown(const AudioData& audio, Workspace& workspace);
    void _decimate(Workspace& workspace, bool flush);
    void _analyseFrames(Workspace& workspace, bool flush);
    void _analyseFrame(Workspace& workspace, const double* frame, unsigned available);

    LowPassFilterFactory _lowPassFilterFactory;
    ChromaTransformFactory _chromaTransformFactory;
    TemporalWindowFactory _temporalWindowFactory;
};

} // namespace KeyFinder
