/*
 * Draws a soft drop shadow behind a rounded box by rendering one blurred nine-patch image per
 * colour, blur, spread, radius and device pixel ratio, and stretching it to any item size. `patch`
 * rasterises the spread box, applies two Gaussian passes, tints the result and caches it. Property
 * setters call `polish()`; `updatePolish` then fetches the patch for the current window ratio and
 * marks the texture stale only when the image really changed. `updatePaintNode` uploads the
 * texture when it is stale and sizes a nine-patch node around the item.
 */
#include "widgets/ui/kit_shadow.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGNinePatchNode>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Every input that changes the pixels is part of the key, the device pixel ratio included. The
// colour is compared as packed RGBA.
struct PatchKey {
    QRgb rgba = 0;
    qreal blur = 0;
    qreal spread = 0;
    qreal radius = 0;
    qreal dpr = 1;
    friend bool operator==(const PatchKey&, const PatchKey&) = default;
    friend size_t qHash(const PatchKey& key, size_t seed = 0) {
        return qHashMulti(seed, key.rgba, key.blur, key.spread, key.radius, key.dpr);
    }
};

QCache<PatchKey, QImage>& patchCache() {
    // The cost is counted in bytes (side² × 4), so about 4 MiB of patches stay cached before the
    // least recently used ones are dropped.
    static QCache<PatchKey, QImage> cache(4 * 1024 * 1024);
    return cache;
}
int patchesMade = 0;

// The usual conversion of a blur radius to a Gaussian's standard deviation.
qreal sigmaOf(qreal blur) {
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// One separable Gaussian pass over a square coverage buffer.
void blurPass(std::vector<float>& data, int side, qreal sigma, bool horizontal) {
    // Taps that fall outside the buffer add nothing and the weights are not renormalised, so
    // coverage fades towards the image edge.
    const int reach = int(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * reach + 1);
    float sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[i + reach] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float& k : kernel)
        k /= sum;
    std::vector<float> out(data.size(), 0.f);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float acc = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int sx = horizontal ? x + i : x;
                const int sy = horizontal ? y : y + i;
                if (sx >= 0 && sy >= 0 && sx < side && sy < side)
                    acc += data[size_t(sy) * side + sx] * kernel[i + reach];
            }
            out[size_t(y) * side + x] = acc;
        }
    data.swap(out);
}
} // namespace

KitShadow::KitShadow(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

int KitShadow::patchCount() {
    return patchesMade;
}

qreal KitShadow::reach(qreal blur) {
    return std::ceil(3 * sigmaOf(blur));
}

QImage KitShadow::patch(const QColor& color, qreal blur, qreal spread, qreal radius, qreal dpr) {
    const PatchKey key{color.rgba(), blur, spread, radius, dpr};
    if (const QImage* hit = patchCache().object(key))
        return *hit;
    // The blur ramps over one reach outside and one inside the box edge, then
    // the corner radius follows: that is the corner patch. The centre column
    // and row, a single pixel at full darkness, are what the nine-patch
    // stretches, so boxes under two reaches plus two radii overlap patches.
    const qreal corner = 2 * reach(blur) + std::max<qreal>(0, radius + spread);
    const int cornerPixels = int(std::ceil(corner * dpr));
    const int side = 2 * cornerPixels + 1;
    const qreal reachPixels = reach(blur) * dpr;
    QImage box(side, side, QImage::Format_Alpha8);
    box.fill(0);
    {
        QPainter painter(&box);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        // The box is inset by one reach on every side, so the blur has room to fade out before it
        // meets the image border.
        const QRectF area(reachPixels, reachPixels, side - 2 * reachPixels, side - 2 * reachPixels);
        const qreal r = std::max<qreal>(0, radius + spread) * dpr;
        painter.drawRoundedRect(area, r, r);
    }
    std::vector<float> coverage(size_t(side) * side);
    for (int y = 0; y < side; ++y) {
        const uchar* line = box.constScanLine(y);
        for (int x = 0; x < side; ++x)
            coverage[size_t(y) * side + x] = line[x] / 255.f;
    }
    const qreal sigma = sigmaOf(blur) * dpr;
    // A blur of 0 gives sigma 0, and the passes are skipped because the kernel would divide by
    // zero.
    if (sigma > 0) {
        blurPass(coverage, side, sigma, true);
        blurPass(coverage, side, sigma, false);
    }
    auto* image = new QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgb();
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = 0; x < side; ++x) {
            // Coverage is scaled by the colour's alpha and then premultiplied. The clamp keeps
            // rounding inside 0–255.
            const int a = std::clamp(int(std::lround(coverage[size_t(y) * side + x] * color.alpha())), 0, 255);
            line[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), a));
        }
    }
    image->setDevicePixelRatio(dpr);
    ++patchesMade;
    // The copy is taken before insert because QCache takes ownership and may delete the image at
    // once if its cost exceeds the capacity. The copy shares its data, so later hits return the
    // same cacheKey.
    const QImage out = *image;
    patchCache().insert(key, image, qsizetype(side) * side * 4);
    return out;
}

void KitShadow::setColor(const QColor& color) {
    if (_color == color)
        return;
    _color = color;
    polish();
    emit colorChanged();
}

void KitShadow::setBlur(qreal blur) {
    // Adding 1 to both values lets qFuzzyCompare work when either value is 0.
    if (qFuzzyCompare(_blur + 1, blur + 1))
        return;
    _blur = blur;
    polish();
    emit blurChanged();
}

void KitShadow::setSpread(qreal spread) {
    if (qFuzzyCompare(_spread + 1, spread + 1))
        return;
    _spread = spread;
    polish();
    emit spreadChanged();
}

void KitShadow::setOffset(const QPointF& offset) {
    if (_offset == offset)
        return;
    _offset = offset;
    // The offset moves only the node's bounds and not the pixels, so a repaint is enough and no
    // new patch is needed.
    update();
    emit offsetChanged();
}

void KitShadow::setRadius(qreal radius) {
    if (qFuzzyCompare(_radius + 1, radius + 1))
        return;
    _radius = radius;
    polish();
    emit radiusChanged();
}

void KitShadow::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
    QQuickItem::itemChange(change, value);
}

void KitShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void KitShadow::updatePolish() {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage next = patch(_color, _blur, _spread, _radius, dpr);
    // A cache hit returns an image sharing data with _patch and so the same cacheKey. Unchanged
    // parameters therefore cause no texture re-upload.
    if (next.cacheKey() == _patch.cacheKey())
        return;
    _patch = next;
    _textureStale = true;
    update();
}

QSGNode* KitShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (_patch.isNull() || _color.alpha() == 0 || width() <= 0 || height() <= 0) {
        delete old;
        // This is set so that a node created later receives a texture.
        _textureStale = true;
        return nullptr;
    }
    auto* node = static_cast<QSGNinePatchNode*>(old);
    if (!node) {
        node = window()->createNinePatchNode();
        _textureStale = true;
    }
    if (_textureStale) {
        node->setTexture(window()->createTextureFromImage(_patch));
        _textureStale = false;
    }
    const qreal dpr = _patch.devicePixelRatio();
    // The padding is the corner patch in logical pixels: a 177-px patch at dpr 1 gives 88.
    const qreal corner = ((_patch.width() - 1) / 2) / dpr;
    const qreal outset = reach(_blur) + _spread;
    // The bounds reach one reach plus the spread past the item on each side (44 px for blur 24)
    // and are then shifted by the offset.
    const QRectF bounds = QRectF(0, 0, width(), height()).adjusted(-outset, -outset, outset, outset).translated(_offset);
    node->setBounds(bounds);
    node->setDevicePixelRatio(dpr);
    node->setPadding(corner, corner, corner, corner);
    node->update();
    return node;
}
