#pragma once

#include "platform/window_control.h"
#include "utils/service_registry.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The window calls of the title bar and the mini player, and the maximised
// flag their buttons show. Every call goes to the window-control seam; with no
// window attached (start-up, tests that do not care) the calls do nothing.
class WindowChrome : public QObject, private platform::WindowEvents {
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)

public:
    // The edges startResize takes, in the seam's order.
    enum Edge { Left, Top, Right, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
    Q_ENUM(Edge)

    ~WindowChrome() override;
    // The registry's way in; the constructor stays private so that nothing
    // makes a second instance, detached from the window.
    static WindowChrome* makeDefault() { return new WindowChrome(); }

    // Replaces the window the calls go to (nullptr detaches) and reads its state.
    void setWindowControl(platform::WindowControl* window);
    platform::WindowControl* windowControl() const { return _window; }

    bool maximized() const { return _maximized; }

    Q_INVOKABLE void startMove();
    Q_INVOKABLE void startResize(WindowChrome::Edge edge);
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void maximize();
    Q_INVOKABLE void unmaximize();
    // Unmaximises a maximised window, else maximises it; asks the window, not
    // the flag, so a state event still on its way cannot invert the answer.
    Q_INVOKABLE void toggleMaximized();
    Q_INVOKABLE void maximizeVertically();
    Q_INVOKABLE void close();

signals:
    void maximizedChanged();

private:
    WindowChrome() = default;
    void onWindowStateChange() override;
    void _readState();

    platform::WindowControl* _window = nullptr;
    bool _maximized = false;
};

// QML's WindowChrome is the registry's instance (see ServiceRegistry::forQml).
struct WindowChromeForQml {
    Q_GADGET
    QML_FOREIGN(WindowChrome)
    QML_NAMED_ELEMENT(WindowChrome)
    QML_SINGLETON
public:
    static WindowChrome* create(QQmlEngine*, QJSEngine*) { return ServiceRegistry::forQml<WindowChrome>(); }
};
