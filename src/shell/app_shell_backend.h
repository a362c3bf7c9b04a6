#pragma once

#include "shell/shell_backend.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AudioService;
class DiscordService;
class PlaybackController;
class DynamicAccentService;
class LibraryService;
class PlaybackWiring;
class VideoService;

// The shell's backend over the program's services. What is not part of the
// program yet is left out here and logged once when asked for.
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
    // The drop zones' queue steps on the services wired here.
    void dropToQueue(QStringList paths) override;

private:
    QPointer<LibraryService> _library;
    QPointer<AudioService> _audio;
    QPointer<VideoService> _video;
    QPointer<PlaybackController> _controller;
    QPointer<DiscordService> _discord;
    std::unique_ptr<DynamicAccentService> _accent;
    std::unique_ptr<PlaybackWiring> _playback;
    std::function<void()> _videoChanged;
    QMetaObject::Connection _videoConnection;
};
