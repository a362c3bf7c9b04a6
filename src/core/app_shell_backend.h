#pragma once

#include "core/shell_backend.h"

#include <QPointer>

#include <memory>

class DynamicAccentService;
class LibraryService;

// The shell's backend over the program's services. Services that are not part
// of the program yet are left out here and logged once when asked for.
class AppShellBackend : public ShellBackend {
public:
    AppShellBackend();
    ~AppShellBackend() override;
    void wireServices(AppState& state, std::function<void()> videoChanged) override;
    void startDynamicAccent(AppState& state) override;
    QCoro::Task<> initEngines() override;
    void checkForUpdate() override;
    bool videoActive() const override;
    QCoro::Task<> libraryLoaded() override;
    QCoro::Task<> addAdHocToQueue(QStringList paths) override;
    QCoro::Task<> play(QString path) override;
    void dropToQueue(QStringList paths) override;

    // The drop handling of the main window, once it exists.
    void setDropToQueue(std::function<void(QStringList)> handler) { _dropToQueue = std::move(handler); }

private:
    QPointer<LibraryService> _library;
    std::unique_ptr<DynamicAccentService> _dynamicAccent;
    std::function<void()> _videoChanged;
    std::function<void(QStringList)> _dropToQueue;
};
