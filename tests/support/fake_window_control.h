#pragma once

#include "platform/window_control.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// A window that records every call as text ("setBounds(100,100,800,600)")
// and whose geometry, state and screens a test sets. Events are raised with
// the emit* helpers.
class FakeWindowControl : public platform::WindowControl {
public:
    QStringList calls;
    platform::WindowRect rect{0, 0, 800, 600};
    platform::WindowState windowState = platform::WindowState::normal;
    std::vector<platform::WindowRect> screenList{{0, 0, 1920, 1080}};
    bool preventClose = false;
    // Like X11: maximise, restore, minimise and full screen are only asked
    // for; the test sets windowState and raises the state event itself.
    bool statesAnswerLater = false;
    // Where the window system has the window while the toolkit's own idea
    // (rect) still lags behind it, as Qt's can before the window manager's
    // placement reaches it; placedGeometry() answers with it. A call that
    // places or sizes the window puts the window where rect says, lag and all.
    std::optional<std::pair<double, double>> placedPosition;
    // Called with each call's text as it is recorded.
    std::function<void(const QString&)> onCall;

    void emitMove();
    void emitResize();
    void emitClose();
    void emitStateChange();

    platform::WindowRect geometry() const override { return rect; }
    platform::WindowRect placedGeometry() const override;
    void setSize(double width, double height) override;
    void setBounds(const platform::WindowRect& bounds) override;
    void centre() override;
    void setMinimumSize(double width, double height) override;
    void setMaximumSize(double width, double height) override;
    std::vector<platform::WindowRect> screens() const override { return screenList; }
    platform::WindowState state() const override { return windowState; }
    void maximize() override;
    void unmaximize() override;
    void minimize() override;
    void maximizeVertically() override;
    void close() override;
    void setFullScreen(bool on) override;
    void setAlwaysOnTop(bool on) override;
    void setResizable(bool on) override;
    void setAspectRatio(double ratio) override;
    void setPreventClose(bool on) override;
    void show() override;
    void focus() override;
    void startSystemMove() override;
    void startSystemResize(platform::WindowEdge edge) override;
    void addListener(platform::WindowEvents* listener) override;
    void removeListener(platform::WindowEvents* listener) override;

private:
    void _record(const QString& call);
    std::vector<platform::WindowEvents*> _listeners;
};
