#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// An SVG icon drawn size x size (logical pixels) in one colour. The picture
// comes from KitIconCache at the window's device pixels and is looked up in
// the polish step, on the UI thread; the colour's alpha is applied as opacity,
// so only a change of red, green or blue needs another raster.
class KitIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit KitIcon(QQuickItem* parent = nullptr);

    QString source() const { return _source; }
    void setSource(const QString& source);
    qreal size() const { return _size; }
    void setSize(qreal size);
    QColor color() const { return _color; }
    void setColor(const QColor& color);

    // The raster the next frame shows (null when there is nothing to draw).
    QImage raster() const { return _raster; }

signals:
    void sourceChanged();
    void sizeChanged();
    void colorChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QString _source;
    qreal _size = 0;
    QColor _color = Qt::black;
    QImage _raster;
    bool _textureStale = true;
};
