/*
 * Forwards title-bar window actions to the attached platform window control and mirrors its
 * maximised state into a property. While a window is attached this object is subscribed as its
 * listener, and each state event re-reads the state through _readState. Replacing the window, and
 * the destructor, unsubscribe from the previous window first.
 */
#include "widgets/window_chrome.h"

WindowChrome::~WindowChrome() {
    if (_window)
        _window->removeListener(this);
}

void WindowChrome::setWindowControl(platform::WindowControl* window) {
    if (_window == window)
        return;
    if (_window)
        _window->removeListener(this);
    _window = window;
    if (_window)
        _window->addListener(this);
    // Reading at once makes the flag match a newly attached window without waiting for its first
    // event; detaching sets it to false.
    _readState();
}

void WindowChrome::startMove() {
    if (_window)
        _window->startSystemMove();
}

void WindowChrome::startResize(WindowChrome::Edge edge) {
    // Out-of-range edges are ignored. The int cast keeps the enumerator's value, so Edge must list
    // edges in platform::WindowEdge's order.
    if (_window && edge >= Left && edge <= BottomRight)
        _window->startSystemResize(platform::WindowEdge(int(edge)));
}

void WindowChrome::minimize() {
    if (_window)
        _window->minimize();
}

void WindowChrome::maximize() {
    if (_window)
        _window->maximize();
}

void WindowChrome::unmaximize() {
    if (_window)
        _window->unmaximize();
}

void WindowChrome::toggleMaximized() {
    if (!_window)
        return;
    if (_window->state() == platform::WindowState::maximized)
        _window->unmaximize();
    else
        _window->maximize();
}

void WindowChrome::maximizeVertically() {
    if (_window)
        _window->maximizeVertically();
}

void WindowChrome::close() {
    if (_window)
        _window->close();
}

void WindowChrome::onWindowStateChange() { _readState(); }

void WindowChrome::_readState() {
    // Minimised keeps the last answer: a maximised window restored from the
    // task bar comes back maximised and must still offer "Restore".
    if (_window && _window->state() == platform::WindowState::minimized)
        return;
    // With no window attached, this is false.
    const bool maximized = _window && _window->state() == platform::WindowState::maximized;
    if (maximized == _maximized)
        return;
    _maximized = maximized;
    emit maximizedChanged();
}
