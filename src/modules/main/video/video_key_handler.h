#pragma once

#include "modules/main/video/video_key_rule.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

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

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attach(QQuickWindow* window);
    void detach();

    QPointer<AppState> _state;
    QPointer<DialogHost> _dialogs;
    QPointer<VideoService> _video;
    QPointer<GlobalKeyHandlers> _handlers;
    int _handlerId = 0;
};
