#pragma once

#include "platform/window_control.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// Waits until the window reports a state that accept() takes. X11 answers a
// maximise or restore some time after the call that asked for it, so whoever
// reads the geometry next has to wait for the answer; a window manager that
// never answers costs at most the cap. True when the state came, false when
// the cap ran out first. The window must outlive the wait.
QCoro::Task<bool> waitForWindowState(platform::WindowControl& window,
                                     std::function<bool(platform::WindowState)> accept,
                                     std::chrono::milliseconds cap = std::chrono::seconds(1));

// The listener the wait above registers for its duration.
class WindowStateWaiter : public QObject, private platform::WindowEvents {
    Q_OBJECT
public:
    WindowStateWaiter(platform::WindowControl& window, std::function<bool(platform::WindowState)> accept);
    ~WindowStateWaiter() override;

signals:
    void reached();

private:
    void onWindowStateChange() override;

    platform::WindowControl& _window;
    std::function<bool(platform::WindowState)> _accept;
};
