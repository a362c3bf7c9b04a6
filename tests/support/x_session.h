#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// A private X display (Xvfb, 1920 x 1080) with the openbox window manager, for
// tests that run the real program and check its window with xdotool.
class XSession {
public:
    ~XSession();

    // Starts the display and the window manager; false when either fails.
    bool start();
    void stop();

    QString display() const { return _display; }
    // The current environment with DISPLAY set to this session and the xcb
    // platform forced.
    QProcessEnvironment environment() const;

    // Runs xdotool with the arguments and returns its standard output, or
    // nothing when it fails or takes longer than the time-out.
    std::optional<QString> xdotool(const QStringList& args, int timeoutMs = 10000) const;

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Geometry> geometry(const QString& windowId) const;

    // Waits for a visible window with exactly this title; returns its id.
    std::optional<QString> waitForWindow(const QString& title, int timeoutMs = 15000) const;

    // Pointer and keyboard as a user works them, in screen coordinates.
    // Each returns false when xdotool failed.
    bool click(int x, int y, int button = 1, int count = 1) const;
    // Press at (x, y), move by (dx, dy) in steps, release.
    bool drag(int x, int y, int dx, int dy) const;
    // The same for a drag the program hands to the window manager (a move or
    // resize): the window manager takes over from wherever the pointer is when
    // the program's request reaches it, so the first step goes a fifth of the
    // way, past the drag threshold, and a busy program gets a second to send
    // its request before the rest.
    bool windowManagerDrag(int x, int y, int dx, int dy) const;
    // Key chords in xdotool's names ("ctrl+f", "Down", "Return").
    bool key(const QStringList& chords) const;
    bool type(const QString& text) const;

    // Asks the window manager to close the window, as its close key does,
    // and waits for `owner` (the window's program) to end. A busy window
    // manager can miss a press (the focus or its key binding not yet taken):
    // it presses again, as a user would, up to three times.
    bool closeWindow(const QString& windowId, QProcess& owner) const;

    // The window's _NET_WM_STATE atoms as xprop prints them.
    QString netState(const QString& windowId) const;

    // The screen, or the rectangle of it (in screen coordinates), as it is
    // shown now; a null image when the grab failed.
    QImage screenshot() const;
    QImage screenshot(int x, int y, int width, int height) const;

    // One row of `width` pixels from (x, y) of the X display `display`, as
    // grey levels, grabbed `fps` times a second for `seconds` by ffmpeg's
    // screen grabber while this process's event loop keeps running (so its
    // own windows go on drawing); empty when the grab failed.
    static QList<QByteArray> grabRows(const QString& display, int x, int y, int width, double seconds, int fps = 60);

private:
    // One try at the display and its window manager: nothing, or what failed.
    std::optional<QString> _startOnce();
    QProcess _xvfb;
    QProcess _wm;
    QString _display;
};
