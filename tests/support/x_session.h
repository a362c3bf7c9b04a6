#pragma once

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

private:
    QProcess _xvfb;
    QProcess _wm;
    QString _display;
};
