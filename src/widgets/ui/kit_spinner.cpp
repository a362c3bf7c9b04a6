/*
 * Draws an indeterminate spinner as a cached three-quarter arc image that is rotated by a QML
 * RotationAnimator. Size, stroke and colour changes go through `polish()`. `updatePolish` then
 * picks the arc for the current device pixel ratio, and `updatePaintNode` shows it centred under
 * an opacity node that carries the colour's alpha. `_updateTurning` creates the animator on first
 * need and starts or stops it as visibility or window changes. It runs only after
 * `componentComplete`.
 */
#include "widgets/ui/kit_spinner.h"

#include <QCache>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>

#include <cmath>

namespace {
// Alpha is not part of the key because the opacity node applies it.
struct ArcKey {
    int pixels = 0;
    int strokePixels = 0;
    QRgb rgb = 0;
    friend bool operator==(const ArcKey&, const ArcKey&) = default;
    friend size_t qHash(const ArcKey& key, size_t seed = 0) {
        return qHashMulti(seed, key.pixels, key.strokePixels, key.rgb);
    }
};

QCache<ArcKey, QImage>& arcCache() {
    // The cost is counted in bytes (pixels² × 4) against a capacity of about 1 MiB.
    static QCache<ArcKey, QImage> cache(1024 * 1024);
    return cache;
}
int arcsDrawn = 0;

QImage arcImage(int pixels, int strokePixels, QRgb rgb) {
    const ArcKey key{pixels, strokePixels, rgb};
    if (const QImage* hit = arcCache().object(key))
        return *hit;
    auto* image = new QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgb(rgb), strokePixels, Qt::SolidLine, Qt::FlatCap));
    const qreal inset = strokePixels / 2.0;
    // Angles are in sixteenths of a degree, so the arc starts at 12 o'clock and sweeps 270°
    // counter-clockwise. The half-stroke inset keeps the pen inside the image.
    painter.drawArc(QRectF(inset, inset, pixels - 2 * inset, pixels - 2 * inset), 90 * 16, 270 * 16);
    painter.end();
    ++arcsDrawn;
    // The copy is taken before insert because QCache owns the image once inserted and may delete
    // it immediately if it costs more than the capacity.
    const QImage out = *image;
    arcCache().insert(key, image, qsizetype(pixels) * pixels * 4);
    return out;
}

// The animator is QML's own; one small component per engine makes it.
constexpr char animatorQml[] = "import QtQuick\n"
                               "RotationAnimator { from: 0; to: 360; duration: 900; loops: Animation.Infinite }\n";
} // namespace

KitSpinner::KitSpinner(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    setImplicitSize(_size, _size);
    // Rotation turns about the item's centre, which is where updatePaintNode places the arc.
    setTransformOrigin(Center);
}

int KitSpinner::arcCount() {
    return arcsDrawn;
}

void KitSpinner::setSize(qreal size) {
    if (qFuzzyCompare(_size + 1, size + 1))
        return;
    _size = size;
    setImplicitSize(size, size);
    polish();
    emit sizeChanged();
}

void KitSpinner::setStroke(qreal stroke) {
    if (qFuzzyCompare(_stroke + 1, stroke + 1))
        return;
    _stroke = stroke;
    polish();
    emit strokeChanged();
}

void KitSpinner::setColor(const QColor& color) {
    if (_color == color)
        return;
    // Only an RGB change needs a new arc image. An alpha-only change reaches the opacity node
    // through update().
    const bool rgbChanged = _color.rgb() != color.rgb();
    _color = color;
    if (rgbChanged)
        polish();
    else
        update();
    emit colorChanged();
}

bool KitSpinner::turning() const {
    return _animator && _animator->property("running").toBool();
}

void KitSpinner::componentComplete() {
    QQuickItem::componentComplete();
    _updateTurning();
}

void KitSpinner::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        _updateTurning();
}

void KitSpinner::_updateTurning() {
    // componentComplete calls this again, so earlier calls simply wait.
    if (!isComponentComplete())
        return;
    // isVisible() is the effective visibility: a hidden ancestor stops it too.
    const bool wanted = isVisible() && window();
    if (wanted == turning())
        return;
    // The animator is built once and then kept. Hiding the spinner stops it rather than destroying
    // it.
    if (wanted && !_animator) {
        QQmlEngine* engine = qmlEngine(this);
        // Without a QML engine no animator exists, and turning stays false.
        if (!engine)
            return;
        QQmlComponent component(engine);
        component.setData(animatorQml, QUrl());
        QObject* animator = component.create(qmlContext(this));
        if (!animator) {
            qWarning() << "KitSpinner: no animator:" << component.errorString();
            return;
        }
        // The animator is parented to the spinner so it is deleted with it. The QPointer clears if
        // the animator goes first.
        animator->setParent(this);
        animator->setProperty("target", QVariant::fromValue(static_cast<QQuickItem*>(this)));
        _animator = animator;
    }
    if (_animator)
        _animator->setProperty("running", wanted);
    emit turningChanged();
}

void KitSpinner::updatePolish() {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = int(std::lround(_size * dpr));
    // The stroke is at least one device pixel. For example, size 16 with stroke 2 at dpr 1.5 gives
    // 24 and 3 pixels.
    const int strokePixels = std::max(1, int(std::lround(_stroke * dpr)));
    // A size that rounds to 0 yields a null image, so updatePaintNode removes the node.
    QImage arc = pixels > 0 ? arcImage(pixels, strokePixels, _color.rgb()) : QImage();
    if (arc.cacheKey() == _arc.cacheKey())
        return;
    _arc = arc;
    _textureStale = true;
    update();
}

QSGNode* KitSpinner::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    if (_arc.isNull() || _color.alpha() == 0) {
        delete old;
        _textureStale = true;
        return nullptr;
    }
    auto* root = static_cast<QSGOpacityNode*>(old);
    QSGImageNode* image = nullptr;
    if (!root) {
        root = new QSGOpacityNode;
        image = window()->createImageNode();
        // Owning the texture means each replacement frees the previous one.
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Linear);
        root->appendChildNode(image);
        _textureStale = true;
    } else {
        image = static_cast<QSGImageNode*>(root->firstChild());
    }
    if (_textureStale) {
        image->setTexture(window()->createTextureFromImage(_arc));
        _textureStale = false;
    }
    root->setOpacity(_color.alphaF());
    // The arc is centred at its logical size. For example, a width of 40 with size 16 puts it at x
    // 12.
    image->setRect(QRectF((width() - _size) / 2, (height() - _size) / 2, _size, _size));
    return root;
}
