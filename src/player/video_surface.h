#pragma once

#include "video_output_controller.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

// The Qt Quick item that shows a video: draws the controller's libmpv render
// context into a framebuffer object. The window must use the OpenGL graphics
// API. Without a controller (or after it was released) the item is black.
class VideoSurface : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VideoOutputController* controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    explicit VideoSurface(QQuickItem* parent = nullptr);

    VideoOutputController* controller() const { return _controller; }
    void setController(VideoOutputController* controller);

    Renderer* createRenderer() const override;

signals:
    void controllerChanged();

private:
    QPointer<VideoOutputController> _controller;
    QMetaObject::Connection _frameConnection;
    QMetaObject::Connection _releaseConnection;
};
