/*
 * Draws one SVG icon as a textured square. The setters mark what changed, and updatePolish()
 * fetches the tinted raster from KitIconCache at the window's device pixels. updatePaintNode()
 * uploads a texture only for a new raster and puts the colour's alpha on an opacity node. Scene
 * and pixel-ratio changes ask for another polish.
 */
#include "widgets/ui/kit_icon.h"

#include "widgets/ui/kit_icon_cache.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>

#include <cmath>

KitIcon::KitIcon(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag, updatePaintNode() is never called.
    setFlag(ItemHasContents);
}

void KitIcon::setSource(const QString& source) {
    if (_source == source)
        return;
    _source = source;
    polish();
    emit sourceChanged();
}

void KitIcon::setSize(qreal size) {
    // The +1 keeps qFuzzyCompare usable near 0, where it cannot compare against zero.
    if (qFuzzyCompare(_size + 1, size + 1))
        return;
    _size = size;
    setImplicitSize(size, size);
    polish();
    emit sizeChanged();
}

void KitIcon::setColor(const QColor& color) {
    if (_color == color)
        return;
    const bool rgbChanged = _color.rgb() != color.rgb();
    _color = color;
    // An alpha step only changes the opacity node.
    if (rgbChanged)
        polish();
    else
        update();
    emit colorChanged();
}

void KitIcon::updatePolish() {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // A size of 24 at ratio 1.5 asks for a 36-pixel raster.
    const int pixels = int(std::lround(_size * dpr));
    QImage raster = KitIconCache::instance().raster(_source, pixels, _color.rgb());
    // A raster with the same cache key keeps the uploaded texture, and two null rasters need no
    // frame.
    if (raster.cacheKey() == _raster.cacheKey() && !raster.isNull())
        return;
    if (raster.isNull() && _raster.isNull())
        return;
    _raster = raster;
    _textureStale = true;
    update();
}

void KitIcon::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
    QQuickItem::itemChange(change, value);
}

void KitIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* KitIcon::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // With nothing to draw, the nodes are dropped and the texture is marked stale, so it is
    // uploaded again once the icon returns.
    if (_raster.isNull() || _color.alpha() == 0 || _size <= 0) {
        delete old;
        _textureStale = true;
        return nullptr;
    }
    auto* root = static_cast<QSGOpacityNode*>(old);
    QSGImageNode* image = nullptr;
    if (!root) {
        root = new QSGOpacityNode;
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Linear);
        root->appendChildNode(image);
        _textureStale = true;
    } else {
        image = static_cast<QSGImageNode*>(root->firstChild());
    }
    if (_textureStale) {
        image->setTexture(window()->createTextureFromImage(_raster, QQuickWindow::TextureCanUseAtlas));
        _textureStale = false;
    }
    root->setOpacity(_color.alphaF());
    // Centred in the item, so a larger box keeps the icon at its own size; geometryChange() calls
    // update() for this.
    image->setRect(QRectF((width() - _size) / 2, (height() - _size) / 2, _size, _size));
    return root;
}
