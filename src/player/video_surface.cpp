#include "player/video_surface.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGRendererInterface>
#include <QSGTexture>

#include <algorithm>
#include <array>

namespace {

// The current frame, and black where it does not reach: the whole item
// while there is no frame, else the bars above and below it or beside it.
// Nothing is drawn under the frame itself: a full-screen fill hidden by the
// picture would cost the rasteriser another pass over every pixel of it.
class VideoNode : public QSGNode {
public:
    std::array<QSGRectangleNode*, 4> bars{};
    QSGImageNode* image = nullptr;
    unsigned int textureId = 0;
    QSize textureSize;

    // Called for every frame: a bar whose place did not change is left alone,
    // so that its geometry is not uploaded again.
    void setBars(const QRectF& item, const QRectF& frame) {
        std::array<QRectF, 4> rects;
        if (frame.isEmpty()) {
            rects[0] = item;
        } else {
            const QRectF f = frame.intersected(item);
            const auto span = [](double from, double to) { return std::max(0.0, to - from); };
            rects = {QRectF(item.left(), item.top(), item.width(), span(item.top(), f.top())),
                     QRectF(item.left(), f.bottom(), item.width(), span(f.bottom(), item.bottom())),
                     QRectF(item.left(), f.top(), span(item.left(), f.left()), f.height()),
                     QRectF(f.right(), f.top(), span(f.right(), item.right()), f.height())};
        }
        for (size_t i = 0; i < bars.size(); ++i)
            if (bars[i]->rect() != rects[i])
                bars[i]->setRect(rects[i]);
    }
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
        for (QSGRectangleNode*& bar : node->bars) {
            bar = window()->createRectangleNode();
            bar->setColor(Qt::black);
            node->appendChildNode(bar);
        }
    }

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
        node->setBars(boundingRect(), QRectF());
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
    node->setBars(boundingRect(), placement.target);
    node->image->markDirty(QSGNode::DirtyMaterial);
    return node;
}
