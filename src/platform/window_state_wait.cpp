/*
 * Waits until a window's state satisfies a predicate. The current state is tested first; otherwise
 * a WindowStateWaiter listens for state-change callbacks and emits reached once the predicate
 * accepts the new state, and that signal is awaited up to the cap.
 */
#include "platform/window_state_wait.h"

#include <qcoro/qcorosignal.h>

// Registers as a listener at once and deregisters in the destructor, so the window must outlive
// it.
WindowStateWaiter::WindowStateWaiter(platform::WindowControl& window,
                                     std::function<bool(platform::WindowState)> accept)
    : _window(window), _accept(std::move(accept)) {
    _window.addListener(this);
}

WindowStateWaiter::~WindowStateWaiter() { _window.removeListener(this); }

void WindowStateWaiter::onWindowStateChange() {
    if (_accept(_window.state()))
        emit reached();
}

QCoro::Task<bool> waitForWindowState(platform::WindowControl& window,
                                     std::function<bool(platform::WindowState)> accept,
                                     std::chrono::milliseconds cap) {
    // `accept` is called here before it is moved into the waiter, which is the reason for this
    // order.
    if (accept(window.state()))
        co_return true;
    WindowStateWaiter waiter(window, std::move(accept));
    // Each state change calls `accept` again, so intermediate states it rejects are skipped.
    const auto result = co_await qCoro(&waiter, &WindowStateWaiter::reached, cap);
    co_return result.has_value();
}
