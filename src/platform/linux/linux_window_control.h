#pragma once

#include "platform/window_control.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QWindow>

#include <cstdint>
#include <optional>

// Window control over a Qt window (xcb): a frameless top-level window whose
// moves, resizes and intercepted close requests are passed to the listeners.
class LinuxWindowControl : public QObject, public platform::WindowControl {
    Q_OBJECT
public:
    explicit LinuxWindowControl(QWindow* window, QObject* parent = nullptr);
    ~LinuxWindowControl() override;

    platform::WindowRect geometry() const override;
    platform::WindowRect placedGeometry() const override;
    void setSize(double width, double height) override;
    void setBounds(const platform::WindowRect& bounds) override;
    void centre() override;
    void setMinimumSize(double width, double height) override;
    void setMaximumSize(double width, double height) override;
    std::vector<platform::WindowRect> screens() const override;

    platform::WindowState state() const override;
    void maximize() override;
    void unmaximize() override;
    void minimize() override;
    void maximizeVertically() override;
    void close() override;
    void setFullScreen(bool on) override;
    void setAlwaysOnTop(bool on) override;
    void setResizable(bool on) override;
    void setAspectRatio(double ratio) override;

    void setPreventClose(bool on) override { _preventClose = on; }
    void show() override;
    void focus() override;
    void startSystemMove() override;
    void startSystemResize(platform::WindowEdge edge) override;

    void addListener(platform::WindowEvents* listener) override;
    void removeListener(platform::WindowEvents* listener) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Starts a window-manager move or resize (an EWMH direction) anchored
    // at the point where the left button went down, so that the pressed
    // point stays under the pointer; false where there is no X11 connection
    // to ask.
    bool _startMoveResize(uint32_t direction);
    // Where the X server has the window's top left corner, in Qt's pixels;
    // nothing without an X11 connection or before the window exists.
    std::optional<QPoint> _serverPosition() const;
    // When Qt's idea of the window's position differs from the X server's,
    // tells Qt where the window is, as a window manager does after moving
    // its frame (a ConfigureNotify sent to the window itself).
    void _syncPositionWithServer();

    // Writes the aspect into the window's WM_NORMAL_HINTS. Qt rewrites the
    // whole property on every size or constraint change, dropping it, so
    // this runs again after each of those. Before the window exists it does
    // nothing (showing writes the hints, and this runs then): it never makes
    // the native window itself.
    void _applyAspect();

    QPointer<QWindow> _window;
    double _aspect = 0;
    std::vector<platform::WindowEvents*> _listeners;
    bool _preventClose = false;
    bool _resizable = true;
    QSize _minimum;
    QSize _maximum;
    // Where the left button went down on the window, in screen coordinates
    // of Qt's pixels, while it is held.
    std::optional<QPointF> _pressedAt;
};
