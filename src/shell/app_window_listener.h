#pragma once

#include "platform/window_control.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class AppState;
class SettingsStore;

// Stores the window geometry 300 ms after the last move or resize, once the
// window is ready, and ends the process when the window is asked to close.
// Only the normal window state is stored: a maximised, full-screen or
// minimised window would otherwise come back at its transient geometry.
class AppWindowListener : public QObject, public platform::WindowEvents {
    Q_OBJECT
public:
    explicit AppWindowListener(QObject* parent = nullptr);

    static AppWindowListener* instance();

    void setWindowControl(platform::WindowControl* window) { _window = window; }
    void setStore(SettingsStore* store) { _store = store; }
    void setAppState(AppState* state);
    void setReady(bool ready) { _ready = ready; }
    // Where the window set-up put the window. Until the window first stands
    // elsewhere nothing is stored, so the window manager's own placement
    // events after showing the window are never taken for the user's.
    void setPlacement(const platform::WindowRect& placement) { _placement = placement; }
    bool ready() const { return _ready; }
    // How the process ends on close; tests replace it.
    void setExitHandler(std::function<void(int)> exit) { _exit = std::move(exit); }

    static constexpr int saveDelayMs = 300;

    void onWindowMove() override { _debouncedSave(); }
    void onWindowResize() override { _debouncedSave(); }
    void onWindowClose() override;

private:
    void _debouncedSave();
    void _save();
    SettingsStore& _settings();

    platform::WindowControl* _window = nullptr;
    SettingsStore* _store = nullptr;
    QPointer<AppState> _appState;
    bool _ready = false;
    std::optional<platform::WindowRect> _placement;
    QTimer _saveTimer;
    std::function<void(int)> _exit;
};
