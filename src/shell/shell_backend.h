#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class AppState;

// What the desktop shell asks of the long-lived services while it starts the
// player and opens files. The program's own backend talks to the services;
// tests give the shell a fake.
class ShellBackend {
public:
    virtual ~ShellBackend() = default;

    // Looks the services up (creating them) and sets their references to
    // each other; `videoChanged` is called on every video-service change.
    virtual void wireServices(AppState& state, std::function<void()> videoChanged) = 0;
    // Starts the dynamic accent watcher for the state.
    virtual void startDynamicAccent(AppState& state) = 0;
    // The audio engine from its stored settings, then Discord presence.
    virtual QCoro::Task<> initEngines() = 0;
    // Asks the update service to look for a newer build (not awaited).
    virtual void checkForUpdate() = 0;

    virtual bool videoActive() const = 0;

    // Completes once the library's start-up load has ended.
    virtual QCoro::Task<> libraryLoaded() = 0;
    virtual QCoro::Task<> addAdHocToQueue(QStringList paths) = 0;
    virtual QCoro::Task<> play(QString path) = 0;
    // Files dropped where no drop zone lies.
    virtual void dropToQueue(QStringList paths) = 0;
};
