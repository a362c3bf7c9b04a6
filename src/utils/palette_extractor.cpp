/*
 * Quantises RGBA pixels to 32 levels per channel, groups the used bins by median cut, averages
 * each box into a swatch, then scores swatches against six saturation and lightness targets.
 * extract drops pixels by alpha and lightness, fills the histogram, splits boxes in two passes and
 * sorts swatches by population. It then assigns roles in a fixed order, and a swatch taken by one
 * role is not offered to later roles. toHsl serves both the pixel filter and the scoring.
 */
#include "utils/palette_extractor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Five bits per channel gives 32 levels and 32768 bins.
constexpr int bits = 5;
constexpr int levels = 1 << bits;

struct Bin {
    int count = 0;
    // Keeping the 8-bit sums makes each swatch the mean of its real pixels, not a bin centre.
    std::int64_t r = 0, g = 0, b = 0; // sums of the real values
};

// Red takes the top five bits, then green, then blue: (1,2,3) gives 1024 + 64 + 3 = 1091.
int binIndex(int qr, int qg, int qb) {
    return (qr << (2 * bits)) | (qg << bits) | qb;
}

// A box of quantised colours for median cut.
struct Box {
    std::vector<int> colors; // bin indices
    int population = 0;
    std::array<int, 3> lo{}, hi{};

    // Rebuilds bounds and population from colors, so it must follow any change to colors, as split
    // does. lo starts above and hi below every level so the first colour sets both.
    void fit(const std::vector<Bin>& bins) {
        lo = {levels, levels, levels};
        hi = {-1, -1, -1};
        population = 0;
        for (int c : colors) {
            const int q[3] = {c >> (2 * bits), (c >> bits) & (levels - 1), c & (levels - 1)};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], q[k]);
                hi[k] = std::max(hi[k], q[k]);
            }
            population += bins[size_t(c)].count;
        }
    }
    // Counts quantised cells, not pixels: a box spanning 0..3 on every axis has volume 64.
    int volume() const { return (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1); }
    // A single bin cannot be split, however many pixels it holds.
    bool canSplit() const { return colors.size() > 1; }
};

int component(int c, int k) {
    return k == 0 ? c >> (2 * bits) : k == 1 ? (c >> bits) & (levels - 1) : c & (levels - 1);
}

// Splits at the population median along the longest side.
Box split(Box& box, const std::vector<Bin>& bins) {
    // On equal sides the lowest axis, red first, is kept, since only a strictly longer side
    // replaces it.
    int axis = 0;
    int longest = -1;
    for (int k = 0; k < 3; ++k) {
        if (box.hi[k] - box.lo[k] > longest) {
            longest = box.hi[k] - box.lo[k];
            axis = k;
        }
    }
    // Ties along the axis fall back to bin index, so the order and thus the cut are deterministic.
    std::sort(box.colors.begin(), box.colors.end(), [axis](int a, int b) {
        const int ca = component(a, axis), cb = component(b, axis);
        return ca != cb ? ca < cb : a < b;
    });
    // Counts 5, 1, 1, 1 give population 8 and half 4; the first colour already reaches 4, so cut
    // is 1, giving {5} and {1,1,1}.
    const int half = box.population / 2;
    int running = 0;
    size_t cut = 1;
    for (size_t i = 0; i < box.colors.size(); ++i) {
        running += bins[size_t(box.colors[i])].count;
        if (running >= half) {
            cut = i + 1;
            break;
        }
    }
    // Both halves keep at least one colour.
    cut = std::clamp<size_t>(cut, 1, box.colors.size() - 1);
    Box other;
    other.colors.assign(box.colors.begin() + std::ptrdiff_t(cut), box.colors.end());
    box.colors.resize(cut);
    box.fit(bins);
    other.fit(bins);
    return other;
}

// A role's allowed saturation and lightness ranges and the ideal value inside each.
struct Target {
    double minS, targetS, maxS;
    double minL, targetL, maxL;
};
// The weights sum to 1 and each term lies in 0..1, so a score lies in 0..1.
constexpr double weightSaturation = 0.24;
constexpr double weightLightness = 0.52;
constexpr double weightPopulation = 0.24;

constexpr Target vibrantT{0.35, 1.0, 1.0, 0.3, 0.5, 0.7};
constexpr Target lightVibrantT{0.35, 1.0, 1.0, 0.55, 0.74, 1.0};
constexpr Target darkVibrantT{0.35, 1.0, 1.0, 0.0, 0.26, 0.45};
constexpr Target mutedT{0.0, 0.3, 0.4, 0.3, 0.5, 0.7};
constexpr Target lightMutedT{0.0, 0.3, 0.4, 0.55, 0.74, 1.0};
constexpr Target darkMutedT{0.0, 0.3, 0.4, 0.0, 0.26, 0.45};

} // namespace

void PaletteExtractor::toHsl(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8, double& h, double& s,
                             double& l) {
    // Pure blue (0,0,255): max is blue, d = 1, l = 0.5, s = 1, h = (0 - 0) + 4 = 4, times 60 is
    // 240.
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double d = mx - mn;
    l = (mx + mn) / 2;
    // d is zero for every grey, and also whenever l is 0 or 1, so the saturation divisor below is
    // never zero.
    if (d == 0) {
        h = 0;
        s = 0;
        return;
    }
    s = d / (1 - std::fabs(2 * l - 1));
    if (mx == r)
        h = std::fmod((g - b) / d, 6.0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h *= 60;
    // fmod keeps the sign of g - b: (255,0,128) gives about -30 degrees, lifted to about 330.
    if (h < 0)
        h += 360;
}

PaletteExtractor::Palette PaletteExtractor::extract(const std::uint8_t* rgba, int width, int height,
                                                    const Settings& settings) {
    Palette out;
    // Null or empty input yields no swatches and no roles, dominant included.
    if (!rgba || width <= 0 || height <= 0)
        return out;

    std::vector<Bin> bins(size_t(1) << (3 * bits));
    // Computed in size_t rather than int; rgba must hold 4 * width * height tightly packed bytes.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgba + 4 * i;
        if (p[3] < settings.minAlpha)
            continue;
        double h, s, l;
        toHsl(p[0], p[1], p[2], h, s, l);
        // The bounds are exclusive: a lightness of exactly 0.05 is dropped as well.
        if (l <= settings.minLightness || l >= settings.maxLightness)
            continue;
        // The top five bits of each channel pick the bin: 200 maps to level 25.
        Bin& bin = bins[size_t(binIndex(p[0] >> (8 - bits), p[1] >> (8 - bits), p[2] >> (8 - bits)))];
        ++bin.count;
        bin.r += p[0];
        bin.g += p[1];
        bin.b += p[2];
    }

    Box all;
    for (int c = 0; c < int(bins.size()); ++c)
        if (bins[size_t(c)].count > 0)
            all.colors.push_back(c);
    // When every pixel was filtered out, the palette stays empty.
    if (all.colors.empty())
        return out;
    all.fit(bins);

    // Median cut: first by population, so that large areas get their own
    // colours, then by population times volume, so that small but distinct
    // areas are not swallowed by a large box.
    std::vector<Box> boxes{all};
    // maxColors of zero or less is treated as 1, leaving one box.
    const int maxColors = std::max(1, settings.maxColors);
    auto splitBest = [&](auto key) {
        int best = -1;
        double bestKey = -1;
        for (int i = 0; i < int(boxes.size()); ++i) {
            if (!boxes[size_t(i)].canSplit())
                continue;
            const double k = key(boxes[size_t(i)]);
            if (k > bestKey) {
                bestKey = k;
                best = i;
            }
        }
        if (best < 0)
            return false;
        Box other = split(boxes[size_t(best)], bins);
        boxes.push_back(std::move(other));
        return true;
    };
    // With 16 colours the first pass splits up to 12 boxes by population and the second up to 16
    // by population times volume. Either pass stops early when no box has two bins.
    const int byPopulation = std::max(1, maxColors * 3 / 4);
    while (int(boxes.size()) < byPopulation && splitBest([](const Box& b) { return double(b.population); })) {
    }
    while (int(boxes.size()) < maxColors &&
           splitBest([](const Box& b) { return double(b.population) * double(b.volume()); })) {
    }

    for (const Box& box : boxes) {
        std::int64_t r = 0, g = 0, b = 0;
        int n = 0;
        for (int c : box.colors) {
            const Bin& bin = bins[size_t(c)];
            r += bin.r;
            g += bin.g;
            b += bin.b;
            n += bin.count;
        }
        if (n == 0)
            continue;
        // Adding n / 2 rounds the mean to nearest rather than down.
        out.swatches.push_back(
            {std::uint8_t((r + n / 2) / n), std::uint8_t((g + n / 2) / n), std::uint8_t((b + n / 2) / n), n});
    }
    // The stable sort keeps boxes of equal population in their split order.
    std::stable_sort(out.swatches.begin(), out.swatches.end(),
                     [](const Swatch& a, const Swatch& b) { return a.population > b.population; });
    // The most populous swatch is chosen without role ranges and can still be picked by a role.
    out.dominant = out.swatches.front();
    const int maxPopulation = out.dominant->population;

    std::vector<bool> used(out.swatches.size(), false);
    auto pick = [&](const Target& t) -> std::optional<Swatch> {
        int best = -1;
        double bestScore = -1;
        for (size_t i = 0; i < out.swatches.size(); ++i) {
            if (used[i])
                continue;
            const Swatch& sw = out.swatches[i];
            double h, s, l;
            toHsl(sw.r, sw.g, sw.b, h, s, l);
            if (s < t.minS || s > t.maxS || l < t.minL || l > t.maxL)
                continue;
            // Against vibrant, a swatch with s 0.8, l 0.5 and half the top population scores 0.24
            // * 0.8 + 0.52 * 1 + 0.24 * 0.5 = 0.832.
            const double score = weightSaturation * (1 - std::fabs(s - t.targetS)) +
                                 weightLightness * (1 - std::fabs(l - t.targetL)) +
                                 weightPopulation * (double(sw.population) / maxPopulation);
            if (score > bestScore) {
                bestScore = score;
                best = int(i);
            }
        }
        // When no unused swatch falls inside the ranges, the role stays empty.
        if (best < 0)
            return std::nullopt;
        used[size_t(best)] = true;
        return out.swatches[size_t(best)];
    };
    // A swatch fitting several roles goes to the first one asked for, so this order decides ties
    // between roles.
    out.vibrant = pick(vibrantT);
    out.lightVibrant = pick(lightVibrantT);
    out.darkVibrant = pick(darkVibrantT);
    out.muted = pick(mutedT);
    out.lightMuted = pick(lightMutedT);
    out.darkMuted = pick(darkMutedT);
    return out;
}
