#pragma once

#include "platform/window_control.h"

#include <optional>
#include <vector>

class AppWindowListener;
class PersistenceService;

// The main window's first geometry: the stored size (800 x 600 when absent)
// and the stored position when both coordinates are stored and it still lies
// on a screen, else centred.
class WindowSetup {
public:
    struct Stored {
        double width = 800;
        double height = 600;
        std::optional<double> x;
        std::optional<double> y;
    };

    static Stored read(const PersistenceService& settings);

    // True when the window's top strip (where its title bar is) overlaps a
    // screen enough to be grabbed: 100 px wide (the whole width when
    // narrower) and 15 px high.
    static bool reachable(const platform::WindowRect& window, const std::vector<platform::WindowRect>& screens);

    // The bounds to apply once the window can be shown, or none to keep it
    // centred.
    static std::optional<platform::WindowRect> storedBounds(const Stored& stored,
                                                            const std::vector<platform::WindowRect>& screens);

    // Before the window is shown: size, minimum size, and centring unless a
    // stored position will be applied.
    static void configure(platform::WindowControl& window, const Stored& stored);

    // The ready step: stored bounds, intercepted close, show, focus; only then
    // may the listener store geometry.
    static void ready(platform::WindowControl& window, const Stored& stored, AppWindowListener& listener);

    static constexpr double minimumWidth = 800;
    static constexpr double minimumHeight = 580;
};
