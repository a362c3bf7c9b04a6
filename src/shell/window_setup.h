#pragma once

#include "platform/window_control.h"

#include <optional>
#include <vector>

class AppWindowListener;
class PersistenceService;
class QQuickWindow;

// The main window's first geometry: the stored size (800 x 600 when absent
// or not a size at all), fitted between the window's minimum and the
// desktop, and the stored position when both coordinates are stored and it
// still lies on a screen, else centred.
class WindowSetup {
public:
    struct Stored {
        double width = 800;
        double height = 600;
        std::optional<double> x;
        std::optional<double> y;
    };

    static Stored read(const PersistenceService& settings);

    // The stored size brought between the minimum size and the bounding box
    // of the screens: a size far beyond any screen would have the renderer
    // allocate surfaces it cannot hold. Without screens only the minimum
    // applies.
    static Stored fitted(const Stored& stored, const std::vector<platform::WindowRect>& screens);

    // True when the window's top strip (where its title bar is) overlaps a
    // screen enough to be grabbed: 100 px wide (the whole width when
    // narrower) and 15 px high.
    static bool reachable(const platform::WindowRect& window, const std::vector<platform::WindowRect>& screens);

    // The bounds to apply once the window can be shown (with the fitted
    // size), or none to keep it centred.
    static std::optional<platform::WindowRect> storedBounds(const Stored& stored,
                                                            const std::vector<platform::WindowRect>& screens);

    // Before the window is shown: minimum size, the fitted size, and centring
    // unless a stored position will be applied.
    static void configure(platform::WindowControl& window, const Stored& stored);

    // The ready step: stored bounds, intercepted close, show, focus; only then
    // may the listener store geometry, and only once it differs from this
    // first placement.
    static void ready(platform::WindowControl& window, const Stored& stored, AppWindowListener& listener);

    // Before the application object exists, for the window's drawing: no
    // depth or stencil buffer (the scene is flat, moved only by
    // translations, and clips with scissors, so both would only be cleared
    // every frame), and Mesa's software rasteriser given `rasterThreads`
    // threads rather than one per core, unless the user chose otherwise
    // through the same variables. The variable only that rasteriser reads
    // is taken back by graphicsReady().
    static void prepareGraphics();
    // Once `window` has set its graphics up: a rasteriser variable that
    // prepareGraphics() set is removed again, so that the programs this one
    // starts get their own default.
    static void graphicsReady(QQuickWindow& window);

    // Rasteriser threads (no more than the cores): a frame of the window is
    // cut in tiles that these threads draw, and every thread is woken and
    // waited for each frame, which costs more than it gains beyond a few.
    // Measured playing music: two already lose frames at full-HD size, four
    // cost about a tenth of a core more than three at 1600 x 900 for none
    // gained. Two would save a few points of a core at 800 x 600 and
    // 1600 x 900, but show a 30 fps clip full screen at 19 frames a second.
    static constexpr int rasterThreads = 3;

    static constexpr double minimumWidth = 800;
    static constexpr double minimumHeight = 580;
};
