/*
 * Turns key events from the window-wide handlers into seeks and play/pause on the video service.
 * When the item enters a window it registers a callback with that window's GlobalKeyHandlers, and
 * it removes the callback when it leaves the window or is destroyed. Each event is reduced to a
 * VideoKeyRule::Input, decided by VideoKeyRule::decide, and carried out here. A key seek's target
 * is kept for up to pendingLimitMs, so the next press steps from it. It is dropped once the
 * service reports a position near it or switches to another path.
 */
#include "modules/main/video/video_key_handler.h"

#include "playback/video_service.h"
#include "shell/global_key_handlers.h"
#include "state/app_state.h"
#include "utils/service_registry.h"
#include "widgets/ui/dialog/dialog_host.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <cstdlib>

VideoKeyHandler::VideoKeyHandler(QQuickItem* parent) : QQuickItem(parent) {}

// The registered callback captures this, so it is removed before the item goes.
VideoKeyHandler::~VideoKeyHandler() {
    detach();
}

void VideoKeyHandler::setServices(AppState* state, DialogHost* dialogs, VideoService* video) {
    _state = state;
    _dialogs = dialogs;
    _video = video;
}

VideoKeyRule::Result VideoKeyHandler::handle(const QKeyEvent& event) {
    // Each service given to setServices is used while it lives, since the QPointer turns null when
    // it is destroyed; otherwise the registry's one is used.
    AppState* state = _state ? _state.data() : ServiceRegistry::get<AppState>();
    DialogHost* dialogs = _dialogs ? _dialogs.data() : ServiceRegistry::get<DialogHost>();
    VideoService* video = _video ? _video.data() : ServiceRegistry::get<VideoService>();
    // Without state or video nothing is consumed; a missing DialogHost only means no host dialog
    // is counted.
    if (!state || !video)
        return {};
    VideoKeyRule::Input in;
    // A release is checked first, then auto-repeat; anything else is a fresh press.
    in.kind = event.type() == QEvent::KeyRelease ? VideoKeyRule::Kind::release
              : event.isAutoRepeat()             ? VideoKeyRule::Kind::repeat
                                                 : VideoKeyRule::Kind::press;
    in.key = event.key();
    // The settings card is a dialog too, though not on the dialog host.
    in.dialogOpen = (dialogs && dialogs->depth() > 0) || state->settingsOpen();
    in.fullscreen = state->videoFullscreen();
    in.positionMs = _stepFrom(video);
    in.durationMs = video->duration();
    const VideoKeyRule::Result result = VideoKeyRule::decide(in);
    switch (result.action) {
    case VideoKeyRule::Action::seek:
        video->seek(result.seekToMs);
        // Example: at 10000 ms Right seeks to 15000; a second Right within 2 s, before the player
        // reports about 15000, steps to 20000 rather than to 15000 again.
        _followSeek(video, result.seekToMs);
        break;
    case VideoKeyRule::Action::playOrPause:
        video->playOrPause();
        break;
    case VideoKeyRule::Action::none:
        break;
    }
    return result;
}

qint64 VideoKeyHandler::_stepFrom(VideoService* video) {
    // The target only holds for the same service and while younger than pendingLimitMs; any other
    // case drops it and falls back to the player's position.
    if (_pendingSeekMs && _watched == video && _pendingAge.isValid() && _pendingAge.elapsed() < pendingLimitMs)
        return *_pendingSeekMs;
    _pendingSeekMs.reset();
    return video->position();
}

void VideoKeyHandler::_followSeek(VideoService* video, qint64 targetMs) {
    _pendingSeekMs = targetMs;
    // Restarted on every seek, so a run of quick presses keeps the latest target alive.
    _pendingAge.start();
    // Connections are only rebuilt when the service changes, so repeated seeks do not stack them.
    if (_watched == video)
        return;
    // The previous service's signals must no longer clear a target that belongs to this one.
    for (const auto& c : std::as_const(_watch))
        disconnect(c);
    _watched = video;
    _watch = {connect(video, &VideoService::positionChanged, this,
                      [this] {
                          // Example: target 15000, a reported 14400 is within 1000 and clears it;
                          // 13900 does not.
                          if (_pendingSeekMs && _watched &&
                              std::abs(_watched->position() - *_pendingSeekMs) <= arrivalToleranceMs)
                              _pendingSeekMs.reset();
                      }),
              // Another video: the last one's target means nothing there.
              connect(video, &VideoService::currentPathChanged, this, [this] { _pendingSeekMs.reset(); })};
}

void VideoKeyHandler::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) {
        // Detaching first moves the registration to the new window instead of adding a second one.
        detach();
        attach(value.window);
    }
    QQuickItem::itemChange(change, value);
}

void VideoKeyHandler::attach(QQuickWindow* window) {
    // A QPointer, so detach skips the removal if the handlers object is already gone.
    _handlers = GlobalKeyHandlers::of(window);
    if (!_handlers)
        return;
    // A handled key goes no further: Space must not also press the focused
    // control.
    _handlerId = _handlers->add([this](const QKeyEvent& event) {
        const VideoKeyRule::Result r = handle(event);
        return GlobalKeyHandlers::Verdict{r.consumed, r.consumed};
    });
}

void VideoKeyHandler::detach() {
    // An id of 0 means nothing is registered, which is also what registered() reports.
    if (_handlers && _handlerId)
        _handlers->remove(_handlerId);
    _handlers = nullptr;
    _handlerId = 0;
}
