#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// An indeterminate progress spinner: a three-quarter arc drawn once per
// (pixel size, stroke, colour) and turned by a rotation animator, which runs
// on the render thread and only while the spinner is shown.
class KitSpinner : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(qreal stroke READ stroke WRITE setStroke NOTIFY strokeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool turning READ turning NOTIFY turningChanged)

public:
    explicit KitSpinner(QQuickItem* parent = nullptr);

    qreal size() const { return _size; }
    void setSize(qreal size);
    qreal stroke() const { return _stroke; }
    void setStroke(qreal stroke);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    // Whether the animator is running.
    bool turning() const;

    // Arcs drawn so far, all spinners together (tests).
    static int arcCount();

signals:
    void sizeChanged();
    void strokeChanged();
    void colorChanged();
    void turningChanged();

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    void _updateTurning();

    qreal _size = 16;
    qreal _stroke = 2;
    QColor _color = Qt::black;
    QImage _arc;
    bool _textureStale = true;
    QPointer<QObject> _animator;
};
