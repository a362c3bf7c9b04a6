#pragma once

#include "player/video_output_controller.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The Qt Quick item that shows a video: the newest frame texture of its
// controller, scaled to the item (fitted inside it, or filling it with the
// overflow cropped). Black without a controller, before the
// first frame and after the controller was released. The window must use
// the OpenGL graphics API (VideoOutputController::prepareApplication).
class VideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VideoOutputController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
public:
    // fit: the whole frame, bars where the aspects differ; cover: the item
    // filled, the frame's overflow cut off evenly on both sides.
    enum FillMode { Fit, Cover };
    Q_ENUM(FillMode)

    explicit VideoSurface(QQuickItem* parent = nullptr);

    // Where a frame of `frame` pixels is drawn in an item of `item` size,
    // and which part of the frame (in frame pixels) is shown there.
    struct Placement {
        QRectF target;
        QRectF source;
    };
    static Placement place(QSizeF frame, QSizeF item, FillMode mode);

    FillMode fillMode() const { return _fillMode; }
    void setFillMode(FillMode mode);

    VideoOutputController* controller() const { return _controller; }
    void setController(VideoOutputController* controller);

signals:
    void controllerChanged();
    void fillModeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QPointer<VideoOutputController> _controller;
    QMetaObject::Connection _frameConnection;
    FillMode _fillMode = Fit;
};
