#pragma once

#include "platform/window_control.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>

// Waits until the window's geometry is no longer `from`. A window manager
// may report that a window left the maximised state before it has given the
// window its old size back; whoever reads the size then waits for it here.
// True when the geometry changed, false when the cap ran out first. The
// window must outlive the wait.
QCoro::Task<bool> waitForWindowResize(platform::WindowControl& window, platform::WindowRect from,
                                      std::chrono::milliseconds cap = std::chrono::seconds(1));

// The listener the wait above registers for its duration.
class WindowResizeWaiter : public QObject, private platform::WindowEvents {
    Q_OBJECT
public:
    WindowResizeWaiter(platform::WindowControl& window, platform::WindowRect from);
    ~WindowResizeWaiter() override;

signals:
    void changed();

private:
    void onWindowResize() override { _check(); }
    void onWindowMove() override { _check(); }
    void _check();

    platform::WindowControl& _window;
    platform::WindowRect _from;
};
