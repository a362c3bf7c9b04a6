#pragma once

#include "player/video_output_controller.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The Qt Quick item that shows a video: the newest frame texture of its
// controller, scaled to the item. Black without a controller, before the
// first frame and after the controller was released. The window must use
// the OpenGL graphics API (VideoOutputController::prepareApplication).
class VideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VideoOutputController* controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    explicit VideoSurface(QQuickItem* parent = nullptr);

    VideoOutputController* controller() const { return _controller; }
    void setController(VideoOutputController* controller);

signals:
    void controllerChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QPointer<VideoOutputController> _controller;
    QMetaObject::Connection _frameConnection;
};
