#pragma once

#include <QString>

// Finds the FFmpeg program: beside the running executable, then in the
// development tree's platform folder, else the bare name "ffmpeg" for the
// search path. The lookup happens once; every later call returns the cached
// answer without touching the disk.
class FfmpegLocator {
public:
    static QString resolve();

    // The same search below `folder`, uncached.
    static QString resolveIn(const QString& folder);
};
