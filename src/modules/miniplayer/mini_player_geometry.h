#pragma once

// The mini window's size and constraints for one mode. The stored width is
// clamped to the mode's range; the video height follows 16:9 within its own
// range. Sizes are whole pixels, since the window can take nothing else.
class MiniPlayerGeometry {
public:
    int width = 0;
    int height = 0;
    int minimumWidth = 0;
    int minimumHeight = 0;
    int maximumWidth = 0;
    int maximumHeight = 0;
    // Width over height; 0 for none.
    double aspectRatio = 0;

    static constexpr int audioHeight = 64;

    static MiniPlayerGeometry forMode(double storedWidth, bool video);

    bool operator==(const MiniPlayerGeometry&) const = default;
};
