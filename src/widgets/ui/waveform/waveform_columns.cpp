/*
 * Turns waveform buckets into the columns visible around a centred playhead. waveformGroup() picks
 * how many buckets share a column. waveformColumns() finds the loudest filled bucket and derives
 * the visible bucket range from the scroll position. It then reduces each group to a peak and an
 * rms, both scaled to that loudest bucket.
 */
#include "widgets/ui/waveform/waveform_columns.h"

#include <algorithm>
#include <cmath>

int waveformGroup(double pxPerBucket) {
    if (!(pxPerBucket > 0) || !std::isfinite(pxPerBucket))
        return 1;
    // At 0.25 px per bucket, four buckets share a column. At 3 px per bucket, 1/3 rounds to 0 and
    // the floor of 1 applies.
    return std::max(int(std::lround(1.0 / pxPerBucket)), 1);
}

std::vector<WaveformColumn> waveformColumns(const WaveformData& data, double progress, double width, double b) {
    std::vector<WaveformColumn> out;
    const int n = std::min({int(data.min.size()), int(data.max.size()), int(data.filled.size())});
    if (n == 0 || !(width > 0) || !(b > 0) || !std::isfinite(b) || !std::isfinite(progress))
        return out;
    auto amp = [&](int i) { return std::max(std::abs(data.min[i]), std::abs(data.max[i])); };
    double top = 0;
    for (int i = 0; i < n; ++i)
        if (data.filled[i])
            top = std::max(top, double(amp(i)));
    if (top <= 0.001)
        top = 1.0; // a silent file stays flat
    const int g = waveformGroup(b);
    // x0 is where bucket 0 starts. Take progress 0.5 of 1000 buckets at 2 px on an 800 px strip:
    // x0 = 400 - 1000 = -600.
    const double x0 = width / 2 - progress * n * b;
    long long first = std::max<long long>((long long)std::floor(-x0 / b) - g, 0);
    // Rounding down to a multiple of g ties the group boundaries to the file, so columns keep
    // their shape as the strip scrolls.
    first -= first % g;
    const long long last = std::min<long long>(n - 1, (long long)std::ceil((width - x0) / b) + g);
    if (last >= first)
        out.reserve(size_t((last - first) / g + 1));
    for (long long j = first; j <= last; j += g) {
        const int end = int(std::min<long long>(j + g - 1, n - 1));
        double peak = 0, sumSquares = 0;
        int filled = 0;
        for (int i = int(j); i <= end; ++i) {
            if (!data.filled[i])
                continue;
            ++filled;
            peak = std::max(peak, double(amp(i)));
            sumSquares += (double(data.min[i]) * data.min[i] + double(data.max[i]) * data.max[i]) / 2;
        }
        double rms = filled ? std::sqrt(sumSquares / filled) : 0.0;
        if (filled) {
            peak = std::clamp(peak / top, 0.0, 1.0);
            rms = std::clamp(rms / top, 0.0, 1.0);
        }
        // x is the centre of buckets j..end, each b wide, shifted by x0.
        out.push_back({((double(j) + end) / 2 + 0.5) * b + x0, peak, rms});
    }
    return out;
}
