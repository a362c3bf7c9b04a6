#include "modules/miniplayer/mini_player_controller.h"

#include "modules/miniplayer/mini_player_geometry.h"
#include "platform/window_resize_wait.h"
#include "platform/window_state_wait.h"
#include "shell/window_setup.h"
#include "state/app_state.h"
#include "state/persistence_service.h"
#include "utils/async.h"
#include "utils/service_registry.h"
#include "widgets/window_chrome.h"

#include <QTimer>

MiniPlayerController::MiniPlayerController(QObject* parent) : QObject(parent) {}

void MiniPlayerController::setAppState(AppState* state) { _state = state; }

platform::WindowControl* MiniPlayerController::_windowControl() const {
    return _window ? _window : ServiceRegistry::get<WindowChrome>()->windowControl();
}

AppState* MiniPlayerController::_appState() const {
    return _state ? _state.data() : ServiceRegistry::get<AppState>();
}

void MiniPlayerController::setVideo(bool video) {
    if (video == _video)
        return;
    _video = video;
    emit videoChanged();
    // Before the first application enter() reads the mode itself.
    if (!_applied || _left || _switchQueued)
        return;
    // After the frame, so the window being replaced has gone first; several
    // flips in one turn apply once, for the mode they end in.
    _switchQueued = true;
    QTimer::singleShot(0, this, [this] {
        _switchQueued = false;
        if (!_left && _video != _appliedVideo)
            _apply();
    });
}

void MiniPlayerController::enter() {
    if (_entered)
        return;
    _entered = true;
    fireAndForget(_enter(), QStringLiteral("mini player entry"));
}

QCoro::Task<> MiniPlayerController::_enter() {
    QPointer<MiniPlayerController> self(this);
    platform::WindowControl* window = _windowControl();
    if (!window)
        co_return;
    using S = platform::WindowState;
    _wasMaximized = window->state() == S::maximized;
    // Entering from video full screen has already asked the window to leave
    // it, and the window may report the normal state at once, before the
    // window manager has given the old size back.
    AppState* state = _appState();
    const bool wasFullScreen = window->state() == S::fullScreen || (state && state->miniLeftFullscreen());
    const platform::WindowRect screenSized = window->geometry();
    if (_wasMaximized)
        window->unmaximize();
    // Entering left full screen or asked to unmaximise: until the window says
    // it is normal its geometry is the screen's, and leaving would restore
    // the main window at screen size.
    const bool answered =
        co_await waitForWindowState(*window, [](S s) { return s != S::maximized && s != S::fullScreen; });
    if (!self || _left)
        co_return;
    // X11 may say "normal" before the old size is back: the geometry would
    // still be the screen's, and leaving would restore a screen-sized window.
    // A window manager that never answered is not waited for twice.
    if (answered && (_wasMaximized || wasFullScreen)) {
        co_await waitForWindowResize(*window, screenSized);
        if (!self || _left)
            co_return;
    }
    // Where the window system has the window: Qt's own position can still
    // be the one from before the window manager placed the window, and
    // leaving would then put the main window there.
    const platform::WindowRect main = window->placedGeometry();
    _mainSize = QSizeF(main.width, main.height);
    _mainPosition = QPointF(main.x, main.y);
    _apply();
}

void MiniPlayerController::_apply() {
    platform::WindowControl* window = _windowControl();
    AppState* state = _appState();
    if (!window || !state)
        return;
    _appliedVideo = _video;
    const MiniPlayerGeometry g = MiniPlayerGeometry::forMode(state->miniPlayerWidth(), _appliedVideo);
    window->setResizable(true);
    window->setAspectRatio(g.aspectRatio);
    window->setMinimumSize(g.minimumWidth, g.minimumHeight);
    window->setMaximumSize(g.maximumWidth, g.maximumHeight);
    window->setAlwaysOnTop(true);
    const std::optional<QPointF> stored = PersistenceService(_store).loadMiniPlayerPosition();
    const platform::WindowRect bounds{stored ? stored->x() : 0, stored ? stored->y() : 0, double(g.width),
                                      double(g.height)};
    // A position on a screen no longer attached would open the mini window
    // where nobody can reach it: count it as none. Without one the window
    // keeps its top-left corner, given as the window system has it: a
    // resize alone moves the window to wherever Qt believes it is.
    if (stored && WindowSetup::reachable(bounds, window->screens())) {
        window->setBounds(bounds);
    } else {
        const platform::WindowRect placed = window->placedGeometry();
        window->setBounds({placed.x, placed.y, double(g.width), double(g.height)});
    }
    if (!_applied) {
        _applied = true;
        emit appliedChanged();
    }
}

void MiniPlayerController::restore() {
    if (_left)
        return;
    _left = true;
    if (platform::WindowControl* window = _windowControl()) {
        const platform::WindowRect mini = window->placedGeometry();
        PersistenceService(_store).saveMiniPlayerPosition(QPointF(mini.x, mini.y));
    }
    if (AppState* state = _appState())
        state->exitMiniPlayer(_mainSize.value_or(QSizeF(fallbackWidth, fallbackHeight)),
                              _mainPosition.value_or(QPointF(fallbackX, fallbackY)), _wasMaximized);
}
