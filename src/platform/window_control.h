#pragma once

#include <vector>

// The window operations the player needs from the desktop, and the window
// events it listens to. Plain C++ so that every platform can implement it;
// the Linux side wraps the Qt window, tests use a fake.
namespace platform {

// Logical pixels: position of the top-left corner and size of the client area.
struct WindowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const WindowRect&) const = default;
};

enum class WindowState { normal, minimized, maximized, fullScreen };

enum class WindowEdge { left, top, right, bottom, topLeft, topRight, bottomLeft, bottomRight };

class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void onWindowMove() {}
    virtual void onWindowResize() {}
    // Only reported while closing is intercepted; the window stays open.
    virtual void onWindowClose() {}
    // Maximised, restored, minimised or full screen: read state() for the
    // new one (X11 reports it some time after the call that asked for it).
    virtual void onWindowStateChange() {}
};

class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual WindowRect geometry() const = 0;
    // Where the window really is, for storing: the window system's own
    // answer where the toolkit's may lag behind a window manager's
    // placement. Reading it may cost a round trip.
    virtual WindowRect placedGeometry() const { return geometry(); }
    virtual void setSize(double width, double height) = 0;
    virtual void setBounds(const WindowRect& bounds) = 0;
    virtual void centre() = 0;
    virtual void setMinimumSize(double width, double height) = 0;
    virtual void setMaximumSize(double width, double height) = 0;
    // The available areas of the screens now attached.
    virtual std::vector<WindowRect> screens() const = 0;

    virtual WindowState state() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void minimize() = 0;
    // Full height of the screen, width and horizontal position kept.
    virtual void maximizeVertically() = 0;
    // A close request as the system's close would make it (still intercepted
    // while setPreventClose is on).
    virtual void close() = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual void setResizable(bool on) = 0;
    // Keeps width over height at ratio while the user resizes; 0 for none.
    virtual void setAspectRatio(double ratio) = 0;

    // While intercepted, a close request reaches the listeners' onWindowClose
    // and the window stays open.
    virtual void setPreventClose(bool on) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void startSystemMove() = 0;
    virtual void startSystemResize(WindowEdge edge) = 0;

    virtual void addListener(WindowEvents* listener) = 0;
    virtual void removeListener(WindowEvents* listener) = 0;
};

} // namespace platform
