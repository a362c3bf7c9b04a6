#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A drop shadow for a rounded box: lay it over the box (same geometry, below
// it in stacking order). The blurred picture is one nine-patch per parameter
// set and device pixel ratio, computed once in C++ and stretched to any box
// size, since this Qt has no blur effect that runs in software rendering.
class KitShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY spreadChanged)
    Q_PROPERTY(QPointF offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit KitShadow(QQuickItem* parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor& color);
    qreal blur() const { return _blur; }
    void setBlur(qreal blur);
    qreal spread() const { return _spread; }
    void setSpread(qreal spread);
    QPointF offset() const { return _offset; }
    void setOffset(const QPointF& offset);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);

    // How far the shadow reaches past the spread box on each side, in logical
    // pixels: about three standard deviations of the blur.
    static qreal reach(qreal blur);
    // The nine-patch for a parameter set at a device pixel ratio (cached).
    static QImage patch(const QColor& color, qreal blur, qreal spread, qreal radius, qreal dpr);
    // Nine-patches computed so far (tests).
    static int patchCount();

signals:
    void colorChanged();
    void blurChanged();
    void spreadChanged();
    void offsetChanged();
    void radiusChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QColor _color = QColor(0, 0, 0, 138);
    qreal _blur = 24;
    qreal _spread = 0;
    QPointF _offset{0, 8};
    qreal _radius = 0;
    QImage _patch;
    bool _textureStale = true;
};
