/*
 * Builds the mini window's size and limits from the stored width and the mode. Audio mode has a
 * fixed height and no aspect ratio, while video mode derives its height from the clamped width.
 */
#include "modules/miniplayer/mini_player_geometry.h"

#include <algorithm>
#include <cmath>

MiniPlayerGeometry MiniPlayerGeometry::forMode(double storedWidth, bool video) {
    MiniPlayerGeometry g;
    // A width that is not a number (a damaged setting) counts as the smallest.
    const double w = std::isfinite(storedWidth) ? storedWidth : 0;
    if (!video) {
        g.minimumWidth = 260;
        g.maximumWidth = 560;
        g.minimumHeight = g.maximumHeight = audioHeight;
        g.width = int(std::lround(std::clamp(w, 260.0, 560.0)));
        g.height = audioHeight;
        return g;
    }
    g.minimumWidth = 280;
    g.minimumHeight = 158;
    g.maximumWidth = 1280;
    g.maximumHeight = 720;
    const double width = std::clamp(w, 280.0, 1280.0);
    g.width = int(std::lround(width));
    // Example: width 400 gives a height of 225; width 1280 gives 720, the maximum.
    g.height = int(std::lround(std::clamp(9.0 * width / 16.0, 158.0, 720.0)));
    g.aspectRatio = 16.0 / 9.0;
    return g;
}
