#include "player/video_surface.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGRendererInterface>
#include <QSGTexture>

namespace {

// One node that is either a black rectangle or the current frame.
class VideoNode : public QSGNode {
public:
    QSGRectangleNode* black = nullptr;
    QSGImageNode* image = nullptr;
    unsigned int textureId = 0;
    QSize textureSize;
};

} // namespace

VideoSurface::VideoSurface(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void VideoSurface::setController(VideoOutputController* controller) {
    if (_controller == controller)
        return;
    disconnect(_frameConnection);
    _controller = controller;
    if (controller)
        _frameConnection = connect(controller, &VideoOutputController::frameReady, this, &QQuickItem::update);
    update();
    emit controllerChanged();
}

void VideoSurface::setFillMode(FillMode mode) {
    if (mode == _fillMode)
        return;
    _fillMode = mode;
    update();
    emit fillModeChanged();
}

VideoSurface::Placement VideoSurface::place(QSizeF frame, QSizeF item, FillMode mode) {
    const QRectF whole(QPointF(0, 0), frame);
    if (frame.isEmpty() || item.isEmpty())
        return {QRectF(QPointF(0, 0), item), whole};
    if (mode == Cover) {
        // The largest part of the frame with the item's aspect, centred.
        const QSizeF shown = item.scaled(frame, Qt::KeepAspectRatio);
        return {QRectF(QPointF(0, 0), item),
                QRectF(QPointF((frame.width() - shown.width()) / 2, (frame.height() - shown.height()) / 2), shown)};
    }
    const QSizeF fitted = frame.scaled(item, Qt::KeepAspectRatio);
    return {QRectF(QPointF((item.width() - fitted.width()) / 2, (item.height() - fitted.height()) / 2), fitted),
            whole};
}

QSGNode* VideoSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<VideoNode*>(old);
    if (!node) {
        node = new VideoNode;
        node->black = window()->createRectangleNode();
        node->black->setColor(Qt::black);
        node->appendChildNode(node->black);
    }
    node->black->setRect(boundingRect());

    const bool released = !_controller || _controller->isReleased();
    unsigned int id = released ? 0 : _controller->textureId();
    const QSize size = released ? QSize() : _controller->textureSize();
    // The frames are OpenGL textures: a window drawn by another backend (Qt
    // Quick's software renderer) cannot show them, and stays black.
    QSGTexture* texture = nullptr;
    if (id != 0 && (!node->image || node->textureId != id || node->textureSize != size)) {
        const QSGRendererInterface* renderer = window()->rendererInterface();
        if (renderer && renderer->graphicsApi() == QSGRendererInterface::OpenGL)
            texture = QNativeInterface::QSGOpenGLTexture::fromNative(id, window(), size);
        if (!texture)
            id = 0;
    }
    if (id == 0) {
        if (node->image) {
            node->removeChildNode(node->image);
            delete node->image;
            node->image = nullptr;
        }
        node->textureId = 0;
        return node;
    }
    if (!node->image) {
        node->image = window()->createImageNode();
        node->image->setOwnsTexture(true);
        // Bilinear, not the node's nearest-pixel default: a scaled frame
        // would otherwise show blocky edges.
        node->image->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->image);
    }
    if (texture) {
        node->image->setTexture(texture);
        node->textureId = id;
        node->textureSize = size;
    }
    const Placement placement = place(QSizeF(size), boundingRect().size(), _fillMode);
    node->image->setRect(placement.target);
    node->image->setSourceRect(placement.source);
    node->image->markDirty(QSGNode::DirtyMaterial);
    return node;
}
