/*
 * Waits for a window's geometry to differ from a given rectangle. If it already differs, the wait
 * returns at once; otherwise a WindowResizeWaiter emits changed from its move and resize
 * callbacks, and that signal is awaited up to the cap.
 */
#include "platform/window_resize_wait.h"

#include <qcoro/qcorosignal.h>

WindowResizeWaiter::WindowResizeWaiter(platform::WindowControl& window, platform::WindowRect from)
    : _window(window), _from(from) {
    _window.addListener(this);
}

WindowResizeWaiter::~WindowResizeWaiter() { _window.removeListener(this); }

void WindowResizeWaiter::_check() {
    if (!(_window.geometry() == _from))
        emit changed();
}

QCoro::Task<bool> waitForWindowResize(platform::WindowControl& window, platform::WindowRect from,
                                      std::chrono::milliseconds cap) {
    // Checked before listening, so a change that happened before the call is not missed.
    if (!(window.geometry() == from))
        co_return true;
    WindowResizeWaiter waiter(window, from);
    const auto result = co_await qCoro(&waiter, &WindowResizeWaiter::changed, cap);
    // No value means the cap ran out; in either case the waiter's destructor removes the listener.
    co_return result.has_value();
}
