#pragma once

#include "platform/window_control.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

class AppState;
class SettingsStore;

// The mini player's window: on entry it remembers the main window (size,
// position, maximised) and gives the window the mini geometry of the current
// mode; a mode switch applies the other geometry and leaves the remembered
// main window alone; restore stores the mini position and hands the main
// geometry to AppState.exitMiniPlayer. The shell creates one per entry.
class MiniPlayerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whether a video is active: the shell binds VideoService.active here.
    Q_PROPERTY(bool video READ video WRITE setVideo NOTIFY videoChanged)
    // True once the mini geometry has been applied for the first time.
    Q_PROPERTY(bool applied READ applied NOTIFY appliedChanged)

public:
    explicit MiniPlayerController(QObject* parent = nullptr);

    // For tests; by default the app-wide window, AppState and settings store.
    void setWindowControl(platform::WindowControl* window) { _window = window; }
    void setAppState(AppState* state);
    void setSettingsStore(SettingsStore* store) { _store = store; }

    bool video() const { return _video; }
    void setVideo(bool video);
    bool applied() const { return _applied; }

    // Takes the main window's geometry and applies the mini one; once only.
    Q_INVOKABLE void enter();
    // Leaves the mini player (the restore buttons).
    Q_INVOKABLE void restore();

    // What enter() remembered of the main window (none until it has read it).
    std::optional<QSizeF> mainSize() const { return _mainSize; }
    std::optional<QPointF> mainPosition() const { return _mainPosition; }
    bool wasMaximized() const { return _wasMaximized; }

    // Where leaving puts the main window when entry never read it.
    static constexpr double fallbackWidth = 800;
    static constexpr double fallbackHeight = 600;
    static constexpr double fallbackX = 100;
    static constexpr double fallbackY = 100;

signals:
    void videoChanged();
    void appliedChanged();

private:
    QCoro::Task<> _enter();
    void _apply();
    platform::WindowControl* _windowControl() const;
    AppState* _appState() const;

    platform::WindowControl* _window = nullptr;
    QPointer<AppState> _state;
    SettingsStore* _store = nullptr;
    bool _video = false;
    bool _appliedVideo = false;
    bool _entered = false;
    bool _applied = false;
    bool _left = false;
    bool _switchQueued = false;
    std::optional<QSizeF> _mainSize;
    std::optional<QPointF> _mainPosition;
    bool _wasMaximized = false;
};
