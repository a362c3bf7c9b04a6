#include "shell/window_setup.h"

#include "shell/app_window_listener.h"
#include "state/persistence_service.h"

#include <algorithm>

WindowSetup::Stored WindowSetup::read(const PersistenceService& settings) {
    Stored s;
    s.width = settings.readReal(QStringLiteral("w")).value_or(800);
    s.height = settings.readReal(QStringLiteral("h")).value_or(600);
    s.x = settings.readReal(QStringLiteral("x"));
    s.y = settings.readReal(QStringLiteral("y"));
    return s;
}

bool WindowSetup::reachable(const platform::WindowRect& w, const std::vector<platform::WindowRect>& screens) {
    constexpr double stripHeight = 30;
    const double needWidth = std::min(100.0, w.width);
    const double needHeight = std::min(15.0, w.height);
    for (const auto& s : screens) {
        const double left = std::max(w.x, s.x);
        const double right = std::min(w.x + w.width, s.x + s.width);
        const double top = std::max(w.y, s.y);
        const double bottom = std::min(w.y + std::min(stripHeight, w.height), s.y + s.height);
        if (right - left >= needWidth && bottom - top >= needHeight)
            return true;
    }
    return false;
}

std::optional<platform::WindowRect> WindowSetup::storedBounds(const Stored& s,
                                                              const std::vector<platform::WindowRect>& screens) {
    if (!s.x || !s.y)
        return std::nullopt;
    const platform::WindowRect bounds{*s.x, *s.y, s.width, s.height};
    if (!reachable(bounds, screens))
        return std::nullopt;
    return bounds;
}

void WindowSetup::configure(platform::WindowControl& window, const Stored& stored) {
    window.setMinimumSize(minimumWidth, minimumHeight);
    window.setSize(stored.width, stored.height);
    if (!storedBounds(stored, window.screens()))
        window.centre();
}

void WindowSetup::ready(platform::WindowControl& window, const Stored& stored, AppWindowListener& listener) {
    if (const auto bounds = storedBounds(stored, window.screens()))
        window.setBounds(*bounds);
    window.setPreventClose(true);
    window.show();
    window.focus();
    listener.setReady(true);
}
