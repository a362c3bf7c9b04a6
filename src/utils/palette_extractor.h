#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Reduces an image to a few representative colours and picks the ones that
// suit the usual roles of an accent: vibrant, light and dark vibrant, muted,
// light and dark muted, and the dominant (most common) colour. Plain C++ over
// 8-bit RGBA pixels, so it can run on any thread.
class PaletteExtractor {
public:
    struct Swatch {
        std::uint8_t r = 0, g = 0, b = 0;
        int population = 0; // pixels the colour stands for
        bool operator==(const Swatch&) const = default;
    };
    struct Palette {
        std::optional<Swatch> vibrant, lightVibrant, darkVibrant, muted, lightMuted, darkMuted, dominant;
        std::vector<Swatch> swatches; // every colour found, most common first
    };
    struct Settings {
        int maxColors = 16;
        // Pixels more transparent than this are not part of the picture.
        int minAlpha = 125;
        // Near-black and near-white say nothing about a cover's colour.
        double minLightness = 0.05;
        double maxLightness = 0.95;
    };

    static Palette extract(const std::uint8_t* rgba, int width, int height, const Settings& settings);
    static Palette extract(const std::uint8_t* rgba, int width, int height) {
        return extract(rgba, width, height, Settings{});
    }

    // HSL of a colour: hue in degrees, saturation and lightness 0..1.
    static void toHsl(std::uint8_t r, std::uint8_t g, std::uint8_t b, double& h, double& s, double& l);
};
