#include "shell/app_window_listener.h"

#include "utils/service_registry.h"
#include "state/settings_store.h"
#include "state/app_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
bool sameSize(const platform::WindowRect& a, const platform::WindowRect& b) {
    return std::lround(a.width) == std::lround(b.width) && std::lround(a.height) == std::lround(b.height);
}
bool samePixels(const platform::WindowRect& a, const platform::WindowRect& b) {
    return std::lround(a.x) == std::lround(b.x) && std::lround(a.y) == std::lround(b.y) && sameSize(a, b);
}
} // namespace

AppWindowListener::AppWindowListener(QObject* parent) : QObject(parent) {
    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(saveDelayMs);
    connect(&_saveTimer, &QTimer::timeout, this, &AppWindowListener::_save);
    _exit = [](int code) {
        // Every setting is stored when it changes, so nothing is left to do.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    };
}

AppWindowListener* AppWindowListener::instance() { return ServiceRegistry::get<AppWindowListener>(); }

void AppWindowListener::setAppState(AppState* state) { _appState = state; }

SettingsStore& AppWindowListener::_settings() { return _store ? *_store : *ServiceRegistry::get<SettingsStore>(); }

void AppWindowListener::_debouncedSave() {
    // The set-up's placement is not the user's, but once the window has had
    // another size (the mini player, full screen) the way back is: the save
    // that would have seen the other geometry may never have run, when the
    // window came back within the delay. Only the size counts here: while
    // the window manager puts its frame round the window, the window system
    // can report the window for a moment at another place (0,0 under
    // openbox on a busy machine), at the size it was given.
    if (_placement && _ready && _window && !sameSize(_window->placedGeometry(), *_placement))
        _placement.reset();
    _saveTimer.start();
}

void AppWindowListener::onWindowClose() {
    // A geometry change of the last 300 ms is dropped on purpose.
    _saveTimer.stop();
    _exit(0);
}

void AppWindowListener::_save() {
    if (!_ready || !_window || _window->state() != platform::WindowState::normal)
        return;
    const platform::WindowRect g = _window->placedGeometry();
    if (_placement) {
        if (samePixels(g, *_placement))
            return;
        _placement.reset();
    }
    SettingsStore& store = _settings();
    if (!_appState || !_appState->miniPlayer()) {
        store.setValue(QStringLiteral("w"), g.width);
        store.setValue(QStringLiteral("h"), g.height);
        store.setValue(QStringLiteral("x"), g.x);
        store.setValue(QStringLiteral("y"), g.y);
    } else {
        store.setValue(QStringLiteral("mini_x"), g.x);
        store.setValue(QStringLiteral("mini_y"), g.y);
        store.setValue(QStringLiteral("miniPlayerWidth"), g.width);
        _appState->setMiniPlayerWidth(g.width);
    }
}
