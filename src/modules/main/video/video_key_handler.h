#pragma once

#include "modules/main/video/video_key_rule.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppState;
class DialogHost;
class GlobalKeyHandlers;
class QKeyEvent;
class VideoService;

// The video view's keys: registers the view's rule with the window-wide
// handlers of the window it is shown in, and removes it when the view goes,
// so only a view on screen answers keys.
class VideoKeyHandler : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit VideoKeyHandler(QQuickItem* parent = nullptr);
    ~VideoKeyHandler() override;

    // The services it reads; the app-wide ones unless set (tests).
    void setServices(AppState* state, DialogHost* dialogs, VideoService* video);

    VideoKeyRule::Result handle(const QKeyEvent& event);
    bool registered() const { return _handlerId != 0; }

    // A key seek counts as under way until the player reports a position
    // this close to its target, or for this long at most (a seek the player
    // refused, or one that landed elsewhere).
    static constexpr qint64 arrivalToleranceMs = 1000;
    static constexpr qint64 pendingLimitMs = 2000;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attach(QQuickWindow* window);
    void detach();
    // Where the next step starts: the target of a seek still under way, else
    // where the player is. Quick presses then add up instead of each
    // stepping from a position the player has not yet moved on from.
    qint64 _stepFrom(VideoService* video);
    void _followSeek(VideoService* video, qint64 targetMs);

    QPointer<AppState> _state;
    QPointer<DialogHost> _dialogs;
    QPointer<VideoService> _video;
    QPointer<GlobalKeyHandlers> _handlers;
    int _handlerId = 0;
    std::optional<qint64> _pendingSeekMs;
    QElapsedTimer _pendingAge;
    QPointer<VideoService> _watched;
    QList<QMetaObject::Connection> _watch;
};
