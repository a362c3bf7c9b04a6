/*
 * Computes and applies the main window's first geometry from the stored settings. read() takes the
 * raw values, fitted() clamps the size, and reachable() and storedBounds() decide whether the
 * stored position is kept. configure() applies the result before the window is shown and ready()
 * after it can be shown. Also sets graphics environment variables before the application exists,
 * and removes the one it set itself once the scene graph is up.
 */
#include "shell/window_setup.h"

#include "shell/app_window_listener.h"
#include "state/persistence_service.h"

#include <QQuickWindow>
#include <QThread>

#include <algorithm>

namespace {

// Set by prepareGraphics() itself, not by the user.
bool rasterThreadsSetHere = false;

} // namespace

WindowSetup::Stored WindowSetup::read(const PersistenceService& settings) {
    Stored s;
    // A missing side falls back to the default, so a single stored side still yields a size: a
    // stored w of 1200 with no h gives 1200 x 600.
    const double width = settings.readReal(QStringLiteral("w")).value_or(s.width);
    const double height = settings.readReal(QStringLiteral("h")).value_or(s.height);
    // A size with a side of zero or less is not a size: it counts as none.
    if (width > 0 && height > 0) {
        s.width = width;
        s.height = height;
    }
    s.x = settings.readReal(QStringLiteral("x"));
    s.y = settings.readReal(QStringLiteral("y"));
    return s;
}

WindowSetup::Stored WindowSetup::fitted(const Stored& stored, const std::vector<platform::WindowRect>& screens) {
    Stored s = stored;
    s.width = std::max(s.width, minimumWidth);
    s.height = std::max(s.height, minimumHeight);
    if (screens.empty())
        return s;
    double left = screens.front().x, top = screens.front().y;
    double right = left + screens.front().width, bottom = top + screens.front().height;
    for (const auto& screen : screens) {
        left = std::min(left, screen.x);
        top = std::min(top, screen.y);
        right = std::max(right, screen.x + screen.width);
        bottom = std::max(bottom, screen.y + screen.height);
    }
    // The bounding box of all screens caps the size, but never below the minimum. With one 1024 x
    // 500 screen, a stored 2000 x 900 becomes 1024 x 580.
    s.width = std::min(s.width, std::max(right - left, minimumWidth));
    s.height = std::min(s.height, std::max(bottom - top, minimumHeight));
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
        // Only the top 30 px of the window, or all of it when shorter, is tested against each
        // screen. A 1000-wide window at x = -950 overlaps a screen at 0 by 50 px, short of the 100
        // needed, so it is not reachable there.
        const double bottom = std::min(w.y + std::min(stripHeight, w.height), s.y + s.height);
        if (right - left >= needWidth && bottom - top >= needHeight)
            return true;
    }
    return false;
}

std::optional<platform::WindowRect> WindowSetup::storedBounds(const Stored& stored,
                                                              const std::vector<platform::WindowRect>& screens) {
    // Both coordinates are needed; one without the other counts as no stored position.
    if (!stored.x || !stored.y)
        return std::nullopt;
    const Stored s = fitted(stored, screens);
    const platform::WindowRect bounds{*s.x, *s.y, s.width, s.height};
    if (!reachable(bounds, screens))
        return std::nullopt;
    return bounds;
}

void WindowSetup::configure(platform::WindowControl& window, const Stored& stored) {
    const std::vector<platform::WindowRect> screens = window.screens();
    const Stored s = fitted(stored, screens);
    window.setMinimumSize(minimumWidth, minimumHeight);
    window.setSize(s.width, s.height);
    // Centres only when storedBounds() gives nothing, which is the same test ready() uses to
    // decide whether to move the window to the stored bounds.
    if (!storedBounds(stored, screens))
        window.centre();
}

void WindowSetup::ready(platform::WindowControl& window, const Stored& stored, AppWindowListener& listener) {
    if (const auto bounds = storedBounds(stored, window.screens()))
        window.setBounds(*bounds);
    // What the set-up asked for; the window manager's placement events bring
    // the window there after show(), and those are not the user's.
    listener.setPlacement(window.geometry());
    window.setPreventClose(true);
    window.show();
    window.focus();
    listener.setReady(true);
}

void WindowSetup::prepareGraphics() {
    for (const char* name : {"QSG_NO_DEPTH_BUFFER", "QSG_NO_STENCIL_BUFFER"})
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "1");
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS")) {
        qputenv("LP_NUM_THREADS", QByteArray::number(std::min(rasterThreads, QThread::idealThreadCount())));
        rasterThreadsSetHere = true;
    }
}

void WindowSetup::graphicsReady(QQuickWindow& window) {
    auto release = [] {
        // The exchange clears the flag, so the variable is unset at most once, and never when the
        // user set it.
        if (std::exchange(rasterThreadsSetHere, false))
            qunsetenv("LP_NUM_THREADS");
    };
    if (window.isSceneGraphInitialized())
        release();
    else
        QObject::connect(&window, &QQuickWindow::sceneGraphInitialized, &window, release, Qt::SingleShotConnection);
}
